// The model routes' table, the page each route shows and the route statistics.
#include "palette/routes/ModelRoutes.h"

#include "platform/Defaults.h"

#include <QJsonDocument>

namespace vantle::palette {

// Builds the table on the first call and returns the same list afterwards, so a reference to one
// of its descriptors stays valid between calls. Rows must stand in the order of the ModelRoute
// enumerators, because routeDescriptor looks a route up by the enumerator's value alone.
const QList<RouteDescriptor>& modelRoutes()
{
    using R = ModelRoute;
    using T = RouteTransport;
    // The values are positional: after the transport come statsName, bridgeClient and
    // repliesThroughTrip. In this table the routes with a statistics name are the same ones whose
    // reply can go back into the source field.
    static const QList<RouteDescriptor> routes{
        {R::gpt, QStringLiteral("GPT via ChatGPT or Codex"), QStringLiteral("openai"), QStringLiteral("GPT"),
         QStringLiteral("Via your signed-in ChatGPT account."), T::codex, QStringLiteral("ChatGPT"), {}, true},
        {R::decision, QStringLiteral("TypeSafe JEV decision"), QStringLiteral("typesafe"), QStringLiteral("JEV"),
         QStringLiteral("Send structured questions to TypeSafe. The decision appears below."), T::https, {}, {}, false},
        {R::custom, QStringLiteral("Custom chat completions API"), QString(), QStringLiteral("custom model"),
         QStringLiteral("Use your endpoint and model ID. The answer appears below."), T::https, {}, {}, false},
        {R::kling, QStringLiteral("Kling 4.0 via Higgsfield"), QStringLiteral("kling-color"), QStringLiteral("Kling"),
         QStringLiteral("Generate a 3-second video through Higgsfield. The finished video link appears below."),
         T::video, {}, {}, false},
        {R::ltx, QStringLiteral("LTX video"), QStringLiteral("ltx"), QStringLiteral("LTX"),
         QStringLiteral("Generate an 8-second LTX video. The finished video link appears below."), T::video, {}, {},
         false},
        {R::kimiDesktop, QStringLiteral("Kimi Desktop"), QStringLiteral("kimi-color"), QStringLiteral("Kimi"),
         QStringLiteral("Send to your open Kimi Desktop conversation. Read the reply in Kimi."), T::kimiDesktop, {},
         {}, false},
        {R::claude, QStringLiteral("Claude via VANTLE"), QStringLiteral("claude-color"), QStringLiteral("Claude"),
         QStringLiteral("Via your connected Claude account."), T::bridge, QStringLiteral("Claude"),
         QStringLiteral("claude"), true},
        {R::gemini, QStringLiteral("Gemini via VANTLE"), QStringLiteral("gemini-color"), QStringLiteral("Gemini"),
         QStringLiteral("Via Antigravity on this computer."), T::bridge, QStringLiteral("Gemini"),
         QStringLiteral("gemini"), true},
        {R::kimiCode, QStringLiteral("Kimi Code via VANTLE"), QStringLiteral("kimi-color"), QStringLiteral("Kimi Code"),
         QStringLiteral("Via your signed-in Kimi Code client."), T::bridge, QStringLiteral("Kimi Code"),
         QStringLiteral("kimi"), true},
        {R::grok, QStringLiteral("Grok via VANTLE"), QStringLiteral("grok"), QStringLiteral("Grok"),
         QStringLiteral("Via your connected Grok account."), T::bridge, QStringLiteral("Grok"),
         QStringLiteral("grok"), true},
    };
    return routes;
}

int routeRow(ModelRoute route)
{
    // The enumerators have no explicit values, so they count up from gpt as 0 to grok as 9, which
    // is also the row in the table.
    return int(route);
}

const RouteDescriptor& routeDescriptor(ModelRoute route)
{
    // QList::at expects an index inside the list, so a new enumerator needs its row at the same
    // position before it is looked up here.
    return modelRoutes().at(routeRow(route));
}

std::optional<ModelRoute> routeAtRow(int row)
{
    // With ten rows, 0 to 9 pass, while -1, as a pop-up without a selection gives, and 10 yield no
    // route. The test has to come before at().
    if (row < 0 || row >= modelRoutes().size())
        return std::nullopt;
    return modelRoutes().at(row).route;
}

std::optional<ModelRoute> routeWithStatsName(const QString& name)
{
    for (const RouteDescriptor& route : modelRoutes()) {
        // Without the check for an empty name, an empty argument would match the first route that
        // records nothing, which is decision. The comparison is exact and case-sensitive.
        if (!route.statsName.isEmpty() && route.statsName == name)
            return route.route;
    }
    return std::nullopt;
}

bool routeRepliesThroughTrip(ModelRoute route)
{
    return routeDescriptor(route).repliesThroughTrip;
}

QString decisionEndpoint()
{
    return QStringLiteral("https://") + ProviderHosts::typeSafe + QStringLiteral("/v1/systemone");
}

QUrl videoSubmitURL(ModelRoute route)
{
    if (route == ModelRoute::kling)
        return QUrl(QStringLiteral("https://") + ProviderHosts::higgsfield
                    + QStringLiteral("/kling-video/v4.0/text-to-video"));
    if (route == ModelRoute::ltx)
        return QUrl(QStringLiteral("https://") + ProviderHosts::ltx + QStringLiteral("/v2/text-to-video"));
    return {};
}

RoutePage routePage(ModelRoute route, const QString& customEndpoint, const QString& customModel)
{
    // The flags of RoutePage start as false, so each case sets only what its route shows. The two
    // texts below are defaults: kling replaces the credential placeholder and decision the input
    // label.
    RoutePage page;
    page.credentialPlaceholder = QStringLiteral("Provider bearer key (session only)");
    page.inputLabel = QStringLiteral("Your prompt");
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a route is added. Such a route would otherwise get an empty endpoint and run
    // title.
    switch (route) {
    case ModelRoute::gpt:
        page.endpoint = QStringLiteral("Installed Codex client");
        page.modelIDEditable = true;
        page.runTitle = QStringLiteral("Send to GPT");
        break;
    case ModelRoute::decision:
        page.endpoint = decisionEndpoint();
        page.modelID = QStringLiteral("jev-latest");
        page.modelIDShown = page.modelIDEditable = page.credentialShown = true;
        page.inputLabel = QStringLiteral("State and typed questions (JSON)");
        page.runTitle = QStringLiteral("Send to JEV");
        break;
    case ModelRoute::custom:
        page.endpoint = customEndpoint;
        page.endpointShown = page.endpointEditable = true;
        page.modelID = customModel;
        page.modelIDShown = page.modelIDEditable = page.credentialShown = true;
        page.runTitle = QStringLiteral("Send to custom model");
        break;
    case ModelRoute::kling:
        page.endpoint = videoSubmitURL(route).toString();
        // A summary of model, length and picture size, not a bare ID. The flags for showing and
        // editing the model ID stay false on this route.
        page.modelID = QStringLiteral("Kling 4.0 \u00b7 3 s \u00b7 720p");
        page.credentialShown = true;
        page.credentialPlaceholder = QStringLiteral("Higgsfield KEY_ID:KEY_SECRET (session only)");
        page.runTitle = QStringLiteral("Generate with Kling");
        break;
    case ModelRoute::ltx:
        page.endpoint = videoSubmitURL(route).toString();
        page.modelID = QStringLiteral("ltx-2-5-pro \u00b7 8 s \u00b7 1080p");
        page.credentialShown = true;
        page.runTitle = QStringLiteral("Generate with LTX");
        break;
    case ModelRoute::kimiDesktop:
        page.endpoint = QStringLiteral("Signed-in Kimi Desktop \u00b7 reply in Kimi");
        page.runTitle = QStringLiteral("Send to Kimi");
        break;
    case ModelRoute::claude:
    case ModelRoute::gemini:
    case ModelRoute::kimiCode:
    case ModelRoute::grok:
        page.endpoint = QStringLiteral("Local subscription client");
        // The name comes from the table, so kimiCode reads "Send to Kimi Code".
        page.runTitle = QStringLiteral("Send to ") + routeDescriptor(route).name;
        break;
    }
    return page;
}

std::optional<QString> routeStatsName(ModelRoute route)
{
    const QString& name = routeDescriptor(route).statsName;
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// Works on its own copy of the stats: the caller's object stays as it was, and the result is kept
// only if it is passed to writeRouteStats.
QJsonObject recordedStats(QJsonObject stats, const QString& name, bool passed, double elapsedSeconds)
{
    QJsonObject record = stats.value(name).toObject();
    const QString count = passed ? QStringLiteral("passed") : QStringLiteral("failed");
    // A missing count reads as 0, so the first request of a name stores 1.
    record.insert(count, record.value(count).toDouble(0) + 1);
    const double elapsed = elapsedSeconds > 0 ? elapsedSeconds : 0;
    const QJsonValue previous = record.value(QStringLiteral("seconds"));
    // The first sample stands in for its own predecessor: 5 seconds gives 0.4 * 5 + 0.6 * 5 = 5.
    // With 10 stored, a new sample of 5 gives 2 + 6 = 8. Passed and failed requests move the same
    // average.
    const double before = previous.isDouble() ? previous.toDouble() : elapsed;
    record.insert(QStringLiteral("seconds"), 0.4 * elapsed + 0.6 * before);
    // toObject returned a copy, so the changed record has to be put back under its name.
    stats.insert(name, record);
    return stats;
}

// All or nothing: one record that is no object, or one entry that is no number, makes the whole
// result empty.
QJsonObject readRouteStats(const Defaults& defaults)
{
    const std::optional<QString> text = defaults.string(QString(routeStatsKey));
    if (!text)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    // Text that is not valid JSON gives a null document, which ends here too.
    if (!document.isObject())
        return {};
    const QJsonObject stats = document.object();
    for (auto record = stats.begin(); record != stats.end(); ++record) {
        if (!record->isObject())
            return {};
        const QJsonObject entries = record->toObject();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            // Only the type is checked, not the key, so further numeric entries pass and missing
            // ones are left for recordedStats to fill in.
            if (!entry->isDouble())
                return {};
        }
    }
    return stats;
}

void writeRouteStats(Defaults& defaults, const QJsonObject& stats)
{
    // Replaces the whole stored text, so stats must hold the records of all names, not just the
    // one that changed.
    defaults.setString(QString(routeStatsKey), QString::fromUtf8(QJsonDocument(stats).toJson(QJsonDocument::Compact)));
}

} // namespace vantle::palette
