/*
 * Draws the picker off screen in the given colours and writes it as a PNG. The short overload
 * reads the settings and the clock and hands both to the long one, which fetches the targets,
 * fills a model and renders a view of it.
 */
#include "VantleFalve/render/RenderPreview.h"

#include "VantleFalve/picker/ContentView.h"
#include "VantleFalve/picker/FalveViewModel.h"
#include "VantleFalve/look/PreviewColors.h"
#include "VantleFalve/render/OffscreenRender.h"
#include "VantleFalve/picker/PanelController.h"

namespace vantle {

namespace {

constexpr qreal kPanelCornerRadius = 16;

} // namespace

int runRenderPreview(const QString& outputPath, const QString& appearance)
{
    return runRenderPreview(outputPath, appearance, PreviewData::LiveFetchSettings::fromProcess(),
                            QDateTime::currentDateTimeUtc());
}

int runRenderPreview(const QString& outputPath, const QString& appearance,
                     const PreviewData::LiveFetchSettings& settings, const QDateTime& now)
{
    preparePreviewProcess();
    const PreviewColors colors = pickerPreviewColors(appearance);

    const FalveTargetsResponse targets = PreviewData::fetch(settings, now);
    // Declared before the view, which is given a pointer to it, so it is destroyed after the view.
    FalveViewModel model;
    configurePreviewModel(model, targets);

    ContentView view(&model);
    applyPreviewColors(view, colors);

    RenderOutput output;
    output.outputPath = outputPath;
    return renderToPng(view, RenderGeometry{panelSize, 2.0, kPanelCornerRadius}, output);
}

} // namespace vantle
