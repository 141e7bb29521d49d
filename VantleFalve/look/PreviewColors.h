#pragma once
// The colours an offscreen render draws a view with: which scheme, whether
// the application's palette follows, and VANTLE Falve's own light and dark
// palettes (the platform theme cannot be forced).

#include <QPalette>
#include <QString>
#include <optional>

class QWidget;

namespace vantle {

// The colours a preview is drawn with.
struct PreviewColors {
    bool dark = true;              // the scheme of the rendered view
    bool setApplication = false;   // whether the application's palette follows
};

// Picker and decision renders: "dark" and "light" set both; anything else
// (compared exactly) draws dark and leaves the application alone.
PreviewColors pickerPreviewColors(const std::optional<QString>& appearance);
// Activity render: "light" is light; anything else is dark, application included.
PreviewColors activityPreviewColors(const std::optional<QString>& appearance);

// Our own light and dark palettes.
QPalette previewPalette(bool dark);

// Applies the colours: the view's palette, and the application's when asked.
void applyPreviewColors(QWidget& view, const PreviewColors& colors);

} // namespace vantle
