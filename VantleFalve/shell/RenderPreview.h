#pragma once
// Offscreen renders of the menu-bar app's views into PNG files.

#include <QString>

namespace vantle {

// Renders the project picker into outputPath ("light" or "dark" appearance,
// empty for the default); prints the result line and returns the exit status.
int runRenderPreview(const QString& outputPath, const QString& appearance);

} // namespace vantle
