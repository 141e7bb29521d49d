// Quitting a program that runs children: whether by a signal or by its own
// quit, every child group ends (SIGTERM, then SIGKILL), within a second in
// all, and every private directory is gone before the program has exited; a
// program killed outright takes its children with it, and its private
// directories are removed by the next start (those of running programs
// stay); a daemon left by a finished script is found and ended.

#include "platform/ChildProcess.h"
#include "support/Processes.h"
#include "support/TestTime.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using vantle::test::processRuns;
using vantle::test::scaledMs;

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
        // Our own speed: stretched where the build runs our code slower.
        EXPECT_LE(took, scaledMs(1000));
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
    // Its private folders stay behind, to be removed at the next start:
    // only those whose owner is gone, only real owner-only folders of ours.
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    });
    qputenv("TMPDIR", QFile::encodeName(base.path()));

    Helper helper, live;
    ASSERT_TRUE(helper.start());
    ASSERT_TRUE(live.start());
    const Started& s = helper.started;
    ::kill(pid_t(helper.process.processId()), SIGKILL);
    ASSERT_TRUE(helper.process.waitForFinished(5000));
    EXPECT_WAIT_TRUE(!processRuns(s.asyncChild), 2000) << "pid " << s.asyncChild;
    EXPECT_WAIT_TRUE(!processRuns(s.blockingChild), 2000) << "pid " << s.blockingChild;
    for (const QString& dir : {s.asyncDir, s.blockingDir, live.started.asyncDir, live.started.blockingDir})
        ASSERT_TRUE(dir.startsWith(base.path() + "/vantle-quit-") && QFileInfo(dir).isDir()) << dir.toStdString();

    // The owner record of the killed program, and one of this process.
    const QString recordName = QString::fromLatin1(vantle::PrivateTempDir::ownerRecordName);
    QFile deadRecord(s.asyncDir + '/' + recordName);
    ASSERT_TRUE(deadRecord.open(QIODevice::ReadOnly));
    const QByteArray dead = deadRecord.readAll();
    std::optional<vantle::PrivateTempDir> own = vantle::PrivateTempDir::create(QStringLiteral("vantle-quit-own-"));
    ASSERT_TRUE(own);
    QFile ownRecord(own->filePath(recordName));
    ASSERT_TRUE(ownRecord.open(QIODevice::ReadOnly));
    QList<QByteArray> reused = ownRecord.readAll().trimmed().split(' ');
    ASSERT_EQ(reused.size(), 3);
    reused[1] = QByteArray::number(reused[1].toLongLong() - 1); // this pid, an earlier process

    auto folder = [&](const QString& name, const QByteArray& record, QFile::Permissions mode) {
        const QString path = base.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        if (!record.isNull()) {
            QFile file(path + '/' + recordName);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(record);
        }
        EXPECT_TRUE(QFile::setPermissions(path, mode));
        return path;
    };
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString pidReused = folder("vantle-quit-reused", reused.join(' ') + '\n', ownerOnly);
    const QString open = folder("vantle-quit-open", dead, ownerOnly | QFile::ReadGroup | QFile::ExeGroup);
    const QString unrecorded = folder("vantle-quit-unrecorded", {}, ownerOnly);
    const QString halfWritten = folder("vantle-quit-half", dead.left(dead.size() - 1), ownerOnly);
    QTemporaryDir outside;
    const QString target = outside.filePath("target");
    ASSERT_TRUE(QDir().mkpath(target));
    QFile targetRecord(target + '/' + recordName);
    ASSERT_TRUE(targetRecord.open(QIODevice::WriteOnly));
    targetRecord.write(dead);
    targetRecord.close();
    ASSERT_TRUE(QFile::setPermissions(target, ownerOnly));
    const QString link = base.filePath("vantle-quit-link");
    ASSERT_TRUE(QFile::link(target, link));
    const QString otherPrefix = folder("other-quit", dead, ownerOnly);

    EXPECT_EQ(vantle::PrivateTempDir::removeAbandoned(QStringLiteral("vantle-quit-")), 3);
    for (const QString& gone : {s.asyncDir, s.blockingDir, pidReused})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    for (const QString& kept : {live.started.asyncDir, live.started.blockingDir, own->path(), open, unrecorded,
                                halfWritten, target, otherPrefix})
        EXPECT_TRUE(QFileInfo(kept).isDir()) << kept.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target + '/' + recordName));
}
