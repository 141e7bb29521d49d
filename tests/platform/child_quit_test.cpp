// Quitting a program that runs children: whether by a signal or by its own
// quit, every child group ends (SIGTERM, then SIGKILL), within a second in
// all, and every private directory is gone before the program has exited; a
// program killed outright takes its children with it; a daemon left by a
// finished script is found and ended.

#include "support/Processes.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using vantle::test::processRuns;

namespace {

struct Started {
    qint64 daemon = 0;
    qint64 asyncChild = 0, asyncGrandchild = 0, blockingChild = 0, blockingGrandchild = 0;
    QString asyncDir, blockingDir;
    QList<qint64> all() const { return {daemon, asyncChild, asyncGrandchild, blockingChild, blockingGrandchild}; }
};

struct Helper {
    QTemporaryDir report;
    QProcess process;
    Started started;

    bool start(const QStringList& extra = {})
    {
        process.start(QStringLiteral(CHILD_QUIT_HELPER), QStringList{report.path()} + extra);
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        while (timer.elapsed() < 10000 && !out.contains("ready\n")) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.value(0) == "daemon")
                started.daemon = f.value(1).toLongLong();
            if (f.value(0) == "async") {
                started.asyncGrandchild = f.value(1).toLongLong();
                started.asyncChild = f.value(2).toLongLong();
                started.asyncDir = QString::fromLocal8Bit(f.value(3));
            }
            if (f.value(0) == "blocking") {
                started.blockingGrandchild = f.value(1).toLongLong();
                started.blockingChild = f.value(2).toLongLong();
                started.blockingDir = QString::fromLocal8Bit(f.value(3));
            }
        }
        return out.contains("ready\n");
    }
    ~Helper()
    {
        // Whatever a failed test left running.
        for (qint64 pid : started.all()) {
            if (pid > 0) {
                ::kill(-pid_t(pid), SIGKILL);
                ::kill(pid_t(pid), SIGKILL);
            }
        }
        process.kill();
        process.waitForFinished(2000);
        // A program killed outright leaves its directories behind.
        for (const QString& directory : {started.asyncDir, started.blockingDir}) {
            if (directory.startsWith(QDir::tempPath() + QStringLiteral("/vantle-quit-")))
                QDir(directory).removeRecursively();
        }
    }
};

} // namespace

TEST(ChildQuit, EveryWayOfQuittingEndsEveryChildAndRemovesEveryDirectory)
{
    struct Case {
        const char* name;
        int signal; // 0: the program's own quit (menu, key)
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}, Case{"SIGHUP", SIGHUP}, Case{"quit", 0}}) {
        SCOPED_TRACE(c.name);
        Helper helper;
        ASSERT_TRUE(helper.start(c.signal ? QStringList{} : QStringList{QStringLiteral("300")}));
        const Started& s = helper.started;
        for (qint64 pid : s.all())
            ASSERT_GT(pid, 0);
        // The finished script's daemon was ended when that run was over.
        EXPECT_WAIT_TRUE(!processRuns(s.daemon), 2000) << "daemon " << s.daemon;
        EXPECT_TRUE(QFileInfo(s.asyncDir).isDir());
        EXPECT_TRUE(QFileInfo(s.blockingDir).isDir());

        QElapsedTimer timer;
        timer.start();
        if (c.signal)
            ::kill(pid_t(helper.process.processId()), c.signal);
        ASSERT_TRUE(helper.process.waitForFinished(5000));
        const QByteArray out = helper.process.readAllStandardOutput();
        const qsizetype exited = out.indexOf("exited ");
        ASSERT_GE(exited, 0) << out.constData();
        // From the signal, or from the program's own quit.
        const qint64 took = c.signal ? timer.elapsed() : out.mid(exited + 7).trimmed().toLongLong();
        EXPECT_GE(took, 0);
        EXPECT_LE(took, 1000);
        EXPECT_EQ(helper.process.exitStatus(), QProcess::NormalExit);
        // Gone before the program was: killed, perhaps not yet reaped by init.
        EXPECT_FALSE(QFileInfo::exists(s.asyncDir)) << s.asyncDir.toStdString();
        EXPECT_FALSE(QFileInfo::exists(s.blockingDir)) << s.blockingDir.toStdString();
        for (qint64 pid : s.all())
            EXPECT_WAIT_TRUE(!processRuns(pid), 500) << "pid " << pid;
    }
}

TEST(ChildQuit, AProgramKilledOutrightTakesItsChildrenAlong)
{
    Helper helper;
    ASSERT_TRUE(helper.start());
    const Started& s = helper.started;
    ::kill(pid_t(helper.process.processId()), SIGKILL);
    ASSERT_TRUE(helper.process.waitForFinished(5000));
    EXPECT_WAIT_TRUE(!processRuns(s.asyncChild), 2000) << "pid " << s.asyncChild;
    EXPECT_WAIT_TRUE(!processRuns(s.blockingChild), 2000) << "pid " << s.blockingChild;
}
