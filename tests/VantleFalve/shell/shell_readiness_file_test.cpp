// The hot-key readiness file: exact bytes, modes, refusals, removal by pid,
// and the 15 s rewrite driven by a manual clock.
#include "VantleFalve/shell/ReadinessFile.h"

#include "platform/Clock.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantle;
using R = HotKeyManager::Report;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// lstat looks at the path itself, not at what a link points to. 0 stands for failure and matches
// none of the modes expected below; the mask drops the file type and keeps the permission bits.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Hidden is needed because the temporary names begin with a dot, and a leftover would go unseen
// without it. System also lists broken links.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The report is an overall status plus {id, status} pairs. 4242 is a made-up pid for checks on the
// text; tests that call start() pass ::getpid() instead, as removal goes by the pid in the file.
ReadinessFile::Content content(R report, qint64 pid = 4242)
{
    return {QStringLiteral("/opt/Vantle.app/Contents/Helpers/VANTLE Falve.app"), pid, QStringLiteral("source"),
            std::move(report)};
}

const QDateTime kTime(QDate(2025, 6, 1), QTime(8, 15, 30), Qt::UTC);

} // namespace

// The whole text is compared, so the alphabetical key order, the escaped slashes and the lack of a
// final newline are part of the format. Id 1 is written as Super+Alt+J and id 2 as Ctrl+Alt+J;
// status 0 becomes registered true with a null error.
TEST(ReadinessFile, SerialisedBytes)
{
    EXPECT_EQ(ReadinessFile::serialize(content(R{0, {{1, 0}, {2, 0}}}), kTime),
              QByteArray(R"({"bundle_path":"\/opt\/Vantle.app\/Contents\/Helpers\/VANTLE Falve.app","pid":4242,)"
                         R"("revision":"source","schema_version":2,"shortcuts":[)"
                         R"({"error":null,"label":"Super+Alt+J","registered":true},)"
                         R"({"error":null,"label":"Ctrl+Alt+J","registered":true}],)"
                         R"("updated_at":"2025-06-01T08:15:30Z"})"));

    // A failed overall status with no pairs still yields both shortcuts, each unregistered and
    // carrying the overall error -9868.
    const QByteArray failed = ReadinessFile::serialize(content(R{-9868, {}}), kTime);
    EXPECT_TRUE(failed.contains(R"({"error":-9868,"label":"Super+Alt+J","registered":false})")) << failed.constData();
    EXPECT_TRUE(failed.contains(R"({"error":-9868,"label":"Ctrl+Alt+J","registered":false})"));

    const QByteArray taken = ReadinessFile::serialize(content(R{0, {{1, 10}, {2, 0}}}), kTime);
    EXPECT_TRUE(taken.contains(R"({"error":10,"label":"Super+Alt+J","registered":false})"));
    EXPECT_TRUE(taken.contains(R"({"error":null,"label":"Ctrl+Alt+J","registered":true})"));
}

TEST(ReadinessFile, Location)
{
    QProcessEnvironment env;
    EXPECT_EQ(ReadinessFile::location(env, QStringLiteral("/home/u")),
              QStringLiteral("/home/u/.local/share/vantle/hotkey-status.json"));
    // The value is used as given: the trailing space stays in the directory name, and a relative
    // path is not resolved here. In the next case a trailing slash is not doubled.
    env.insert(QStringLiteral("VANTLE_RUNTIME_DIR"), QStringLiteral("rel/run "));
    EXPECT_EQ(ReadinessFile::location(env, QStringLiteral("/home/u")), QStringLiteral("rel/run /hotkey-status.json"));
    env.insert(QStringLiteral("VANTLE_RUNTIME_DIR"), QStringLiteral("/srv/run/"));
    EXPECT_EQ(ReadinessFile::location(env, QStringLiteral("/home/u")), QStringLiteral("/srv/run/hotkey-status.json"));
}

TEST(ReadinessFile, WritesAtomicallyWithOwnerOnlyModes)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path() + QStringLiteral("/a/b");
    const QString file = dir + QStringLiteral("/hotkey-status.json");
    // A temporary file left by an earlier crash is no obstacle.
    const mode_t old = ::umask(0);
    // With the umask at 0, the modes checked below come from write() itself: 0700 for both
    // directories it creates, 0600 for the file. A stricter umask could hide modes that are too
    // wide.
    ASSERT_EQ(ReadinessFile::write(file, "first").outcome, ReadinessFile::Outcome::Written);
    ::umask(old);
    EXPECT_EQ(modeOf(tmp.path() + QStringLiteral("/a")), mode_t(0700));
    EXPECT_EQ(modeOf(dir), mode_t(0700));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    QFile stale(dir + QStringLiteral("/.hotkey-status-00000000-0000-0000-0000-000000000000.tmp"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    ASSERT_EQ(ReadinessFile::write(file, "second").outcome, ReadinessFile::Outcome::Written);
    EXPECT_EQ(readAll(file), QByteArray("second"));
    // Two names exactly: the old temporary file, which write() leaves alone, and the target. A
    // third would be this write's own temporary file, not moved into place.
    EXPECT_EQ(entries(dir), (QStringList{QStringLiteral(".hotkey-status-00000000-0000-0000-0000-000000000000.tmp"),
                                         QStringLiteral("hotkey-status.json")}));

    // An existing directory keeps its permissions.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    ASSERT_EQ(ReadinessFile::write(file, "third").outcome, ReadinessFile::Outcome::Written);
    EXPECT_EQ(modeOf(dir), mode_t(0755));
}

TEST(ReadinessFile, RelativeRuntimeDirectoryIsTakenAgainstCurrentDirectory)
{
    QTemporaryDir tmp;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    QProcessEnvironment env;
    env.insert(QStringLiteral("VANTLE_RUNTIME_DIR"), QStringLiteral("run/here"));
    // The result is taken while the temporary directory is current, and the old one is set again
    // before the checks, since the current directory belongs to the whole process. The home path
    // is a dummy, as the variable takes its place.
    const auto result = ReadinessFile::write(ReadinessFile::location(env, QStringLiteral("/nonexistent")), "x");
    QDir::setCurrent(before);
    EXPECT_EQ(result.outcome, ReadinessFile::Outcome::Written);
    EXPECT_EQ(readAll(tmp.path() + QStringLiteral("/run/here/hotkey-status.json")), QByteArray("x"));
}

TEST(ReadinessFile, RefusesLinksAndForeignDirectories)
{
    QTemporaryDir tmp;
    const QString real = tmp.path() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real));

    // The runtime directory is a link to a real directory: nothing written.
    const QString linkDir = tmp.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(real, linkDir));
    // Refused is the outcome for a link in the way, Failed for the other obstacles in this test;
    // the two must stay distinct.
    EXPECT_EQ(ReadinessFile::write(linkDir + QStringLiteral("/hotkey-status.json"), "x").outcome,
              ReadinessFile::Outcome::Refused);
    EXPECT_TRUE(entries(real).isEmpty());

    // The file is a link: neither followed nor replaced.
    const QString target = tmp.path() + QStringLiteral("/target");
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("keep");
    t.close();
    ASSERT_TRUE(QFile::link(target, real + QStringLiteral("/hotkey-status.json")));
    EXPECT_EQ(ReadinessFile::write(real + QStringLiteral("/hotkey-status.json"), "x").outcome,
              ReadinessFile::Outcome::Refused);
    EXPECT_EQ(readAll(target), QByteArray("keep"));
    EXPECT_EQ(entries(real), QStringList{QStringLiteral("hotkey-status.json")});

    // The runtime path is a regular file.
    EXPECT_EQ(ReadinessFile::write(target + QStringLiteral("/hotkey-status.json"), "x").outcome,
              ReadinessFile::Outcome::Failed);

    // A directory of another user.
    QString foreign = QStringLiteral("/usr");
    // /usr belongs to root, which makes it foreign to an ordinary user but not to root. As root,
    // the test makes a directory and gives it to uid 65534, a chown that needs that privilege
    // anyway.
    if (::geteuid() == 0) {
        foreign = tmp.path() + QStringLiteral("/foreign");
        ASSERT_TRUE(QDir().mkpath(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }
    const auto result = ReadinessFile::write(foreign + QStringLiteral("/hotkey-status.json"), "x");
    EXPECT_EQ(result.outcome, ReadinessFile::Outcome::Failed);
    EXPECT_TRUE(result.error.contains(QStringLiteral("not owned"))) << result.error.toStdString();
    EXPECT_FALSE(QFile::exists(foreign + QStringLiteral("/hotkey-status.json")));
}

TEST(ReadinessFile, RemovedOnlyWhenItCarriesOurPid)
{
    QTemporaryDir tmp;
    const QString file = tmp.path() + QStringLiteral("/hotkey-status.json");
    struct Case {
        QByteArray body;
        bool removed;
    };
    // The pid must be a JSON number inside an object: the string "4242", a bare array and text
    // that does not parse leave the file in place, as does an object with no pid.
    const Case cases[] = {
        {R"({"pid":4242,"schema_version":2})", true},
        {R"({"pid":4243})", false},
        {R"({"pid":"4242"})", false},
        {R"({"schema_version":2})", false},
        {R"([4242])", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        // Written anew each round, because the first row removes the file and the others leave
        // theirs behind.
        ASSERT_EQ(ReadinessFile::write(file, c.body).outcome, ReadinessFile::Outcome::Written);
        EXPECT_EQ(ReadinessFile::removeIfOwned(file, 4242), c.removed) << c.body.constData();
        EXPECT_EQ(QFile::exists(file), !c.removed) << c.body.constData();
    }
    // A link to a file with our pid stays, and so does its target.
    const QString target = tmp.path() + QStringLiteral("/elsewhere.json");
    ASSERT_EQ(ReadinessFile::write(target, R"({"pid":4242})").outcome, ReadinessFile::Outcome::Written);
    QFile::remove(file);
    ASSERT_TRUE(QFile::link(target, file));
    EXPECT_FALSE(ReadinessFile::removeIfOwned(file, 4242));
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
}

TEST(ReadinessFile, RewrittenEveryFifteenSecondsFromTheSameReport)
{
    QTemporaryDir tmp;
    const QString file = tmp.path() + QStringLiteral("/run/hotkey-status.json");
    // Declared before the object that is built on it, so the clock is destroyed after it.
    ManualClock clock(kTime);
    ReadinessFile readiness(clock);
    readiness.start(content(R{0, {{1, 10}, {2, 0}}}, ::getpid()), [&] { return file; });
    EXPECT_TRUE(readAll(file).contains(R"("updated_at":"2025-06-01T08:15:30Z")"));

    // The edge of the period: at 14999 ms the first stamp still stands, and 1 ms more makes 15 s,
    // so 08:15:30 becomes 08:15:45. The report is given to start() once, so error 10 must come
    // back unchanged.
    clock.advance(std::chrono::milliseconds(14999));
    EXPECT_TRUE(readAll(file).contains(R"("updated_at":"2025-06-01T08:15:30Z")"));
    clock.advance(std::chrono::milliseconds(1));
    const QByteArray second = readAll(file);
    EXPECT_TRUE(second.contains(R"("updated_at":"2025-06-01T08:15:45Z")")) << second.constData();
    EXPECT_TRUE(second.contains(R"({"error":10,"label":"Super+Alt+J","registered":false})"));
    clock.advance(std::chrono::seconds(15));
    EXPECT_TRUE(readAll(file).contains(R"("updated_at":"2025-06-01T08:16:00Z")"));

    // Another copy of the app took the file over: our exit leaves it.
    const QByteArray foreign = R"({"pid":1})";
    ASSERT_EQ(ReadinessFile::write(file, foreign).outcome, ReadinessFile::Outcome::Written);
    readiness.remove();
    EXPECT_FALSE(readiness.isRunning());
    EXPECT_EQ(readAll(file), foreign);
    // Two periods pass. A rewrite still running after remove() would put our pid over the other
    // copy's file.
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(readAll(file), foreign);

    // Starting again works after remove() and takes the file back, so this time the pid matches
    // and the file goes.
    readiness.start(content(R{0, {{1, 0}, {2, 0}}}, ::getpid()), [&] { return file; });
    readiness.remove();
    EXPECT_FALSE(QFile::exists(file));
}

TEST(ReadinessFile, StartRemovesOnlyOurStaleTemporaryFiles)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Content first, time last: data flushed by close() would set a fresh modification time over
    // the one wanted. Opening with ReadWrite keeps the content, and setFileTime needs an open
    // file.
    auto make = [&](const QString& name, qint64 ageSeconds) {
        const QString path = dir + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{");
        f.close();
        // Ages count back from the system clock, not from the ManualClock below, which stands at
        // kTime.
        const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    const QString killed = QStringLiteral(".hotkey-status-0F8E3C52-6B1A-4D2E-9C77-2E5B1A9D0C11.tmp");
    const QString killedToo = QStringLiteral(".hotkey-status-AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE.tmp");
    const QString writing = QStringLiteral(".hotkey-status-11111111-2222-3333-4444-555555555555.tmp");
    make(killed, 3600);
    // 61 s is old enough to be removed and 0 s is not, though all three names have the right form.
    // Age tells a dead copy's leftover from a write in progress.
    make(killedToo, 61);
    make(writing, 0);                                                       // another copy's write in progress
    make(QStringLiteral(".hotkey-status-notauuid.tmp"), 3600);              // not a name we make
    make(QStringLiteral(".hotkey-status-0f8e3c52-6b1a-4d2e-9c77-2e5b1a9d0c11.tmp"), 3600); // we write upper case
    make(QStringLiteral("notes.tmp"), 3600);
    // A link with our name is not ours either, nor is what it points to.
    make(QStringLiteral("target"), 3600);
    const QString link = QStringLiteral(".hotkey-status-99999999-2222-3333-4444-555555555555.tmp");
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/target"), dir + QLatin1Char('/') + link));

    ManualClock clock(kTime);
    ReadinessFile readiness(clock);
    readiness.start(content(R{0, {{1, 0}, {2, 0}}}, ::getpid()), [&] { return dir + QStringLiteral("/hotkey-status.json"); });
    QStringList left = entries(dir);
    left.sort();
    // killed and killedToo are absent because start() removes them; hotkey-status.json is new,
    // from the write that start() makes.
    QStringList expected{writing,
                         QStringLiteral(".hotkey-status-0f8e3c52-6b1a-4d2e-9c77-2e5b1a9d0c11.tmp"),
                         QStringLiteral(".hotkey-status-notauuid.tmp"),
                         link,
                         QStringLiteral("hotkey-status.json"),
                         QStringLiteral("notes.tmp"),
                         QStringLiteral("target")};
    expected.sort();
    EXPECT_EQ(left, expected);
    readiness.remove();

    // A directory that is a link is not cleaned through.
    const QString real = tmp.path() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real));
    // The file gets a name and, below, an age that would have it removed from a plain directory,
    // so the link is the one reason for it to stay.
    QFile::rename(dir + QLatin1Char('/') + writing, real + QLatin1Char('/') + killed);
    {
        QFile f(real + QLatin1Char('/') + killed);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::link(real, tmp.path() + QStringLiteral("/linked")));
    EXPECT_EQ(ReadinessFile::removeStaleTemporaries(tmp.path() + QStringLiteral("/linked/hotkey-status.json")), 0);
    EXPECT_TRUE(QFile::exists(real + QLatin1Char('/') + killed));
}

TEST(ReadinessFile, AFailedWriteIsOneLogLine)
{
    QTemporaryDir tmp;
    // A regular file stands where the directory should be, which makes the write fail.
    QFile blocker(tmp.filePath(QStringLiteral("not-a-directory")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ManualClock clock(kTime);
    ReadinessFile readiness(clock);
    // Capture has to begin before start(), since the first write happens inside it.
    test::LogCapture log;
    readiness.start(content(R{0, {{1, 0}, {2, 0}}}, ::getpid()),
                    [&] { return blocker.fileName() + QStringLiteral("/hotkey-status.json"); });
    const QStringList lines = log.messages(QStringLiteral("vantle.readiness"));
    // ASSERT, because lines[0] is read next. The clock is not moved, so one attempt gives one
    // line.
    ASSERT_EQ(lines.size(), 1) << log.dump().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("VANTLE could not write hotkey readiness: "))) << lines[0].toStdString();
    readiness.stop();
}
