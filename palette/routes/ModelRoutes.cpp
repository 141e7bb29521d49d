#include "palette/routes/ModelRoutes.h"

#include "platform/Defaults.h"

#include <QJsonDocument>

namespace vantle::palette {

const QList<ModelRoute>& modelRoutes()
{
    static const QList<ModelRoute> routes{
        {QStringLiteral("GPT via ChatGPT or Codex"), QStringLiteral("openai"), QStringLiteral("GPT"),
         QStringLiteral("Via your signed-in ChatGPT account.")},
        {QStringLiteral("TypeSafe JEV decision"), QStringLiteral("typesafe"), QStringLiteral("JEV"),
         QStringLiteral("Send structured questions to TypeSafe. The decision appears below.")},
        {QStringLiteral("Custom chat completions API"), QString(), QStringLiteral("custom model"),
         QStringLiteral("Use your endpoint and model ID. The answer appears below.")},
        {QStringLiteral("Kling 4.0 via Higgsfield"), QStringLiteral("kling-color"), QStringLiteral("Kling"),
         QStringLiteral("Generate a 3-second video through Higgsfield. The finished video link appears below.")},
        {QStringLiteral("LTX video"), QStringLiteral("ltx"), QStringLiteral("LTX"),
         QStringLiteral("Generate an 8-second LTX video. The finished video link appears below.")},
        {QStringLiteral("Kimi Desktop"), QStringLiteral("kimi-color"), QStringLiteral("Kimi"),
         QStringLiteral("Send to your open Kimi Desktop conversation. Read the reply in Kimi.")},
        {QStringLiteral("Claude via VANTLE"), QStringLiteral("claude-color"), QStringLiteral("Claude"),
         QStringLiteral("Via your connected Claude account.")},
        {QStringLiteral("Gemini via VANTLE"), QStringLiteral("gemini-color"), QStringLiteral("Gemini"),
         QStringLiteral("Via Antigravity on this computer.")},
        {QStringLiteral("Kimi Code via VANTLE"), QStringLiteral("kimi-color"), QStringLiteral("Kimi Code"),
         QStringLiteral("Via your signed-in Kimi Code client.")},
        {QStringLiteral("Grok via VANTLE"), QStringLiteral("grok"), QStringLiteral("Grok"),
         QStringLiteral("Via your connected Grok account.")},
    };
    return routes;
}

bool routeRepliesThroughTrip(int index)
{
    return index == 0 || (index >= 6 && index <= 9);
}

QString decisionEndpoint()
{
    return QStringLiteral("https://") + ProviderHosts::typeSafe + QStringLiteral("/v1/systemone");
}

QUrl videoSubmitURL(int kind)
{
    if (kind == 3)
        return QUrl(QStringLiteral("https://") + ProviderHosts::higgsfield
                    + QStringLiteral("/kling-video/v4.0/text-to-video"));
    if (kind == 4)
        return QUrl(QStringLiteral("https://") + ProviderHosts::ltx + QStringLiteral("/v2/text-to-video"));
    return {};
}

RoutePage routePage(int index, const QString& customEndpoint, const QString& customModel)
{
    RoutePage page;
    page.credentialPlaceholder = QStringLiteral("Provider bearer key (session only)");
    page.inputLabel = QStringLiteral("Your prompt");
    switch (index) {
    case 0:
        page.endpoint = QStringLiteral("Installed Codex client");
        page.modelIDEditable = true;
        page.runTitle = QStringLiteral("Send to GPT");
        break;
    case 1:
        page.endpoint = decisionEndpoint();
        page.modelID = QStringLiteral("jev-latest");
        page.modelIDShown = page.modelIDEditable = page.credentialShown = true;
        page.inputLabel = QStringLiteral("State and typed questions (JSON)");
        page.runTitle = QStringLiteral("Send to JEV");
        break;
    case 2:
        page.endpoint = customEndpoint;
        page.endpointShown = page.endpointEditable = true;
        page.modelID = customModel;
        page.modelIDShown = page.modelIDEditable = page.credentialShown = true;
        page.runTitle = QStringLiteral("Send to custom model");
        break;
    case 3:
        page.endpoint = videoSubmitURL(3).toString();
        page.modelID = QStringLiteral("Kling 4.0 \u00b7 3 s \u00b7 720p");
        page.credentialShown = true;
        page.credentialPlaceholder = QStringLiteral("Higgsfield KEY_ID:KEY_SECRET (session only)");
        page.runTitle = QStringLiteral("Generate with Kling");
        break;
    case 4:
        page.endpoint = videoSubmitURL(4).toString();
        page.modelID = QStringLiteral("ltx-2-5-pro \u00b7 8 s \u00b7 1080p");
        page.credentialShown = true;
        page.runTitle = QStringLiteral("Generate with LTX");
        break;
    case 5:
        page.endpoint = QStringLiteral("Signed-in Kimi Desktop \u00b7 reply in Kimi");
        page.runTitle = QStringLiteral("Send to Kimi");
        break;
    default:
        page.endpoint = QStringLiteral("Local subscription client");
        if (index >= 6 && index < modelRoutes().size())
            page.runTitle = QStringLiteral("Send to ") + modelRoutes().at(index).name;
        break;
    }
    return page;
}

std::optional<QString> routeStatsName(int index)
{
    switch (index) {
    case 0: return QStringLiteral("ChatGPT");
    case 6: return QStringLiteral("Claude");
    case 7: return QStringLiteral("Gemini");
    case 8: return QStringLiteral("Kimi Code");
    case 9: return QStringLiteral("Grok");
    default: return std::nullopt;
    }
}

QJsonObject recordedStats(QJsonObject stats, const QString& name, bool passed, double elapsedSeconds)
{
    QJsonObject record = stats.value(name).toObject();
    const QString count = passed ? QStringLiteral("passed") : QStringLiteral("failed");
    record.insert(count, record.value(count).toDouble(0) + 1);
    const double elapsed = elapsedSeconds > 0 ? elapsedSeconds : 0;
    const QJsonValue previous = record.value(QStringLiteral("seconds"));
    const double before = previous.isDouble() ? previous.toDouble() : elapsed;
    record.insert(QStringLiteral("seconds"), 0.4 * elapsed + 0.6 * before);
    stats.insert(name, record);
    return stats;
}

QJsonObject readRouteStats(const Defaults& defaults)
{
    const std::optional<QString> text = defaults.string(QString(routeStatsKey));
    if (!text)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject())
        return {};
    const QJsonObject stats = document.object();
    for (auto record = stats.begin(); record != stats.end(); ++record) {
        if (!record->isObject())
            return {};
        const QJsonObject entries = record->toObject();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (!entry->isDouble())
                return {};
        }
    }
    return stats;
}

void writeRouteStats(Defaults& defaults, const QJsonObject& stats)
{
    defaults.setString(QString(routeStatsKey), QString::fromUtf8(QJsonDocument(stats).toJson(QJsonDocument::Compact)));
}

} // namespace vantle::palette
