/*
 * Draws the Connections view with fixed sample statuses and writes it as a PNG. The model is
 * filled first, then the view is made over it, coloured, painted to an image, encoded and saved.
 * Each of the last three steps can fail, and the first failure ends the run with one line and
 * status 1.
 */
#include "VantleFalve/render/ConnectionsPreview.h"

#include "VantleFalve/activity/ConnectionsModel.h"
#include "VantleFalve/activity/ConnectionsView.h"
#include "VantleFalve/look/PreviewColors.h"
#include "VantleFalve/render/OffscreenRender.h"

namespace vantle {

namespace {

// Starts each printed line here, because reportRenderFailure, unlike failRender, adds no prefix of
// its own.
const QString kName = QStringLiteral("render-connections-preview");

ConnectionStatus grokSample(const QString& fixture)
{
    if (fixture == QLatin1String("verification"))
        return {QStringLiteral("needs_verification"),
                QStringLiteral("Grok sign-in finished. Worker access still needs verification.")};
    if (fixture == QLatin1String("installing"))
        return {QStringLiteral("installing"),
                QStringLiteral("Installing the verified official Grok client for VANTLE\u2026")};
    if (fixture == QLatin1String("account"))
        return {QStringLiteral("verifying_account"),
                QStringLiteral("Checking whether this account can run Grok background work\u2026")};
    // Reached by an empty name too, as well as by one that differs only in case, such as
    // "Account".
    return {QStringLiteral("unavailable"), QStringLiteral("Connect to install the official Grok client.")};
}

} // namespace

void configureConnectionsPreviewModel(ConnectionsModel& model, const QString& fixture)
{
    model.setStatus(ConnectionProvider::Claude,
                    {QStringLiteral("connected"), QStringLiteral("Claude is ready to help in VANTLE.")});
    model.setStatus(ConnectionProvider::Grok, grokSample(fixture));
    model.setStatus(ConnectionProvider::Gemini, {QStringLiteral("needs_verification"),
                                                 QStringLiteral("Verify Gemini worker access in VANTLE.")});
}

int runRenderConnectionsPreview(const QString& outputPath, const QString& fixture)
{
    preparePreviewProcess();

    ConnectionsModel model;
    configureConnectionsPreviewModel(model, fixture);
    ConnectionsView view(&model, {});
    // The first flag picks the dark palette, the second sets it on the whole application as well
    // as on this view.
    applyPreviewColors(view, PreviewColors{true, true});

    // At scale 2, 500 x 570 points become 1000 x 1140 pixels; without a corner radius the corners
    // stay square.
    const auto image = renderWidgetImage(view, RenderGeometry{ConnectionsView::viewSize, 2.0, std::nullopt});
    if (!image)
        return reportRenderFailure(kName + QStringLiteral(": could not render"));
    const auto png = encodePng(*image);
    if (!png)
        return reportRenderFailure(kName + QStringLiteral(": could not render"));
    // The bytes reach the target path only on commit, so a failed write leaves an earlier picture
    // there intact.
    if (const auto written = writeFileAtomically(outputPath, *png); !written)
        return reportRenderFailure(kName + QStringLiteral(": ") + written.error());
    return reportRenderSuccess(kName + QStringLiteral(": wrote ") + outputPath);
}

} // namespace vantle
