#pragma once
// Shared machinery of the offscreen preview renders: the preview fonts,
// drawing a widget at scale 2 into an image, and writing the PNG. The
// colours they draw with are in VantleFalve/look/PreviewColors.h.
// Each render only builds its own view. (The command line is read by
// LaunchArguments.)

#include <QImage>
#include <QSize>
#include <QString>
#include <expected>
#include <optional>

class QWidget;

namespace vantle {

// Marks the process as rendering a preview and fixes the fonts, so renders
// are the same on every machine: DejaVu Sans from the system's fonts.
void preparePreviewProcess();

// How a view is drawn.
struct RenderGeometry {
    QSize points;                       // the view's size
    qreal scale = 2.0;                  // device pixels per point
    std::optional<qreal> cornerRadius;  // clip to a rounded rectangle (points)
};

// Lays the view out at the size and draws it into a transparent image of
// points × scale pixels (device pixel ratio = scale).
std::expected<QImage, QString> renderWidgetImage(QWidget& view, const RenderGeometry& geometry);

// The whole PNG, encoded in memory; an error when the image cannot be encoded.
std::expected<QByteArray, QString> encodePng(const QImage& image);
// Writes the bytes to the path, replacing any file there; nothing is left at
// the path on failure. The error is the system's description.
std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes);

// Prints one line and a line break on standard output (0) or error (1) and
// gives the exit status.
int reportRenderSuccess(const QString& line);
int reportRenderFailure(const QString& line);

// Every render fails with "render-preview: " + message on standard error: 1.
int failRender(const QString& message);

// What a render prints.
struct RenderOutput {
    QString outputPath;
    QString name = QStringLiteral("render-preview"); // starts the success line
    bool printSize = true;                           // " (WxH)" in pixels after the path
    QString noImageMessage = QStringLiteral("ImageRenderer produced no image");
    QString encodeMessage = QStringLiteral("could not encode PNG");
};

// Draws the view, encodes the PNG, writes it and prints the result line:
// "<name>: wrote <path> (<w>x<h>)" and 0, or a failure and 1 (a write failure
// is "write failed: " + the system's description). Nothing is written unless
// the whole PNG was encoded.
int renderToPng(QWidget& view, const RenderGeometry& geometry, const RenderOutput& output);

} // namespace vantle
