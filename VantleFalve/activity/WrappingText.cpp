/*
 * Makes a read-only text edit act like a wrapping label, without frame, scroll bars, margin or
 * background of its own. setText stores the string and asks the layout to measure again;
 * heightForWidth lays that stored string out in a separate document, and sizeHint asks it for the
 * height at an assumed width.
 */
#include "VantleFalve/activity/WrappingText.h"

#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>

namespace vantle {

namespace {
// The width a size hint assumes before the layout gives the real one.
constexpr int kHintWidth = 240;
} // namespace

WrappingText::WrappingText(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingText::setText(const QString& text)
{
    if (text == m_text)
        return; // a selection in it stays
    m_text = text;
    setPlainText(text);
    updateGeometry();
}

void WrappingText::setTextColor(const QColor& color)
{
    QPalette p = palette();
    // The Disabled group is left as it was, so disabled text keeps its own look.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::Text, color);
    setPalette(p);
}

int WrappingText::heightForWidth(int width) const
{
    // Measured on a copy laid out like this one, so asking never moves the
    // text on screen.
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setDocumentMargin(0);
    measure.setDefaultTextOption(document()->defaultTextOption());
    measure.setPlainText(m_text);
    // Kept at 1 or more, because a negative text width means no wrapping at all to QTextDocument.
    measure.setTextWidth(std::max(1, width - 2 * frameWidth()));
    // Rounded up so that a fractional height does not clip the last line; the result is never less
    // than one line of the font.
    const int lines = int(std::ceil(measure.size().height()));
    return std::max(lines, fontMetrics().height()) + 2 * frameWidth();
}

QSize WrappingText::sizeHint() const
{
    return {kHintWidth, heightForWidth(kHintWidth)};
}

QSize WrappingText::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().height()};
}

void WrappingText::wheelEvent(QWheelEvent* event)
{
    // An ignored wheel event goes on to the parent widget, which can then scroll.
    event->ignore();
}

} // namespace vantle
