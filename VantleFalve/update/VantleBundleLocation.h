#pragma once
// Where the running app sits inside the main VANTLE app bundle, and which
// build of that bundle is installed. A bundle is a directory "X.app" with
// Contents/Info.plist; the installed layout is
//   /opt/Vantle.app/Contents/Helpers/VANTLE Falve.app/Contents/MacOS/vantle-falve
// Everything is answered from the file system alone; every failure is "none".

#include <QByteArray>
#include <QString>
#include <optional>

namespace vantle {

namespace VantleBundleLocation {

inline constexpr qint64 maximumBuildFileBytes = 131072;

// The running app's own bundle: "X.app" when the executable lies in
// X.app/Contents/MacOS, else the executable's folder (a development build).
QString mainBundlePath();
QString mainBundlePath(const QString& executableDirectory);

// The bytes of a regular file, at most limit + 1 of them (so that a caller
// sees that a file is over its limit); none for anything but a readable
// regular file. Memory follows the file's size, not the limit.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit);

// CFBundleIdentifier of bundlePath/Contents/Info.plist, or none.
std::optional<QString> bundleIdentifier(const QString& bundlePath);
// The same, from the text of an XML property list.
std::optional<QString> plistBundleIdentifier(const QByteArray& plist);

// The enclosing main app bundle ("Vantle.app", identifier app.vantle.Vantle)
// of a bundle named exactly "VANTLE Falve.app" three levels below it.
std::optional<QString> rootBundle(const QString& bundlePath);
std::optional<QString> rootBundle();

// SHA-256 (64 lower-case hex digits) of the root bundle's
// Contents/Resources/BUILD.json: a regular file of at most 131072 bytes.
std::optional<QString> revision(const QString& bundlePath);
std::optional<QString> revision();

} // namespace VantleBundleLocation

} // namespace vantle
