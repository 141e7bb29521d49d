#pragma once
// A picture of a line of text, black on white and large enough for text
// recognition to read: the image fixture of the reference reader's tests.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

namespace vantle::test {

inline QImage textImage(const QString& text)
{
    QImage image(900, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(20, 20, 880, 120), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

} // namespace vantle::test
