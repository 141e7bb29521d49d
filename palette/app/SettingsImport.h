#pragma once
// The palette's one-time import of its settings from the main app's user
// defaults (app.vantle.Vantle): eight keys, copied unchanged, never over a
// value the palette already holds. The flag "importedBrindel" makes it run
// once per user, also when nothing was there to copy.

#include <QStringList>

namespace vantle {
class Defaults;
}

namespace vantle::palette {

const QStringList& importedSettingKeys();

// Runs the import when it has not run yet; true when it ran now.
bool importSettingsOnce(Defaults& own, const Defaults& main);

} // namespace vantle::palette
