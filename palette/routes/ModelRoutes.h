#pragma once
// The palette's model routes as one typed table, in the order the "Ask a
// model" page lists them: each route's descriptor names its provider mark,
// short name, delivery line, transport, statistics name and bridge client,
// and whether its reply can travel back into the source field. Also how the
// page looks for each route, and the statistics kept per route in the user
// defaults.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantle {
class Defaults;
}

namespace vantle::palette {

// The routes, in the pop-up's order: the table below lists them in this order.
enum class ModelRoute { gpt, decision, custom, kling, ltx, kimiDesktop, claude, gemini, kimiCode, grok };

// What carries a route's request (each lives in this folder).
enum class RouteTransport {
    codex,       // the installed Codex client (CodexClient)
    https,       // a decision or chat-completions request (HttpsRoute)
    video,       // a text-to-video job, polled until it ends (VideoPoller)
    kimiDesktop, // the Kimi Desktop application's composer (KimiDesktop)
    bridge,      // a local subscription client through the bridge script (BridgeScript)
};

struct RouteDescriptor {
    ModelRoute route;
    QString title;
    QString slug; // provider mark; empty for the custom route (a letter mark)
    QString name;
    QString delivery;
    RouteTransport transport;
    QString statsName;         // the route statistics' name; empty: not recorded
    QString bridgeClient;      // the bridge script's client name (bridge routes)
    bool repliesThroughTrip;   // the reply can travel back into the source field
};

// Every route, in the pop-up's order.
const QList<RouteDescriptor>& modelRoutes();
const RouteDescriptor& routeDescriptor(ModelRoute route);
// The route's row in the pop-up, and the route of a row (none outside the table).
int routeRow(ModelRoute route);
std::optional<ModelRoute> routeAtRow(int row);
// The route whose statistics go by that name.
std::optional<ModelRoute> routeWithStatsName(const QString& name);

bool routeRepliesThroughTrip(ModelRoute route);

// The providers' API hosts of the fixed HTTPS routes.
namespace ProviderHosts {
inline constexpr QLatin1String typeSafe{"api.typesafe.ai"};
inline constexpr QLatin1String higgsfield{"platform.higgsfield.ai"};
inline constexpr QLatin1String ltx{"api.ltx.video"};
} // namespace ProviderHosts

QString decisionEndpoint();
QUrl videoSubmitURL(ModelRoute route); // the video routes; empty for any other

// How the page shows itself for one route.
struct RoutePage {
    QString endpoint;
    bool endpointShown = false;
    bool endpointEditable = false;
    QString modelID;
    bool modelIDShown = false;
    bool modelIDEditable = false;
    bool credentialShown = false;
    QString credentialPlaceholder;
    QString inputLabel;
    QString runTitle;
};
// customEndpoint and customModel: what the custom route used last.
RoutePage routePage(ModelRoute route, const QString& customEndpoint, const QString& customModel);

// ---- Route statistics ("brindelRouteStats") --------------------------------
// name -> {"passed", "failed", "seconds"}; all numbers.
inline constexpr QLatin1String routeStatsKey{"brindelRouteStats"};
// The statistics name of a route; only five routes are recorded.
std::optional<QString> routeStatsName(ModelRoute route);
// The stats with one more request of that name: its count raised, and
// "seconds" moved towards elapsed (0.4 of the new sample; the first sample
// is stored as it is). A negative elapsed time counts as 0.
QJsonObject recordedStats(QJsonObject stats, const QString& name, bool passed, double elapsedSeconds);
// The stored statistics (a JSON object text); an empty object when the
// value is missing or of another shape.
QJsonObject readRouteStats(const Defaults& defaults);
void writeRouteStats(Defaults& defaults, const QJsonObject& stats);

} // namespace vantle::palette
