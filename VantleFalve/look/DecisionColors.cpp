/*
 * Fixes the brand colours as sRGB fractions and maps a dark or light scheme onto text, muted text,
 * background and link colours, swapping ink and paper between the two.
 */
#include "VantleFalve/look/DecisionColors.h"

namespace vantle {

namespace Brand {
QColor lime() { return QColor::fromRgbF(0.8431f, 0.9804f, 0.3176f); }
QColor purple() { return QColor::fromRgbF(0.6431f, 0.4745f, 1.0f); }
QColor accessiblePurple() { return QColor::fromRgbF(0.3882f, 0.1882f, 0.7098f); }
QColor ink() { return QColor::fromRgbF(0.0941f, 0.0941f, 0.1059f); }
QColor paper() { return QColor::fromRgbF(0.9804f, 0.9804f, 0.9804f); }
} // namespace Brand

DecisionColors DecisionColors::forScheme(bool dark)
{
    DecisionColors c;
    c.text = dark ? Brand::paper() : Brand::ink();
    c.muted = c.text;
    // The alpha goes on a copy, so the text colour itself stays opaque.
    c.muted.setAlphaF(0.6f);
    c.background = dark ? Brand::ink() : Brand::paper();
    c.link = dark ? Brand::purple() : Brand::accessiblePurple();
    return c;
}

} // namespace vantle
