#pragma once
// Offscreen render of the Connections window's content with sample statuses
// ("--render-connections-preview <out.png> [--fixture <name>]").

#include <QString>

namespace vantle {

class ConnectionsModel;

// Fills the model with the sample statuses: Claude connected, Gemini
// waiting for verification, and Grok by fixture ("verification",
// "installing", "account"; anything else, compared exactly, is the
// "unavailable" sample). Nothing is busy.
void configureConnectionsPreviewModel(ConnectionsModel& model, const QString& fixture);

// Draws the view in the dark appearance at 500 x 570 points, scale 2, and
// writes the PNG. Prints "render-connections-preview: wrote <path>" and gives
// 0, or one "render-connections-preview: ..." line on standard error and 1.
// Needs a QApplication (the offscreen platform serves); makes no request.
int runRenderConnectionsPreview(const QString& outputPath, const QString& fixture);

} // namespace vantle
