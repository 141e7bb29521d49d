// The delegate's inbox refresh over scripts that misbehave: one that leaves a
// daemon in a session of its own at every run, and one that never answers,
// ignores SIGTERM, keeps a child and writes into its directory; beside them a
// model run through the bridge script that left a daemon and still runs.
// What the palette does at quitting (as its quit handler does) must end all
// of it within a second, with the page's worker released at once.
#include "palette/app/AppDelegate.h"
#include "palette/pages/InboxPage.h"
#include "palette/routes/BridgeScript.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/testing/MemoryAccessibility.h"
#include "platform/StatusItem.h"
#include "support/Processes.h"
#include "support/Wait.h"
#include "tests/palette/routes/model_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace vantle;
using namespace vantle::palette;
using vantle::test::processRuns;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const char* const kScript = R"(import json, os, signal, sys, time
here = os.path.dirname(sys.argv[0])
mode = open(os.path.join(here, "mode")).read().strip()
with open(os.path.join(here, "runs"), "a") as runs:
    runs.write("x")
if mode == "daemon":
    r, w = os.pipe()
    if os.fork() == 0:
        os.setsid()
        with open(os.path.join(here, "daemons"), "a") as daemons:
            daemons.write("%d\n" % os.getpid())
        os.write(w, b"x")
        time.sleep(1000)
        os._exit(0)
    os.read(r, 1)
    print(json.dumps({"requests": []}))
    sys.exit(0)
signal.signal(signal.SIGTERM, signal.SIG_IGN)
child = os.fork()
if child == 0:
    time.sleep(1000)
    os._exit(0)
with open(os.path.join(here, "stuck.tmp"), "w") as stuck:
    stuck.write("%d %d %s" % (os.getpid(), child, os.getcwd()))
os.rename(os.path.join(here, "stuck.tmp"), os.path.join(here, "stuck"))
while True:
    try:
        with open("work.txt", "a") as work:
            work.write("x")
    except OSError:
        pass
    time.sleep(0.02)
)";

} // namespace

TEST(InboxQuit, AScriptLeavesNothingBehindAndNeverHoldsUpQuitting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8()));
    ASSERT_TRUE(adoptOrphans()); // as the palette's main does
    auto write = [&](const QString& name, const QByteArray& data) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    write(QStringLiteral("vantle_inbox.py"), kScript);
    write(QStringLiteral("mode"), "daemon");

    MemoryAccessibility ax(Clock::system());
    AppDelegate::Parts parts;
    parts.bundlePath = dir.path() + "/dev";
    parts.resourceDirectory = dir.path();
    parts.companionBundle = dir.path() + "/none";
    parts.makeStatusItem = [] { return std::make_unique<ScriptedStatusItem>(); };
    parts.accessibility = &ax;
    parts.inboxRuntimes = {QStringLiteral("/usr/bin/python3")};
    parts.inboxInterval = std::chrono::milliseconds(50);
    auto delegate = std::make_unique<AppDelegate>(parts);
    delegate->applicationDidFinishLaunching();

    // Several refreshes, each leaving a daemon: each is ended once its run
    // is over, none adds up.
    ASSERT_WAIT_TRUE(readFile(dir.filePath("daemons")).count('\n') >= 4, 15000);
    write(QStringLiteral("mode"), "stuck");
    const QList<QByteArray> daemons = readFile(dir.filePath("daemons")).trimmed().split('\n');
    for (const QByteArray& pid : daemons)
        EXPECT_WAIT_TRUE(!processRuns(pid.toLongLong()), 2000) << "daemon " << pid.constData();

    // A run that never answers.
    ASSERT_WAIT_TRUE(QFileInfo::exists(dir.filePath("stuck")), 15000);
    const QList<QByteArray> stuck = readFile(dir.filePath("stuck")).split(' ');
    ASSERT_EQ(stuck.size(), 3);
    const qint64 script = stuck.at(0).toLongLong(), child = stuck.at(1).toLongLong();
    const QString workDir = QString::fromLocal8Bit(stuck.at(2));
    ASSERT_TRUE(processRuns(script));
    ASSERT_TRUE(QFileInfo(workDir).isDir());

    // A model run that left a daemon in a session of its own and goes on.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bridge"))));
    write(QStringLiteral("bridge/widget_bridge.py"), vantle::test::bridgeFixture);
    BridgeScript bridge(dir.filePath(QStringLiteral("bridge")));
    bridge.runtimes = {QStringLiteral("/usr/bin/python3")};
    ASSERT_TRUE(bridge.start({QStringLiteral("ask"), QStringLiteral("claude")}, QStringLiteral("DAEMON-STAY"),
                             [](const BridgeScript::End&) {}));
    ASSERT_WAIT_TRUE(!readFile(dir.filePath("bridge/daemon")).isEmpty(), 10000);
    const qint64 bridgeDaemon = readFile(dir.filePath("bridge/daemon")).trimmed().toLongLong();
    ASSERT_TRUE(processRuns(bridgeDaemon));

    QElapsedTimer clock;
    clock.start();
    endChildProcesses(); // the palette's quit handler
    delegate.reset();
    EXPECT_LE(clock.elapsed(), 1000);
    EXPECT_FALSE(QFileInfo::exists(workDir)) << workDir.toStdString();
    EXPECT_WAIT_TRUE(!processRuns(script), 500);
    EXPECT_WAIT_TRUE(!processRuns(child), 500);
    EXPECT_WAIT_TRUE(!processRuns(bridgeDaemon), 500) << "the bridge's daemon outlived quitting";
    // Whatever a failed check left running.
    for (qint64 pid : {script, child, bridgeDaemon})
        ::kill(pid_t(pid), SIGKILL);
    for (const QByteArray& pid : daemons)
        ::kill(pid_t(pid.toLongLong()), SIGKILL);
    qunsetenv("XDG_CONFIG_HOME");
}
