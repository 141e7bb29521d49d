#include "palette/shell/BrindelBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace vantle::palette::BrindelBundle {

QString bundleOfExecutable(const QString& executablePath)
{
    QDir dir = QFileInfo(executablePath).absoluteDir();
    if (dir.dirName() != QLatin1String("MacOS") || !dir.cdUp() || dir.dirName() != QLatin1String("Contents")
        || !dir.cdUp() || !dir.dirName().endsWith(QLatin1String(".app")))
        return {};
    return QDir::cleanPath(dir.absolutePath());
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
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    int depth = 0;
    bool identifierKey = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Only the top-level dictionary (plist > dict > key) names the bundle.
            if (depth == 3 && xml.name() == QLatin1String("key")) {
                identifierKey = xml.readElementText() == QLatin1String("CFBundleIdentifier");
                --depth;
                continue;
            }
            if (depth == 3 && identifierKey) {
                if (xml.name() != QLatin1String("string"))
                    return std::nullopt;
                const QString value = xml.readElementText().trimmed();
                return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
            }
            identifierKey = false;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return std::nullopt;
}

std::optional<QString> companion(const QString& path)
{
    if (bundleIdentifier(path) != QString(companionIdentifier))
        return std::nullopt;
    return path;
}

} // namespace vantle::palette::BrindelBundle
