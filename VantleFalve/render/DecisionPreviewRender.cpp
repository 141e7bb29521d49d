/*
 * Draws the decision card for a sample approval request and writes it as a PNG. The model gets its
 * card first, then a coloured frame is built around the view, and renderToPng paints, saves and
 * reports the result.
 */
#include "VantleFalve/render/DecisionPreviewRender.h"

#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "VantleFalve/look/PreviewColors.h"
#include "VantleFalve/render/OffscreenRender.h"
#include "VantleFalve/render/PreviewData.h"

#include <QVBoxLayout>

namespace vantle {

int runRenderDecisionPreview(const QString& outputPath, const std::optional<QString>& appearance)
{
    return runRenderDecisionPreview(outputPath, appearance, QDateTime::currentDateTimeUtc());
}

int runRenderDecisionPreview(const QString& outputPath, const std::optional<QString>& appearance,
                             const QDateTime& now)
{
    preparePreviewProcess();
    // With no appearance given this yields dark but leaves the application's palette alone, so
    // only the frame and its children take the colours.
    const PreviewColors colors = pickerPreviewColors(appearance);

    DecisionViewModel model;
    model.setPhase(DecisionViewModel::Card{PreviewData::sampleApprovalCard(now)});
    model.setOtherWaitingCount(2);

    // The palette is set before the view is made, so it draws in its scheme
    // from the start.
    QWidget frame;
    applyPreviewColors(frame, colors);
    DecisionView::Callbacks callbacks;
    callbacks.onApprove = [] {};
    callbacks.onSendBack = [] {};
    callbacks.onOpenApprovalsPage = [] {};
    callbacks.onClose = [] {};
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // The frame becomes the view's parent and deletes it, while the model, declared earlier, is
    // still alive.
    layout->addWidget(new DecisionView(&model, std::move(callbacks), {}, &frame));

    RenderOutput output;
    output.outputPath = outputPath;
    output.name = QStringLiteral("render-decision-preview");
    // 540 x 620 points at scale 2 give 1080 x 1240 pixels.
    return renderToPng(frame, RenderGeometry{QSize(540, 620), 2.0, std::nullopt}, output);
}

} // namespace vantle
