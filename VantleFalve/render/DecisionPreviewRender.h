#pragma once
// Offscreen render of the decision card with the sample approval request.

#include <QDateTime>
#include <QString>
#include <optional>

namespace vantle {

// Renders the card (540 x 620 points at scale 2) into outputPath. "light" or
// "dark" set the scheme and the application's palette; any other value, or
// none, draws dark and leaves the application alone. Prints
// "render-decision-preview: wrote <path> (1080x1240)" and gives 0, or one
// "render-preview: ..." line on standard error and gives 1.
// Needs a QApplication (the offscreen platform serves).
int runRenderDecisionPreview(const QString& outputPath, const std::optional<QString>& appearance);
int runRenderDecisionPreview(const QString& outputPath, const std::optional<QString>& appearance,
                             const QDateTime& now);

} // namespace vantle
