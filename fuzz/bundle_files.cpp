// The main bundle's Info.plist and BUILD.json, as the installed VANTLE app
// lays them down. The input is written as both files of a real bundle tree
// in a private temporary folder. The identifier read from the file is the one
// read from the text, and a canonical property list carrying it reads back to
// the same identifier; the revision exists exactly for a main bundle that
// names itself app.vantle.Vantle with a BUILD.json within the size limit,
// and it is that file's SHA-256.

#include "FuzzCheck.h"

#include "VantleFalve/update/VantleBundleLocation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vantle;
namespace Location = vantle::VantleBundleLocation;

namespace {

struct Tree {
    QTemporaryDir dir{fuzz::privateFolderTemplate()};
    QString root;
    QString helper;
    Tree()
    {
        root = dir.path() + QStringLiteral("/opt/Vantle.app");
        helper = root + QStringLiteral("/Contents/Helpers/VANTLE Falve.app");
        QDir().mkpath(helper + QStringLiteral("/Contents/MacOS"));
        QDir().mkpath(root + QStringLiteral("/Contents/Resources"));
    }
};

void write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size(), path);
}

QString xmlEscaped(const QString& text)
{
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tree tree;
    const QByteArray input = fuzz::bytes(data, size);

    const std::optional<QString> fromText = Location::plistBundleIdentifier(input);
    if (fromText) {
        const QByteArray canonical = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                     "<key>CFBundleIdentifier</key><string>"
            + xmlEscaped(*fromText).toUtf8() + "</string></dict></plist>\n";
        FUZZ_CHECK(Location::plistBundleIdentifier(canonical) == fromText, *fromText);
    }

    write(tree.root + QStringLiteral("/Contents/Info.plist"), input);
    write(tree.root + QStringLiteral("/Contents/Resources/BUILD.json"), input);
    FUZZ_CHECK(Location::bundleIdentifier(tree.root) == fromText, fromText.value_or(QStringLiteral("(none)")));

    const std::optional<QString> revision = Location::revision(tree.helper);
    const bool expected = fromText == QLatin1String("app.vantle.Vantle")
        && input.size() <= Location::maximumBuildFileBytes;
    FUZZ_CHECK(revision.has_value() == expected, QString::number(input.size()));
    if (revision)
        FUZZ_CHECK(*revision == QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex()),
                   *revision);
    return 0;
}
