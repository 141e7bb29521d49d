#pragma once
// Read-only text that wraps at word boundaries and, inside a run too long
// for the line (an address, a path), anywhere, without changing the text:
// selecting and copying it gives exactly what was set. Selectable with the
// mouse like a label; its height follows its width.

#include <QString>
#include <QTextEdit>

namespace vantle {

class WrappingText final : public QTextEdit {
    Q_OBJECT
public:
    explicit WrappingText(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // The text's colour (the palette's Text role).
    void setTextColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Scrolling belongs to the window around it: this text never scrolls.
    void wheelEvent(QWheelEvent* event) override;

private:
    QString m_text;
};

} // namespace vantle
