// Migration from the older sibling app: real fixture scripts run through
// the process helper, a fake list of running programs.
#include "palette/destinations/BrindelBundle.h"
#include "palette/app/SiblingMigration.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vantle::palette;
using Outcome = SiblingMigration::Outcome;

namespace {

// SiblingMigration::run() is driven here against a temporary folder holding an app bundle with a
// Python runtime, a home folder and an installed sibling. The outside world is replaced at two
// points: this class supplies the running programs and notes who is asked to quit, and the
// fixture's moveToTrash notes what is removed. A run asks the sibling to quit, waits for it, runs
// migrate.py and trashes the sibling only after a clean exit. The tests break one step at a time
// and check both the outcome and how far the run got.
class FakeRunning final : public RunningBundles {
public:
    QList<RunningBundle> apps;
    QList<qint64> asked;
    QSet<qint64> stubborn; // keep running when asked
    QList<RunningBundle> list() override { return apps; }
    void terminate(qint64 pid) override { asked << pid; }
    // A process that is not listed in stubborn counts as gone at once, so most tests spend no time
    // waiting for it to quit.
    bool isRunning(qint64 pid) override { return stubborn.contains(pid); }
};

// Creates missing parent folders and replaces an existing file. The execute permission is added
// last, which the fake Python runtime needs in order to be started.
bool writeFile(const QString& path, const QByteArray& data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    return true;
}

QByteArray plist(const char* identifier)
{
    return QByteArray(R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleName</key><string>x</string>)"
                      R"(<key>CFBundleIdentifier</key><string>)")
           + identifier + "</string></dict></plist>";
}

class MigrationTest : public ::testing::Test {
protected:
    // The fake runtime is a shell script that writes its arguments to a file beside itself. It
    // then uses exec, so Python takes over the same process, and a signal or a time limit acts on
    // the real script and not on a shell waiting for it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        resources = dir.path() + "/Vantle.app/Contents/Resources";
        home = dir.path() + "/home";
        sibling = home + "/Applications/VANTLE Tarrow.app";
        // Our "Python runtime" runs the script with the machine's python3 and
        // records its arguments.
        ASSERT_TRUE(writeFile(resources + "/python/bin/python3.12",
                              "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\nexec /usr/bin/python3 \"$@\"\n",
                              true));
        ASSERT_TRUE(writeFile(sibling + "/Contents/Info.plist", plist("org.orvenco.vantle.tarrow")));
        running = std::make_shared<FakeRunning>();
        // Only 11 and 12 match in both place and identifier. The path of 12 has to be cleaned
        // before it equals the sibling's. 13 has the right identifier in another folder, 14 the
        // right folder with another identifier, and 15 reports no path.
        running->apps = {
            {11, sibling, "org.orvenco.vantle.tarrow"},
            {12, sibling + "/../VANTLE Tarrow.app/", "org.orvenco.vantle.tarrow"}, // same place, unclean path
            {13, dir.path() + "/elsewhere/VANTLE Tarrow.app", "org.orvenco.vantle.tarrow"},
            {14, sibling, "org.other.app"},
            {15, QString(), "org.orvenco.vantle.tarrow"},
        };
        migration.resources = resources;
        migration.home = home;
        migration.running = running;
        // Records the path and really deletes the folder inside the temporary directory. An empty
        // trashed list therefore proves that this step was never reached.
        migration.moveToTrash = [this](const QString& path) {
            trashed << path;
            return QDir(path).removeRecursively();
        };
    }

    void script(const QByteArray& body) { ASSERT_TRUE(writeFile(resources + "/migrate.py", body)); }

    QTemporaryDir dir;
    QString resources, home, sibling;
    std::shared_ptr<FakeRunning> running;
    SiblingMigration migration;
    QStringList trashed;
};

} // namespace

TEST_F(MigrationTest, CleanExitTrashesTheSiblingAndOnlyItsCopyIsAskedToQuit)
{
    script("import sys\nsys.exit(0)\n");
    EXPECT_EQ(migration.run(), Outcome::trashed);
    EXPECT_EQ(running->asked, (QList<qint64>{11, 12}));
    EXPECT_EQ(trashed, QStringList{sibling});
    QFile args(resources + "/python/bin/args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // With -I, Python runs isolated: it ignores its environment variables and the user's own
    // packages, so neither can change what the migration script does.
    EXPECT_EQ(args.readAll().trimmed(), "-I " + (resources + "/migrate.py").toUtf8());
}

TEST_F(MigrationTest, FailuresKeepTheSibling)
{
    struct Case {
        const char* name;
        QByteArray body;
        Outcome expected;
    };
    // A script killed by a signal never returns an exit code of its own, yet it has to count as a
    // failure just like exit 1.
    const Case cases[] = {
        {"exit 1", "import sys\nsys.exit(1)\n", Outcome::failed},
        {"killed by a signal", "import os, signal\nos.kill(os.getpid(), signal.SIGKILL)\n", Outcome::failed},
    };
    for (const Case& c : cases) {
        script(c.body);
        EXPECT_EQ(migration.run(), c.expected) << c.name;
        EXPECT_TRUE(trashed.isEmpty()) << c.name;
        EXPECT_TRUE(QFileInfo::exists(sibling)) << c.name;
    }
}

TEST_F(MigrationTest, AStuckScriptIsEndedAtItsLimit)
{
    script("import time\ntime.sleep(30)\n");
    // The script would sleep for 30 s, so a result within 5 s shows that the limit ended it, with
    // ample room for a slow machine.
    migration.scriptLimit = std::chrono::milliseconds(300);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(migration.run(), Outcome::timedOut);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(trashed.isEmpty());
}

TEST_F(MigrationTest, MissingPiecesEndTheMigrationQuietly)
{
    // No script: the sibling is still asked to quit, nothing else happens.
    EXPECT_EQ(migration.run(), Outcome::noScript);
    EXPECT_EQ(running->asked, (QList<qint64>{11, 12}));

    // A runtime that cannot start.
    script("import sys\nsys.exit(0)\n");
    // The script is in place again, so the missing interpreter is the only thing that can stop the
    // run.
    QFile::remove(resources + "/python/bin/python3.12");
    EXPECT_EQ(migration.run(), Outcome::failedToStart);
    EXPECT_TRUE(trashed.isEmpty());

    // The folder itself is missing now, which is told apart from a folder without the script.
    migration.resources = dir.path() + "/missing";
    EXPECT_EQ(migration.run(), Outcome::noResources);
}

TEST_F(MigrationTest, ABundleWithAnotherIdentityIsNotTrashed)
{
    // Replaces the Info.plist from SetUp. The script still succeeds, so the identifier on disk is
    // what decides against the trash.
    ASSERT_TRUE(writeFile(sibling + "/Contents/Info.plist", plist("org.someone.else")));
    script("import sys\nsys.exit(0)\n");
    EXPECT_EQ(migration.run(), Outcome::kept);
    EXPECT_TRUE(trashed.isEmpty());
    // The running copy is checked by its own reported identity, not the file's.
    EXPECT_EQ(running->asked, (QList<qint64>{11, 12}));
}

TEST_F(MigrationTest, TheSiblingIsWaitedForAndLeftAloneWhenItDoesNotQuit)
{
    // Process 11 is asked to quit but keeps being reported as running until the 200 ms of quitWait
    // have passed.
    running->stubborn = {11};
    migration.quitWait = std::chrono::milliseconds(200);
    // The script leaves a file named "ran" next to itself; its absence below proves that the
    // script was not started while the sibling was still open.
    script("import pathlib, sys\npathlib.Path(sys.argv[0]).with_name('ran').write_text('x')\n");
    EXPECT_EQ(migration.run(), Outcome::siblingBusy);
    EXPECT_FALSE(QFileInfo::exists(resources + "/ran"));
    EXPECT_TRUE(trashed.isEmpty());
}

TEST_F(MigrationTest, BundleIdentityDecidesTheCompanion)
{
    const QString falve = dir.path() + "/VANTLE Falve.app";
    struct Case {
        QByteArray plist;
        bool companion;
    };
    // Two identifiers are accepted, and the comparison is case-sensitive: app.vantle.falve is
    // refused. A file that cannot be parsed gives no companion instead of an error.
    const Case cases[] = {
        {plist("app.vantle.Falve"), true},
        {plist("app.vantle.VantleFalve"), true},
        {plist("app.vantle.falve"), false},
        {plist("app.vantle.Vantle"), false},
        // The identifier must be the top-level one, not a nested value.
        {R"(<plist><dict><key>X</key><dict><key>CFBundleIdentifier</key><string>app.vantle.Falve</string></dict>)"
         R"(</dict></plist>)", false},
        {"not xml at all", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFile(falve + "/Contents/Info.plist", c.plist));
        EXPECT_EQ(BrindelBundle::companion(falve).has_value(), c.companion) << c.plist.constData();
    }
    EXPECT_FALSE(BrindelBundle::companion(dir.path() + "/missing.app"));
    // The bundle is found from the path alone, as neither X.app nor the program exists on disk. A
    // program outside a bundle gives an empty path.
    EXPECT_EQ(BrindelBundle::bundleOfExecutable(dir.path() + "/X.app/Contents/MacOS/x"), dir.path() + "/X.app");
    EXPECT_TRUE(BrindelBundle::bundleOfExecutable(dir.path() + "/bin/x").isEmpty());
}
