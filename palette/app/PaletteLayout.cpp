/*
 * Works out frames as plain values and moves no window; without an available area, pageFrame()
 * keeps the asked height and old top.
 */
#include "palette/app/PaletteLayout.h"

#include "palette/app/BrindelHome.h"

#include <algorithm>

namespace vantle::palette {

int pageHeight(int tag)
{
    switch (tag) {
    case 0: return 330;
    case 1: return 440;
    case 2: return 425;
    case 3: return 385;
    case 4: return 516;
    default: return 425;
    }
}

QRect pageFrame(const QRect& old, int height, const std::optional<QRect>& available)
{
    int h = height;
    if (available)
        h = std::min(height, available->height());
    int y = old.y();
    if (available) {
        // Highest y that still fits: an area from 0 to 1000 and h 440 give 560, so a top at 700
        // moves up to 560.
        const int lowest = available->y() + available->height() - h;
        y = std::min(y, lowest);
    }
    return QRect(old.x(), y, old.width(), h);
}

QRect homeFrame(const QRect& old)
{
    return QRect(old.x(), old.y(), BrindelHome::homeWidth, BrindelHome::homeHeight);
}

} // namespace vantle::palette
