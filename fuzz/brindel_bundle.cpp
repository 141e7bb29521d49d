// The Info.plist of a bundle found beside the palette (its sibling, VANTLE
// Falve), read through BrindelBundle from a real bundle folder. The
// identifier read from the file is the one the shared property-list reader
// gives for its text (none over the 1 MiB limit), a canonical property list
// carrying it reads back to the same identifier, and the bundle is VANTLE
// Falve exactly when that identifier is one of VANTLE Falve's two.

#include "FuzzCheck.h"

#include "palette/destinations/BrindelBundle.h"
#include "platform/BundlePlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vantle;
namespace Bundle = vantle::palette::BrindelBundle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir(fuzz::privateFolderTemplate());
    static const QString bundle = [] {
        const QString path = dir.path() + QStringLiteral("/VANTLE Falve.app");
        QDir().mkpath(path + QStringLiteral("/Contents"));
        return path;
    }();
    const QByteArray input = fuzz::bytes(data, size);
    {
        QFile file(bundle + QStringLiteral("/Contents/Info.plist"));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(input) == input.size(),
                   file.fileName());
    }
    const std::optional<QString> fromText = BundlePlist::bundleIdentifier(input);
    const std::optional<QString> fromFile = Bundle::bundleIdentifier(bundle);
    FUZZ_CHECK(fromFile == fromText, fromFile.value_or(QStringLiteral("(none)")) + QLatin1String(" / ")
                                         + fromText.value_or(QStringLiteral("(none)")));
    if (fromText) {
        QString escaped = fromText->toHtmlEscaped();
        escaped.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
        const QByteArray canonical = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                     "<key>CFBundleIdentifier</key><string>"
            + escaped.toUtf8() + "</string></dict></plist>\n";
        FUZZ_CHECK(BundlePlist::bundleIdentifier(canonical) == fromText, *fromText);
    }
    const bool falve = fromText == QString(Bundle::companionIdentifier)
        || fromText == QString(Bundle::installedCompanionIdentifier);
    FUZZ_CHECK(Bundle::companion(bundle).has_value() == falve, fromText.value_or(QStringLiteral("(none)")));
    return 0;
}
