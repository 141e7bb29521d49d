#pragma once
// The palette's model routes, in the order the "Ask a model" page lists
// them: the provider mark drawn beside each title, the short name, the line
// that says how the answer arrives, and how the page looks for each route.
// Also the statistics kept per route in the user defaults.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantle {
class Defaults;
}

namespace vantle::palette {

struct ModelRoute {
    QString title;
    QString slug; // provider mark; empty for the custom route (a letter mark)
    QString name;
    QString delivery;
};

const QList<ModelRoute>& modelRoutes();

// Route indexes whose reply can travel back into the source field.
bool routeRepliesThroughTrip(int index);

// The providers' API hosts of the fixed HTTPS routes.
namespace ProviderHosts {
inline constexpr QLatin1String typeSafe{"api.typesafe.ai"};
inline constexpr QLatin1String higgsfield{"platform.higgsfield.ai"};
inline constexpr QLatin1String ltx{"api.ltx.video"};
} // namespace ProviderHosts

QString decisionEndpoint();   // route 1
QUrl videoSubmitURL(int kind); // routes 3 and 4; empty for any other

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
RoutePage routePage(int index, const QString& customEndpoint, const QString& customModel);

// ---- Route statistics ("brindelRouteStats") --------------------------------
// name -> {"passed", "failed", "seconds"}; all numbers.
inline constexpr QLatin1String routeStatsKey{"brindelRouteStats"};
// The statistics name of a route; only five routes are recorded.
std::optional<QString> routeStatsName(int index);
// The stats with one more request of that name: its count raised, and
// "seconds" moved towards elapsed (0.4 of the new sample; the first sample
// is stored as it is). A negative elapsed time counts as 0.
QJsonObject recordedStats(QJsonObject stats, const QString& name, bool passed, double elapsedSeconds);
// The stored statistics (a JSON object text); an empty object when the
// value is missing or of another shape.
QJsonObject readRouteStats(const Defaults& defaults);
void writeRouteStats(Defaults& defaults, const QJsonObject& stats);

} // namespace vantle::palette
