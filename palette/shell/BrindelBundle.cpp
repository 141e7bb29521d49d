/*
 * Handles application bundles by path and by the identifier in their Info.plist.
 * bundleOfExecutable and resourceDirectory work on the path text and do not check that the folders
 * exist. companionPathFor chooses where the companion should be, and companion accepts a path
 * there only after bundleIdentifier has read one of two known identifiers from it. Failure is an
 * empty string or no value.
 */
#include "palette/shell/BrindelBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace vantle::palette::BrindelBundle {

QString bundleOfExecutable(const QString& executablePath)
{
    // By the path alone: X.app/Contents/MacOS/<file>.
    const QStringList parts = QDir::cleanPath(QFileInfo(executablePath).absoluteFilePath()).split(u'/');
    const qsizetype n = parts.size();
    // The length test stands first because at(n - 4) needs four parts. A folder named just ".app"
    // is refused.
    if (n < 4 || parts.at(n - 2) != QLatin1String("MacOS") || parts.at(n - 3) != QLatin1String("Contents")
        || !parts.at(n - 4).endsWith(QLatin1String(".app")) || parts.at(n - 4) == QLatin1String(".app"))
        return {};
    // /Apps/X.app/Contents/MacOS/x splits into six parts, the first one empty; the first three
    // join to /Apps/X.app, with the leading slash kept by the empty part.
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
    // A property list above 1 MiB is not read.
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    // Counts open elements: plist is 1, its dict 2, and the keys and values in that dict 3.
    int depth = 0;
    bool identifierKey = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Only the top-level dictionary (plist > dict > key) names the bundle.
            if (depth == 3 && xml.name() == QLatin1String("key")) {
                identifierKey = xml.readElementText() == QLatin1String("CFBundleIdentifier");
                // readElementText has consumed the end tag, so no EndElement will arrive to lower
                // the depth. The continue keeps identifierKey for the element that follows.
                --depth;
                continue;
            }
            if (depth == 3 && identifierKey) {
                if (xml.name() != QLatin1String("string"))
                    return std::nullopt;
                const QString value = xml.readElementText().trimmed();
                return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
            }
            // Another element came in between, so a value further on no longer belongs to the key.
            identifierKey = false;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // Malformed XML gets here too, as atEnd() turns true on an error.
    return std::nullopt;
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
    // A bundle without a readable identifier has no value, which differs from both, and is
    // refused.
    if (identifier != QString(companionIdentifier) && identifier != QString(installedCompanionIdentifier))
        return std::nullopt;
    return path;
}

} // namespace vantle::palette::BrindelBundle
