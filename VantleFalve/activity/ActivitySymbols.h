#pragma once
// The small symbols of the Activity view, drawn in code so they follow the
// text colour and stay sharp at any scale.

#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

namespace vantle::ActivitySymbols {

enum class Symbol { Pin, PinFill, ChevronRight, ChevronLeft, ChevronDown, Refresh };

void draw(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color);
// An icon of size x size points, drawn at scale 2.
QIcon icon(Symbol symbol, const QColor& color, int size);

} // namespace vantle::ActivitySymbols
