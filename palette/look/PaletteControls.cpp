#include "palette/look/PaletteControls.h"

#include "palette/look/BrindelColor.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace vantle::palette {

namespace Palette {
const QColor& canvas()
{
    static const QColor colour = BrindelColor::ink();
    return colour;
}
const QColor& surface()
{
    static const QColor colour = BrindelColor::plum();
    return colour;
}
const QColor& selected()
{
    static const QColor colour = BrindelColor::rgb(0x653551);
    return colour;
}
const QColor& lavender()
{
    static const QColor colour = BrindelColor::muted();
    return colour;
}
const QColor& lime()
{
    static const QColor colour = BrindelColor::lime();
    return colour;
}
} // namespace Palette

CommandButton::CommandButton(const QString& title, QWidget* parent) : QPushButton(parent)
{
    // Set the text directly: QPushButton would turn '&' into a mnemonic.
    setText(QString(title).replace(u'&', QStringLiteral("&&")));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
}

static QString plainTitle(const QString& text)
{
    return QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QSize CommandButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const int width = int(std::ceil(metrics.horizontalAdvance(plainTitle(text())))) + 19;
    return {width, 27};
}

QColor CommandButton::currentFill() const
{
    if (isDown())
        return Palette::selected();
    return primary ? Palette::lime() : Palette::surface();
}

void CommandButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QColor fill = currentFill();
    if (!isEnabled())
        fill.setAlphaF(0.55); // an unavailable button recedes into the window
    painter.fillRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), fill);
    QColor titleColour = (primary && !isDown()) ? Palette::canvas() : QColor(Qt::white);
    if (!isEnabled())
        titleColour.setAlphaF(0.45);
    painter.setPen(titleColour);
    painter.setFont(font());
    const QString title = plainTitle(text());
    const QFontMetricsF metrics(font());
    const qreal w = metrics.horizontalAdvance(title);
    const qreal h = metrics.height();
    const QRectF box((width() - w) * 0.5, (height() - h) * 0.5, w, h);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, title);
    if (hasFocus()) {
        painter.setPen(QPen(Palette::lavender(), 1, Qt::DotLine));
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

LinkButton::LinkButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
}

void LinkButton::setTint(const QColor& tint)
{
    QPalette colours = palette();
    colours.setColor(QPalette::ButtonText, tint);
    setPalette(colours);
}

QSize LinkButton::sizeHint() const
{
    return fontMetrics().size(Qt::TextShowMnemonic, text()) + QSize(4, 4);
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, rect().adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), text(), QPalette::ButtonText);
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setVisible(false);
}

void StatusLine::setText(const QString& text)
{
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    setToolTip(text);
    setVisible(!text.isEmpty());
    Q_EMIT changed(text);
}

FlippedDocument::FlippedDocument(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

} // namespace vantle::palette
