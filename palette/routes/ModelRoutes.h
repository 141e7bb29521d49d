#pragma once
// The palette's model routes, in the order the "Ask a model" page lists
// them, with the provider mark drawn beside each title.

#include <QList>
#include <QString>

namespace vantle::palette {

struct ModelRoute {
    QString title;
    QString slug; // provider mark; empty for the custom route (a letter mark)
};

const QList<ModelRoute>& modelRoutes();

// Route indexes whose reply can travel back into the source field.
bool routeRepliesThroughTrip(int index);

} // namespace vantle::palette
