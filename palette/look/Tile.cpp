/*
 * Draws a flat button by hand and runs a stored action when it is clicked. paintEvent() takes the
 * background from currentFill() and the title's room from textLeft() and textWidth(), so measuring
 * and drawing agree. The look lives in plain public fields that are read afresh on each paint;
 * assigning one does not ask for a repaint, so code that changes a visible tile has to call
 * update() itself.
 */
#include "palette/look/Tile.h"

#include "palette/look/BrindelColor.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace vantle {

Tile::Tile(const QString& title, std::function<void()> action, const QRect& frame, QWidget* parent)
    : QAbstractButton(parent)
    , fill(BrindelColor::plum())
    , tint(Qt::white)
    , onClick(std::move(action))
{
    setText(title);
    setGeometry(frame);
    setFont(brindelFont(13, QFont::DemiBold));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &Tile::clickTile);
}

// The base setText() is not virtual, so a call through a QAbstractButton pointer skips this one
// and keeps the mnemonic.
void Tile::setText(const QString& title)
{
    QAbstractButton::setText(title);
    // The base class turns "&x" into an Alt+X shortcut; a tile has none.
    setShortcut(QKeySequence());
}

void Tile::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
}

void Tile::clickTile()
{
    // Looked up at the click, so an action assigned after creation takes effect; calling an empty
    // std::function would throw.
    if (onClick)
        onClick();
}

QSize Tile::sizeHint() const
{
    return size();
}

qreal Tile::textLeft() const
{
    // The mark ends at x = 8 + 22 = 30, so 38 leaves a gap of 8 before the title.
    if (!marker.isNull())
        return 38;
    return width() < 34 ? 7 : 11;
}

qreal Tile::textWidth() const
{
    // The arrow's shaft starts 25 from the right edge (14 + 11), so 29 keeps 4 clear before it. A
    // tile 120 wide with an arrow and no mark gives 120 - 11 - 29 = 80; a very narrow one gives 0
    // rather than a negative width.
    return std::max<qreal>(0, width() - textLeft() - (suffix.isEmpty() ? 6 : 29));
}

QColor Tile::currentFill() const
{
    if (!isEnabled()) {
        QColor faded = fill;
        faded.setAlphaF(fill.alphaF() * 0.5f);
        return faded;
    }
    if (!isDown())
        return fill;
    // 18 % of the way towards white.
    const QColor base = fill.toRgb();
    // 0 becomes 0.18, 0.5 becomes 0.59 and 1 stays 1, so a channel cannot leave its range.
    const auto blend = [](float channel) { return channel + (1.0f - channel) * 0.18f; };
    return QColor::fromRgbF(blend(base.redF()), blend(base.greenF()), blend(base.blueF()), base.alphaF());
}

void Tile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A tile that does nothing now is drawn faded: its fill and mark half
    // through, its title and arrow muted.
    const bool enabled = isEnabled();
    painter.fillRect(rect(), currentFill());

    const qreal left = textLeft();
    if (!marker.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(enabled ? 1.0 : 0.5);
        painter.drawImage(QRectF(8, 4, 22, 22), marker);
        // Back to full, or the title and arrow would be faded as well as muted.
        painter.setOpacity(1.0);
    }

    const QFontMetricsF metrics(font());
    const qreal lineHeight = metrics.height();
    const qreal available = textWidth();
    painter.setFont(font());
    painter.setPen(enabled ? tint : BrindelColor::muted());
    m_title.draw(painter, QRectF(left, (height() - lineHeight) / 2, available, lineHeight), text(), font());

    if (suffix.isEmpty())
        return;
    QPen pen(enabled ? tint : BrindelColor::muted(), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal r = width() - 14;
    const qreal m = height() / 2.0;
    QPainterPath path;
    if (suffix == u"→") {
        path.moveTo(r - 11, m);
        path.lineTo(r, m);
        path.moveTo(r - 5, m - 5);
        path.lineTo(r, m);
        path.lineTo(r - 5, m + 5);
    } else {
        // y grows downwards here, so "up and to the right" has a negative slope.
        const qreal s = -1;
        path.moveTo(r - 9, m - 4.5 * s);
        path.lineTo(r, m + 4.5 * s);
        path.moveTo(r - 8, m + 4.5 * s);
        path.lineTo(r, m + 4.5 * s);
        path.lineTo(r, m - 3.5 * s);
    }
    painter.drawPath(path);
}

} // namespace vantle
