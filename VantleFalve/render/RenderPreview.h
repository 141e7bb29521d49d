#pragma once
// Offscreen render of the project picker into a PNG file.

#include "VantleFalve/render/PreviewData.h"

#include <QDateTime>
#include <QString>

namespace vantle {

// Renders the picker into outputPath ("light" or "dark" appearance; any other
// value, or empty, draws dark and leaves the application's palette alone),
// after a short live fetch of the real projects and destinations. Prints
// "render-preview: wrote <path> (1360x920)" on standard output and gives 0,
// or one "render-preview: ..." line on standard error and gives 1.
// Needs a QApplication (the offscreen platform serves).
int runRenderPreview(const QString& outputPath, const QString& appearance);

// The same with the live fetch's settings and the render time given.
int runRenderPreview(const QString& outputPath, const QString& appearance,
                     const PreviewData::LiveFetchSettings& settings, const QDateTime& now);

} // namespace vantle
