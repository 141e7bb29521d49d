#pragma once
// Bundles as the palette sees them: a directory "X.app" with
// Contents/Info.plist, Contents/MacOS/ and Contents/Resources/.

#include <QString>

#include <optional>

namespace vantle::palette::BrindelBundle {

// The bundle around an executable: "X.app" when the file lies in
// X.app/Contents/MacOS, else empty.
QString bundleOfExecutable(const QString& executablePath);
// The running program's own bundle, or its folder when it runs outside one.
QString ownBundlePath();
// The resource folder of a bundle (empty for a folder that is no bundle).
QString resourceDirectory(const QString& bundlePath);
// CFBundleIdentifier of bundlePath/Contents/Info.plist, or none.
std::optional<QString> bundleIdentifier(const QString& bundlePath);

// VANTLE Falve inside the installed main app, when it is there with its own
// identifier; the work board is opened through it. Our install lays VANTLE
// Falve down as app.vantle.VantleFalve; both names are its.
inline constexpr QLatin1String companionPath{"/opt/Vantle.app/Contents/Helpers/VANTLE Falve.app"};
inline constexpr QLatin1String companionIdentifier{"app.vantle.Falve"};
inline constexpr QLatin1String installedCompanionIdentifier{"app.vantle.VantleFalve"};
// Where VANTLE Falve lies for a palette running from bundlePath: inside the
// main app the palette runs from (whatever the install prefix), else at the
// main app's usual place.
QString companionPathFor(const QString& bundlePath);
std::optional<QString> companion(const QString& path = companionPath);

} // namespace vantle::palette::BrindelBundle
