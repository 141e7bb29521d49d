/*
 * Derives the picker's text shades from a palette and paints its icons straight through a
 * QPainter. The public drawing functions save the painter, turn on antialiasing and restore it at
 * the end, so the caller's pen, brush and hints survive. The unnamed-namespace helpers change pen
 * and brush without restoring them and rely on drawDestinationSymbol for that. Shapes are scaled
 * from the box's width, so the boxes are expected to be square.
 */
#include "VantleFalve/look/PickerStyle.h"

#include <QPainter>
#include <QTextDocument>
#include <QPainterPath>
#include <QtMath>

namespace vantle {

namespace PickerStyle {

QColor primary(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette& palette)
{
    // The alpha replaces whatever alpha the palette colour had; it is not multiplied with it. A
    // half-transparent WindowText therefore also ends at 0.60.
    QColor c = primary(palette);
    c.setAlphaF(0.60f);
    return c;
}

QColor tertiary(const QPalette& palette)
{
    QColor c = primary(palette);
    c.setAlphaF(0.32f);
    return c;
}

QColor background(const QPalette& palette)
{
    return palette.color(QPalette::Window);
}

QColor errorText()
{
    // A fixed red that ignores the palette, so it is the same on light and dark backgrounds.
    return QColor(230, 60, 60);
}

QFont font(int pixelSize, QFont::Weight weight)
{
    // Family and other attributes come from the application's default font. The size must be above
    // zero, since QFont refuses other pixel sizes.
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QString plainToolTip(const QString& text)
{
    // Qt tooltips switch to rich text by the same guess, so only text that would trigger it is
    // escaped and wrapped; the wrapper makes sure the escapes are decoded again. Plain text must
    // pass unescaped, or an ampersand would show as its entity. In the wrapped case line breaks
    // collapse to spaces, as in HTML.
    if (Qt::mightBeRichText(text))
        return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
    return text;
}

} // namespace PickerStyle

namespace PickerIcons {

namespace {

QPen strokePen(const QColor& color, qreal width)
{
    // Round caps and joins reach half the pen width beyond the end points, which the icons' insets
    // have to leave room for.
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A four-pointed star with concave sides.
QPainterPath sparkle(const QPointF& c, qreal r)
{
    QPainterPath path;
    // The control points lie close to the centre, which pulls the sides inward. At 0.5 of the
    // radius they would fall on the straight line between two tips and give a plain diamond;
    // smaller values make thinner points.
    const qreal k = r * 0.18;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
    path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
    path.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
    path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
    path.closeSubpath();
    return path;
}

void drawCode(QPainter& p, const QRectF& b, const QColor& color)
{
    const qreal w = b.width();
    p.setPen(strokePen(color, w * 0.11));
    p.setBrush(Qt::NoBrush);
    const qreal midY = b.center().y();
    // Half the height of the brackets, taken from the width. With a width of 100 the tips lie 6
    // from the edge and the pen is 11 wide, so the stroke ends 0.5 inside the box.
    const qreal h = w * 0.28;
    p.drawPolyline(QPolygonF({QPointF(b.left() + w * 0.30, midY - h), QPointF(b.left() + w * 0.06, midY),
                              QPointF(b.left() + w * 0.30, midY + h)}));
    p.drawPolyline(QPolygonF({QPointF(b.right() - w * 0.30, midY - h), QPointF(b.right() - w * 0.06, midY),
                              QPointF(b.right() - w * 0.30, midY + h)}));
    p.drawLine(QPointF(b.center().x() + w * 0.10, midY - h * 1.25), QPointF(b.center().x() - w * 0.10, midY + h * 1.25));
}

void drawDiamond(QPainter& p, const QRectF& b, const QColor& color)
{
    const qreal w = b.width();
    p.setPen(strokePen(color, w * 0.10));
    p.setBrush(Qt::NoBrush);
    const QPointF c = b.center();
    // Half the height; the sides are narrower by 0.82. With half the pen, 0.05 of the width, the
    // outline reaches 0.49 from the centre and stays inside a square box.
    const qreal r = w * 0.44;
    p.drawPolygon(QPolygonF({QPointF(c.x(), c.y() - r), QPointF(c.x() + r * 0.82, c.y()), QPointF(c.x(), c.y() + r),
                             QPointF(c.x() - r * 0.82, c.y())}));
}

void drawMoonStars(QPainter& p, const QRectF& b, const QColor& color)
{
    const qreal w = b.width();
    QPainterPath moon;
    const QRectF disc(b.left() + w * 0.04, b.top() + w * 0.22, w * 0.72, w * 0.72);
    moon.addEllipse(disc);
    QPainterPath bite;
    // The same disc moved right and up is cut out of the first, which leaves a crescent open
    // towards the upper right, where the two stars go.
    bite.addEllipse(disc.translated(w * 0.26, -w * 0.16));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(moon.subtracted(bite));
    p.drawPath(sparkle(QPointF(b.left() + w * 0.76, b.top() + w * 0.20), w * 0.17));
    p.drawPath(sparkle(QPointF(b.left() + w * 0.90, b.top() + w * 0.52), w * 0.10));
}

void drawMagnifierCircle(QPainter& p, const QRectF& b, const QColor& color)
{
    const qreal w = b.width();
    p.setBrush(Qt::NoBrush);
    p.setPen(strokePen(color, w * 0.09));
    // The inset of 0.05 is just over half the pen width of 0.045, so the ring is not clipped at
    // the box edge.
    p.drawEllipse(b.adjusted(w * 0.05, w * 0.05, -w * 0.05, -w * 0.05));
    const QPointF lensCentre(b.left() + w * 0.45, b.top() + w * 0.45);
    p.setPen(strokePen(color, w * 0.10));
    p.drawEllipse(lensCentre, w * 0.17, w * 0.17);
    // The handle starts just outside the lens, whose outline crosses the diagonal at about 0.57,
    // and ends well within the outer ring.
    p.drawLine(QPointF(b.left() + w * 0.58, b.top() + w * 0.58), QPointF(b.left() + w * 0.72, b.top() + w * 0.72));
}

void drawCube(QPainter& p, const QRectF& b, const QColor& color)
{
    const qreal w = b.width();
    p.setPen(strokePen(color, w * 0.09));
    p.setBrush(Qt::NoBrush);
    const qreal cx = b.center().x();
    const QPointF top(cx, b.top() + w * 0.06);
    const QPointF left(b.left() + w * 0.10, b.top() + w * 0.28);
    const QPointF right(b.right() - w * 0.10, b.top() + w * 0.28);
    const QPointF centre(cx, b.top() + w * 0.50);
    const QPointF bottomLeft(b.left() + w * 0.10, b.top() + w * 0.72);
    const QPointF bottomRight(b.right() - w * 0.10, b.top() + w * 0.72);
    const QPointF bottom(cx, b.bottom() - w * 0.06);
    // The hexagon is the cube's silhouette; the three edges that meet in the centre, drawn next,
    // turn it into a solid with a top and two front faces.
    p.drawPolygon(QPolygonF({top, right, bottomRight, bottom, bottomLeft, left}));
    p.drawPolyline(QPolygonF({left, centre, right}));
    p.drawLine(centre, bottom);
}

} // namespace

bool hasSymbol(const QString& key)
{
    // Must list the same keys as the branches of drawDestinationSymbol; a key found only here
    // would be reported as drawable and then draw nothing.
    static const QStringList keys = {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini"),
                                     QStringLiteral("kimi"),   QStringLiteral("deepseek"), QStringLiteral("glm")};
    return keys.contains(key);
}

bool drawDestinationSymbol(QPainter& painter, const QString& key, const QRectF& box, const QColor& color)
{
    // Covers the state changes of all the helpers below. The restore also runs for an unknown key,
    // so a false result leaves the painter as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    bool drawn = true;
    if (key == QLatin1String("claude")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(sparkle(box.center(), box.width() * 0.50));
    } else if (key == QLatin1String("codex")) {
        drawCode(painter, box, color);
    } else if (key == QLatin1String("gemini")) {
        drawDiamond(painter, box, color);
    } else if (key == QLatin1String("kimi")) {
        drawMoonStars(painter, box, color);
    } else if (key == QLatin1String("deepseek")) {
        drawMagnifierCircle(painter, box, color);
    } else if (key == QLatin1String("glm")) {
        drawCube(painter, box, color);
    } else {
        drawn = false;
    }
    painter.restore();
    return drawn;
}

void drawEmptyFolder(QPainter& painter, const QRectF& b, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = b.width();
    QPainterPath folder;
    const qreal top = b.top() + w * 0.18;
    folder.moveTo(b.left() + w * 0.04, b.bottom() - w * 0.12);
    folder.lineTo(b.left() + w * 0.04, top);
    folder.lineTo(b.left() + w * 0.36, top);
    folder.lineTo(b.left() + w * 0.44, top + w * 0.10);
    folder.lineTo(b.right() - w * 0.04, top + w * 0.10);
    folder.lineTo(b.right() - w * 0.04, b.bottom() - w * 0.12);
    folder.closeSubpath();
    painter.setPen(strokePen(color, w * 0.06));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(folder);
    // A box narrower than about 2.2 would round the size down to 0, which QFont rejects, hence the
    // minimum of 1.
    QFont f = PickerStyle::font(qMax(1, int(w * 0.46)), QFont::Bold);
    painter.setFont(f);
    painter.setPen(color);
    // The text area lies inside the folder's body: in a box of 100 by 100 at the origin it runs
    // from 26 to 88, below the tab and down to the bottom line.
    painter.drawText(QRectF(b.left(), top + w * 0.08, w, b.bottom() - w * 0.12 - top - w * 0.08), Qt::AlignCenter,
                     QStringLiteral("?"));
    painter.restore();
}

void drawBrandMark(QPainter& painter, const QRectF& b)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = b.width();
    // The gradient uses painter coordinates, so it has to be built from this box to span the mark
    // wherever it is placed.
    QLinearGradient fill(b.topLeft(), b.bottomRight());
    fill.setColorAt(0, QColor(129, 78, 214));
    fill.setColorAt(1, PickerStyle::accent().darker(115));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(b, w * 0.26, w * 0.26);
    painter.setPen(strokePen(Qt::white, w * 0.13));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({QPointF(b.left() + w * 0.27, b.top() + w * 0.28),
                                    QPointF(b.center().x(), b.bottom() - w * 0.26),
                                    QPointF(b.right() - w * 0.27, b.top() + w * 0.28)}));
    painter.restore();
}

void drawSpinner(QPainter& painter, const QRectF& b, const QColor& color, int phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = b.center();
    const qreal outer = b.width() / 2;
    const qreal inner = outer * 0.45;
    for (int i = 0; i < 12; ++i) {
        QColor spoke = color;
        // Steps since the spoke was the leading one. Adding 12 keeps the remainder from going
        // negative for spokes ahead of the phase: at phase 3, spoke 3 has age 0, spoke 2 age 1 and
        // spoke 4 age 11. Dividing by 13 leaves the oldest spoke at about 0.15 of the colour's
        // alpha instead of invisible.
        const int age = (phase - i + 12) % 12;
        spoke.setAlphaF(float(color.alphaF() * (1.0 - age / 13.0)));
        QPen pen(spoke, outer * 0.22);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Spokes are 30 degrees apart, with spoke 0 at the top. Because y grows downwards, a
        // rising phase turns the spinner clockwise.
        const qreal angle = qDegreesToRadians(i * 30.0 - 90.0);
        painter.drawLine(QPointF(c.x() + inner * std::cos(angle), c.y() + inner * std::sin(angle)),
                         QPointF(c.x() + outer * 0.9 * std::cos(angle), c.y() + outer * 0.9 * std::sin(angle)));
    }
    painter.restore();
}

} // namespace PickerIcons

} // namespace vantle
