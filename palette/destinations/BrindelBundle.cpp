/*
 * Works out bundle locations from paths and tells bundles apart by the identifier in their
 * Info.plist. The path functions work on the text alone, without asking whether a bundle is there;
 * bundleIdentifier and companion read the disk.
 */
#include "palette/destinations/BrindelBundle.h"

#include "platform/BundlePlist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vantle::palette::BrindelBundle {

namespace {
constexpr qint64 kMaxPlistBytes = 1024 * 1024;
}

QString bundleOfExecutable(const QString& executablePath)
{
    // By the path alone: X.app/Contents/MacOS/<file>.
    const QStringList parts = QDir::cleanPath(QFileInfo(executablePath).absoluteFilePath()).split(u'/');
    // For /opt/Vantle.app/Contents/MacOS/vantle the split gives six parts, the first one empty.
    // Part n - 4 = 2 is "Vantle.app", and joining the first n - 3 = 3 parts gives /opt/Vantle.app.
    const qsizetype n = parts.size();
    if (n < 4 || parts.at(n - 2) != QLatin1String("MacOS") || parts.at(n - 3) != QLatin1String("Contents")
        || !parts.at(n - 4).endsWith(QLatin1String(".app")) || parts.at(n - 4) == QLatin1String(".app"))
        return {};
    return parts.mid(0, n - 3).join(u'/');
}

QString ownBundlePath()
{
    const QString bundle = bundleOfExecutable(QCoreApplication::applicationFilePath());
    return bundle.isEmpty() ? QCoreApplication::applicationDirPath() : bundle;
}

QString resourceDirectory(const QString& bundlePath)
{
    if (!bundlePath.endsWith(QLatin1String(".app")))
        return {};
    return bundlePath + QStringLiteral("/Contents/Resources");
}

std::optional<QString> bundleIdentifier(const QString& bundlePath)
{
    QFile file(bundlePath + QStringLiteral("/Contents/Info.plist"));
    if (file.size() > kMaxPlistBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for one byte over the limit, so a file that grew after the size check is noticed and
    // refused rather than cut short.
    const QByteArray plist = file.read(kMaxPlistBytes + 1);
    if (plist.size() > kMaxPlistBytes)
        return std::nullopt;
    return BundlePlist::bundleIdentifier(plist);
}

QString companionPathFor(const QString& bundlePath)
{
    if (QFileInfo(bundlePath).fileName() == QLatin1String("Vantle.app"))
        return bundlePath + QStringLiteral("/Contents/Helpers/VANTLE Falve.app");
    return companionPath;
}

std::optional<QString> companion(const QString& path)
{
    const auto identifier = bundleIdentifier(path);
    // A bundle without a readable identifier yields nullopt, which differs from both names and is
    // refused as well.
    if (identifier != QString(companionIdentifier) && identifier != QString(installedCompanionIdentifier))
        return std::nullopt;
    return path;
}

} // namespace vantle::palette::BrindelBundle
