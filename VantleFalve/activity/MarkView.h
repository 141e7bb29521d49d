#pragma once
// The V mark in a window's header, drawn from an image at a fixed square
// size; nothing is drawn when the image is missing.

#include <QImage>
#include <QWidget>

namespace vantle {

class MarkView final : public QWidget {
public:
    MarkView(const QImage& image, int side, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

} // namespace vantle
