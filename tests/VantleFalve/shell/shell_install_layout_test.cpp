// `cmake --install` lays VANTLE Falve out as a helper bundle inside the main
// app bundle, with a desktop entry that handles vantle-decision URLs, and
// VANTLE Brindel as the main bundle's program; links in bin/, both icons.
#include "VantleFalve/shell/AppDelegate.h"
#include "VantleFalve/update/VantleBundleLocation.h"
#include "install_support.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace vantle;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(FalveInstall, HelperBundleInsideMainBundleAndDesktopEntry)
{
    QTemporaryDir tmp;
    const QString prefix = tmp.path() + QStringLiteral("/opt");
    const QString root = prefix + QStringLiteral("/Vantle.app");
    const QString app = root + QStringLiteral("/Contents/Helpers/VANTLE Falve.app");
    QString log;
    ASSERT_TRUE(test::installBuild(prefix, &log)) << log.toStdString();

    const QFileInfo exe(app + QStringLiteral("/Contents/MacOS/vantle-falve"));
    EXPECT_TRUE(exe.isFile() && exe.isExecutable());
    EXPECT_EQ(VantleBundleLocation::mainBundlePath(exe.path()), app);
    EXPECT_EQ(VantleBundleLocation::bundleIdentifier(app), QStringLiteral("app.vantle.VantleFalve"));
    EXPECT_EQ(VantleBundleLocation::rootBundle(app), root);
    // Its images are inside the program: the installed one draws its mark
    // and says nothing of a missing file.
    QProcess render;
    render.setWorkingDirectory(tmp.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTLE_RUNTIME_DIR"), QStringLiteral("relative")); // no live fetch
    render.setProcessEnvironment(env);
    render.start(exe.filePath(), {QStringLiteral("--render-decision-preview"), QStringLiteral("d.png")});
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0);
    EXPECT_EQ(render.readAllStandardError(), QByteArray());

    const QString entry = QString::fromUtf8(readAll(prefix + QStringLiteral("/share/applications/vantle-falve.desktop")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"") + exe.filePath() + QStringLiteral("\" %u\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=x-scheme-handler/vantle-decision;\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=vantle-falve\n")));

    // VANTLE Brindel is the main bundle's own program, with its resources
    // and its desktop entry.
    const QFileInfo brindel(root + QStringLiteral("/Contents/MacOS/vantle-brindel"));
    EXPECT_TRUE(brindel.isFile() && brindel.isExecutable());
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Contents/Resources/vantle-small.svg")));
    // Its reference reader, beside it, where the palette runs it from.
    const QFileInfo reader(root + QStringLiteral("/Contents/MacOS/vantle-brindel-reader"));
    EXPECT_TRUE(reader.isFile() && reader.isExecutable());
    const QString palette = QString::fromUtf8(readAll(prefix + QStringLiteral("/share/applications/vantle-brindel.desktop")));
    EXPECT_TRUE(palette.contains(QStringLiteral("\nExec=\"") + brindel.filePath() + QStringLiteral("\"\n"))) << palette.toStdString();
    EXPECT_TRUE(palette.contains(QStringLiteral("\nName=VANTLE Brindel\n")));
    EXPECT_TRUE(palette.contains(QStringLiteral("\nIcon=vantle-brindel\n")));

    // Both programs are in bin/, as relative links that reach them.
    for (const QFileInfo& program : {exe, brindel}) {
        const QFileInfo link(prefix + QStringLiteral("/bin/") + program.fileName());
        EXPECT_TRUE(link.isSymLink()) << link.filePath().toStdString();
        EXPECT_TRUE(QFile::symLinkTarget(link.filePath()) == program.canonicalFilePath())
            << link.symLinkTarget().toStdString();
        char target[4096] = {};
        ASSERT_GT(::readlink(QFile::encodeName(link.filePath()).constData(), target, sizeof target - 1), 0);
        EXPECT_TRUE(QByteArray(target).startsWith("../")) << "relative: " << target;
    }

    // The application icons, at every theme size and scalable.
    for (const char* name : {"vantle-falve", "vantle-brindel"}) {
        for (int size : {16, 32, 48, 64, 128, 256}) {
            const QImage icon(prefix + QStringLiteral("/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(name));
            EXPECT_EQ(icon.size(), QSize(size, size)) << name << " " << size;
        }
        EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/%1.svg").arg(name)));
    }

    // The main app's own Info.plist, once there, is never replaced.
    const QByteArray own = R"(<?xml version="1.0"?><plist version="1.0"><dict>)"
                           R"(<key>CFBundleIdentifier</key><string>app.vantle.Vantle</string>)"
                           R"(<key>CFBundleVersion</key><string>7</string></dict></plist>)";
    QFile plist(root + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly | QIODevice::Truncate));
    plist.write(own);
    plist.close();
    ASSERT_TRUE(test::installBuild(prefix, &log)) << log.toStdString();
    EXPECT_EQ(readAll(root + QStringLiteral("/Contents/Info.plist")), own);
}

// A packager's staged install: DESTDIR="$PWD/stage" cmake --install build
// --prefix /opt puts every file under stage/opt once, and what points at an
// installed file (links, desktop entries) names its final place.
TEST(FalveInstall, StagedUnderDestdirOnce)
{
    QTemporaryDir tmp;
    const QString stage = tmp.path() + QStringLiteral("/stage");
    const QString prefix = QStringLiteral("/opt/vantle-staged-test");
    const QString staged = stage + prefix;
    QString log;
    ASSERT_TRUE(test::installBuild(prefix, &log, stage)) << log.toStdString();
    ASSERT_FALSE(QFileInfo::exists(prefix)) << "written outside the stage";

    // The main app's Info.plist, from the template, where the bundle is.
    const QString plist = staged + QStringLiteral("/Vantle.app/Contents/Info.plist");
    QFile source(QStringLiteral(VANTLE_SOURCE_DIR "/resources/falve/Vantle-Info.plist"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(readAll(plist), source.readAll());
    const QFileInfo exe(staged + QStringLiteral("/Vantle.app/Contents/Helpers/VANTLE Falve.app/Contents/MacOS/vantle-falve"));
    EXPECT_TRUE(exe.isFile() && exe.isExecutable());

    // Nothing lies anywhere in the stage but under the prefix.
    QDirIterator all(stage, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                     QDirIterator::Subdirectories);
    int files = 0;
    while (all.hasNext()) {
        const QString path = all.next();
        if (QFileInfo(path).isDir() && (prefix + QLatin1Char('/')).startsWith(path.mid(stage.size()) + QLatin1Char('/')))
            continue; // the prefix, or a folder on the way to it
        EXPECT_TRUE(path.startsWith(staged + QLatin1Char('/'))) << path.toStdString();
        ++files;
    }
    EXPECT_GT(files, 20);

    // Entries and links name the final place, never the stage.
    const QString entry = QString::fromUtf8(readAll(staged + QStringLiteral("/share/applications/vantle-falve.desktop")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"") + prefix
                               + QStringLiteral("/Vantle.app/Contents/Helpers/VANTLE Falve.app/Contents/MacOS/vantle-falve\" %u\n")))
        << entry.toStdString();
    EXPECT_EQ(QFile::symLinkTarget(staged + QStringLiteral("/bin/vantle-falve")), exe.canonicalFilePath());

    // A main app already in the stage keeps its own Info.plist.
    const QByteArray own = "<plist version=\"1.0\"><dict/></plist>";
    QFile mine(plist);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
    mine.write(own);
    mine.close();
    ASSERT_TRUE(test::installBuild(prefix, &log, stage)) << log.toStdString();
    EXPECT_EQ(readAll(plist), own);
}

// install_manifest.txt lists every file and link an install lays down (the
// bin/ links and the desktop entries too), so that removing what it lists
// removes the install and leaves only folders. (A staged install's list names
// the final places, without DESTDIR.)
TEST(FalveInstall, TheManifestListsEveryInstalledFile)
{
    QTemporaryDir tmp;
    const QString stage = tmp.path() + QStringLiteral("/stage");
    QString log;
    QStringList manifest;
    ASSERT_TRUE(test::installBuild(QStringLiteral("/opt/vantle-manifest-test"), &log, stage, &manifest))
        << log.toStdString();

    const auto leftInStage = [&stage] {
        QStringList files;
        QDirIterator all(stage, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QFileInfo entry(all.next());
            if (entry.isSymLink() || !entry.isDir())
                files << entry.filePath();
        }
        files.sort();
        return files;
    };
    const QStringList installed = leftInStage();
    for (const char* name : {"/bin/vantle-falve", "/bin/vantle-brindel", "/share/applications/vantle-falve.desktop",
                             "/share/applications/vantle-brindel.desktop"})
        EXPECT_TRUE(installed.contains(stage + QStringLiteral("/opt/vantle-manifest-test") + QLatin1String(name))) << name;
    // The manifest names the final places; a staged install lays them under the stage.
    QStringList listed;
    for (const QString& path : std::as_const(manifest))
        listed << stage + path;
    listed.removeDuplicates();
    listed.sort();
    EXPECT_EQ(listed.join(u'\n').toStdString(), installed.join(u'\n').toStdString());

    for (const QString& path : std::as_const(listed))
        QFile::remove(path);
    EXPECT_EQ(leftInStage().join(u'\n').toStdString(), "");
}
