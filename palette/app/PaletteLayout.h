#pragma once
// Window frames of the palette, in screen pixels with y pointing down.

#include <QRect>

#include <optional>

namespace vantle::palette {

inline constexpr int detailWidth = 500;

// The height of the window for a page tag (425 for an unknown tag).
int pageHeight(int tag);

// The frame for a page of `height`: same left edge and width, the top edge
// kept, the height at most that of the screen's available area, and the
// bottom edge never below that area.
QRect pageFrame(const QRect& old, int height, const std::optional<QRect>& available);

// The home view's frame: 484 x 313 with the top-left corner kept.
QRect homeFrame(const QRect& old);

} // namespace vantle::palette
