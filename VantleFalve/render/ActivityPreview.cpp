/*
 * Draws the Activity panel over sample JSON and writes it as a PNG. The sample report passes
 * through decodeReport into a view model, the fixture name then alters that model or the view's
 * starting state, and renderToPng lays out, paints and saves the frame. A report that fails to
 * decode ends the run through failRender with status 1, before any widget exists.
 */
#include "VantleFalve/render/ActivityPreview.h"

#include "VantleFalve/activity/ActivityView.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "VantleFalve/look/PreviewColors.h"
#include "VantleFalve/render/OffscreenRender.h"
#include "VantleFalve/render/PreviewData.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVBoxLayout>

namespace vantle {

namespace {

std::expected<ActivityResponse, QString> decodeReport(const QByteArray& text)
{
    // A syntax error returns the parser's message. Valid JSON whose top level is not an object
    // gets past this check, since object() then yields an empty object, and the outcome is left to
    // ActivityResponse::decode.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(error.errorString());
    return ActivityResponse::decode(document.object());
}

} // namespace

int runRenderActivityPreview(const QString& outputPath, const std::optional<QString>& appearance,
                             const std::optional<QString>& fixture)
{
    return runRenderActivityPreview(outputPath, appearance, fixture, QDateTime::currentDateTimeUtc());
}

int runRenderActivityPreview(const QString& outputPath, const std::optional<QString>& appearance,
                             const std::optional<QString>& fixture, const QDateTime& now)
{
    // Must come before the widgets are made: it sets the application font they start from.
    preparePreviewProcess();
    const PreviewColors colors = activityPreviewColors(appearance);

    auto report = decodeReport(PreviewData::activityReportText(now));
    if (!report)
        return failRender(QStringLiteral("activity fixture failed: ") + report.error());
    ActivityViewModel model;
    model.setResponse(std::move(*report));
    // The sample jobs stay in the model, with the error added beside them. An absent fixture
    // equals none of these names, so it takes the default path.
    if (fixture == QLatin1String("offline"))
        model.setConnectionError(QStringLiteral("VANTLE's local service could not be reached."));
    if (fixture == QLatin1String("empty")) {
        auto empty = decodeReport(PreviewData::emptyActivityReportText(now));
        if (!empty)
            return failRender(QStringLiteral("empty activity fixture failed: ") + empty.error());
        model.setResponse(std::move(*empty));
    }

    // No server operation is ever called: the list is never refreshed.
    InlineDecisionsModel decisions;

    ActivityView::Preview preview;
    if (fixture == QLatin1String("verdict"))
        preview.selectedItemID = QStringLiteral("c");
    // "verdict" also lands in the working section, with job "c" selected there.
    preview.section =
        fixture == QLatin1String("finished") ? ActivitySection::finished : ActivitySection::working;

    ActivityView::Callbacks callbacks;
    callbacks.onFalve = [] {};
    callbacks.onDecisions = [] {};
    callbacks.onReview = [](const QString&) {};
    callbacks.onChat = [](const QUrl&) {};
    callbacks.onOutput = [](const ActivityOutput&) {};
    callbacks.onRefresh = [] {};
    callbacks.onConnections = [] {};

    // The palette is set before the view is made, so it draws in its scheme
    // from the start.
    QWidget frame;
    applyPreviewColors(frame, colors);
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // The frame owns the view. It is declared after both models, so it is destroyed first and the
    // view never outlives the models it points to.
    auto* view = new ActivityView(&model, &decisions, std::move(callbacks), preview, false, &frame);
    layout->addWidget(view);
    view->sync();

    RenderOutput output;
    output.outputPath = outputPath;
    output.name = QStringLiteral("render-activity-preview");
    output.printSize = false;
    output.noImageMessage = QStringLiteral("could not render activity");
    output.encodeMessage = QStringLiteral("could not render activity");
    return renderToPng(frame, RenderGeometry{ActivityView::viewSize, 2.0, std::nullopt}, output);
}

} // namespace vantle
