// The main bundle and its revision, over temporary bundle trees.
#include "VantleFalve/update/VantleBundleLocation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantle;
namespace B = VantleBundleLocation;

namespace {

// The nested CFBundleIdentifier stands before the top-level one on purpose of the text: a reader
// that took the first match would get "nested", and the tree marked good in RootBundleTable would
// no longer be recognised.
QByteArray plist(const QString& identifier)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>CFBundleName</key><string>Vantle</string>
  <key>CFBundleURLTypes</key><array><dict><key>CFBundleIdentifier</key><string>nested</string></dict></array>
  <key>CFBundleIdentifier</key><string>%1</string>
</dict></plist>)").arg(identifier).toUtf8();
}

// Creates missing parent folders and replaces old content. The fatal assertion returns from this
// helper only, so after a failed open the calling test still runs on, with the failure recorded.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// <base>/<rootName>/Contents/Helpers/<appName>, root carrying identifier.
QString makeTree(const QString& base, const QString& rootName, const QString& identifier,
                 const QString& appName = QStringLiteral("VANTLE Falve.app"))
{
    const QString root = base + QLatin1Char('/') + rootName;
    // A null identifier means no Info.plist at all, which is how the "noplist" case is built; an
    // empty but non-null string would still write one.
    if (!identifier.isNull())
        writeFile(root + QStringLiteral("/Contents/Info.plist"), plist(identifier));
    const QString app = root + QStringLiteral("/Contents/Helpers/") + appName;
    QDir().mkpath(app + QStringLiteral("/Contents/MacOS"));
    return app;
}

QString sha(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST(VantleBundleLocation, RootBundleTable)
{
    QTemporaryDir tmp;
    const QString base = tmp.path();
    const QString good = makeTree(base + "/ok", "Vantle.app", "app.vantle.Vantle");
    struct Case {
        QString app;
        std::optional<QString> root;
    };
    // The makeTree calls run while this array is initialised, so the trees exist before the loop
    // starts. Each has its own base folder, which keeps one case's plist from serving another.
    const Case cases[] = {
        {good, base + "/ok/Vantle.app"},
        {good + "/", base + "/ok/Vantle.app"},
        {makeTree(base + "/id", "Vantle.app", "app.vantle.Other"), std::nullopt},
        {makeTree(base + "/noplist", "Vantle.app", QString()), std::nullopt},
        {makeTree(base + "/case", "vantle.app", "app.vantle.Vantle"), std::nullopt},
        {makeTree(base + "/name", "Vantle.app", "app.vantle.Vantle", "Vantle Falve.app"), std::nullopt},
        {base + "/ok/Vantle.app/Contents/VANTLE Falve.app", std::nullopt}, // two levels, not three
        {base + "/dev/build/VantleFalve/shell", std::nullopt},
        {base + "/missing/Vantle.app/Contents/Helpers/VANTLE Falve.app", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(B::rootBundle(c.app), c.root) << c.app.toStdString();
}

TEST(VantleBundleLocation, ReadingTakesWhatTheFileHoldsUpToTheCap)
{
    QTemporaryDir tmp;
    const QString small = tmp.filePath("Info.plist");
    writeFile(small, plist("app.vantle.Vantle"));
    const auto bytes = B::readRegularFile(small, 1024 * 1024);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, plist("app.vantle.Vantle"));
    // A short file does not cost a buffer the size of the cap.
    EXPECT_LT(bytes->capacity(), 64 * 1024) << bytes->capacity();

    // Over the cap: one byte more than the cap, so the caller can tell.
    const QString large = tmp.filePath("large");
    writeFile(large, QByteArray(100000, 'x'));
    // The file holds 100000 bytes, so a cap of 4096 yields 4096 + 1 = 4097. In the next check the
    // size equals the cap, and exactly 100000 bytes come back with no extra one.
    EXPECT_EQ(B::readRegularFile(large, 4096)->size(), 4097);
    EXPECT_EQ(B::readRegularFile(large, 100000)->size(), 100000);
    EXPECT_EQ(B::readRegularFile(tmp.filePath("missing"), 10), std::nullopt);
    EXPECT_EQ(B::readRegularFile(tmp.path(), 10), std::nullopt);
}

TEST(VantleBundleLocation, RevisionFromBuildFile)
{
    QTemporaryDir tmp;
    const QString app = makeTree(tmp.path(), "Vantle.app", "app.vantle.Vantle");
    const QString build = tmp.path() + "/Vantle.app/Contents/Resources/BUILD.json";

    EXPECT_EQ(B::revision(app), std::nullopt); // no build file

    // An empty build file still has a revision, the digest of zero bytes, whereas a missing file
    // has none.
    writeFile(build, {});
    EXPECT_EQ(B::revision(app), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    QByteArray data(131072, 'a');
    writeFile(build, data);
    EXPECT_EQ(B::revision(app), sha(data));
    // Changes one byte and keeps the length, so a revision derived from size alone would fail
    // here.
    data[100] = 'b';
    writeFile(build, data);
    EXPECT_EQ(B::revision(app), sha(data));
    EXPECT_NE(sha(data), sha(QByteArray(131072, 'a')));

    // The limit is 128 * 1024 = 131072 bytes: that size was accepted above, and one byte more
    // gives no revision.
    writeFile(build, QByteArray(131073, 'a'));
    EXPECT_EQ(B::revision(app), std::nullopt);

    // Only a regular file counts.
    QFile::remove(build);
    // The path must be free first, as mkfifo fails on an existing name. An ordinary blocking open
    // of a FIFO for reading waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(build).constData(), 0600), 0);
    EXPECT_EQ(B::revision(app), std::nullopt);
    QFile::remove(build);
    QDir().mkpath(build);
    EXPECT_EQ(B::revision(app), std::nullopt);

    // No root, no revision.
    EXPECT_EQ(B::revision(tmp.path()), std::nullopt);
}

TEST(VantleBundleLocation, MainBundlePath)
{
    // The trailing Contents/MacOS is dropped because the folder above it ends in .app.
    EXPECT_EQ(B::mainBundlePath("/opt/Vantle.app/Contents/Helpers/VANTLE Falve.app/Contents/MacOS"),
              QStringLiteral("/opt/Vantle.app/Contents/Helpers/VANTLE Falve.app"));
    EXPECT_EQ(B::mainBundlePath("/work/build/VantleFalve/shell"), QStringLiteral("/work/build/VantleFalve/shell"));
    // Contents/MacOS alone is not enough: "Falve" lacks the .app suffix, so the path comes back
    // unchanged.
    EXPECT_EQ(B::mainBundlePath("/x/Falve/Contents/MacOS"), QStringLiteral("/x/Falve/Contents/MacOS"));
}
