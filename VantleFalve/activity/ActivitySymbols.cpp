/*
 * Draws the Activity symbols as strokes placed by fractions of a box, so one drawing serves every
 * size. Widgets can call draw() on their own painter, and icon() runs the same code on a pixmap.
 */
#include "VantleFalve/activity/ActivitySymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vantle::ActivitySymbols {

void draw(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color)
{
    // Pen, brush and render hint are put back by the restore() at the end, so each case must
    // break, not return.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = box.width();
    const qreal h = box.height();
    const QPointF o = box.topLeft();
    // In a 20 by 20 box at (10, 10), at(0.35, 0.5) is (17, 20).
    auto at = [&](qreal x, qreal y) { return o + QPointF(x * w, y * h); };
    // A box 18 wide gets a stroke of 2; one 9 wide would get 1 and is raised to 1.2.
    QPen pen(color, std::max<qreal>(1.2, w / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (symbol) {
    case Symbol::ChevronRight:
        painter.drawPolyline(QPolygonF{at(0.35, 0.15), at(0.7, 0.5), at(0.35, 0.85)});
        break;
    case Symbol::ChevronLeft:
        painter.drawPolyline(QPolygonF{at(0.65, 0.15), at(0.3, 0.5), at(0.65, 0.85)});
        break;
    case Symbol::ChevronDown:
        painter.drawPolyline(QPolygonF{at(0.15, 0.35), at(0.5, 0.7), at(0.85, 0.35)});
        break;
    case Symbol::Pin:
    case Symbol::PinFill: {
        // A push pin leaning right: head, collar and needle.
        QPainterPath head;
        head.moveTo(at(0.35, 0.1));
        head.lineTo(at(0.65, 0.1));
        head.lineTo(at(0.6, 0.45));
        head.lineTo(at(0.78, 0.6));
        head.lineTo(at(0.22, 0.6));
        head.lineTo(at(0.4, 0.45));
        head.closeSubpath();
        if (symbol == Symbol::PinFill)
            painter.setBrush(color);
        painter.drawPath(head);
        painter.drawLine(at(0.5, 0.6), at(0.5, 0.92));
        break;
    }
    case Symbol::Refresh: {
        const QRectF circle(at(0.15, 0.15), at(0.85, 0.85));
        // Qt counts sixteenths of a degree counter-clockwise from three o'clock, so the arc runs
        // from 60 to 350 degrees and leaves a gap at the upper right for the arrow head.
        painter.drawArc(circle, 60 * 16, 290 * 16);
        QPainterPath arrow;
        arrow.moveTo(at(0.62, 0.05));
        arrow.lineTo(at(0.8, 0.2));
        arrow.lineTo(at(0.58, 0.32));
        painter.drawPath(arrow);
        break;
    }
    }
    painter.restore();
}

QIcon icon(Symbol symbol, const QColor& color, int size)
{
    // A size of 16 gives 32 by 32 real pixels, still drawn in 16 by 16 units because the ratio is
    // set before the painter opens.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter, symbol, QRectF(0, 0, size, size), color);
    painter.end();
    return QIcon(pixmap);
}

} // namespace vantle::ActivitySymbols
