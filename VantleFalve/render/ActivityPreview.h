#pragma once
// Offscreen render of the Activity panel into a PNG file, over the sample
// activity reports, without a controller or a server.

#include <QDateTime>
#include <QString>

#include <optional>

namespace vantle {

// Fixtures: "empty" (no jobs), "offline" (the report with a connection
// error), "verdict" (job "c" in detail), "finished" (the Finished section);
// anything else, or none, the three jobs in the Working section. "light"
// draws light, anything else dark. Prints "render-activity-preview: wrote
// <path>" and gives 0, or one "render-preview: ..." line on standard error
// and gives 1. Needs a QApplication (the offscreen platform serves).
int runRenderActivityPreview(const QString& outputPath, const std::optional<QString>& appearance,
                             const std::optional<QString>& fixture);
int runRenderActivityPreview(const QString& outputPath, const std::optional<QString>& appearance,
                             const std::optional<QString>& fixture, const QDateTime& now);

} // namespace vantle
