// Child processes against real programs: sh, cat, head and sleep.
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantle;
using namespace std::chrono_literals;
using Outcome = ProcessResult::Outcome;

namespace {

// Builds a spec that runs the script through sh -c. Arguments a test appends later become $0, $1
// and so on, which is why "fixture" is appended ahead of a path: it fills $0, and the script reads
// the path as $1.
ProcessSpec shell(const QString& script)
{
    ProcessSpec spec;
    spec.program = QStringLiteral("sh");
    spec.arguments = {QStringLiteral("-c"), script};
    return spec;
}

// No child of this process is left, not even a zombie.
void expectNoChildren()
{
    int status = 0;
    // With WNOHANG, waitpid() gives 0 while children run and a pid for a zombie. It fails with
    // ECHILD only when this process has no child at all, so the two checks together rule out both
    // kinds.
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    // Saved before the expectations run, since their own library calls may change errno.
    const int error = errno;
    EXPECT_EQ(pid, -1) << "a child (or zombie) is left: " << pid;
    EXPECT_EQ(error, ECHILD);
}

// True when no process of the group is alive any more. Killed members that
// were handed to init count as gone while they wait to be reaped.
bool groupHasLiveMembers(pid_t pgid)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        // Most names in /proc are not processes; toInt() clears isPid for a name such as "sys",
        // and the entry is skipped.
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process may end between the listing and this open; it then counts as gone.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid pgrp ...; comm may hold spaces and parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The cut after the last ')' makes the state field 0, the parent field 1 and the group
        // field 2: "42 (a b) S 7 40 ..." gives "S", "7", "40", so this process is in group 40. The
        // size check covers an empty read. One member that is neither a zombie (Z) nor dead (X)
        // settles the answer as true.
        if (fields.size() > 2 && fields[2].toLongLong() == pgid && fields[0] != "Z" && fields[0] != "X")
            return true;
    }
    return false;
}

// Polls for up to 3 s, because killed processes take a moment to disappear. A pgid of 0, which
// readPid() gives for a missing file, fails at once, so a test whose script never wrote its pid
// cannot pass by accident.
bool groupIsGone(pid_t pgid)
{
    return pgid > 0 && QTest::qWaitFor([pgid] { return !groupHasLiveMembers(pgid); }, 3000);
}

// Gives 0 when the file is missing, still empty or not a number. The shell creates the file before
// echo fills it, so callers poll for a value above 0 rather than for the file.
pid_t readPid(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<pid_t>(f.readAll().trimmed().toLongLong());
}

class ChildProcessTest : public ::testing::Test {
protected:
    // Runs after each TEST_F, so a test has to leave time for every worker to reap its child
    // before it returns; the short waits at the end of some tests are there for this.
    void TearDown() override { expectNoChildren(); }
};

} // namespace

TEST_F(ChildProcessTest, ReportsExitCodeSignalAndBothStreams)
{
    ProcessResult r = runProcess(shell(QStringLiteral("echo out; echo err >&2; exit 3")));
    EXPECT_EQ(r.outcome, Outcome::Exited);
    // Exited only says that the child ended by itself, whatever its code; success also needs an
    // exit code of 0.
    EXPECT_FALSE(r.exitedNormally() && r.exitCode == 0);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.standardOutput, "out\n");
    EXPECT_EQ(r.standardError, "err\n");
    EXPECT_FALSE(r.outputTruncated);
    EXPECT_TRUE(r.errorText.isEmpty());

    // $$ is the shell's own pid, so the child ends itself by a signal. That is reported as
    // Signalled with the signal's number, not as an exit code.
    r = runProcess(shell(QStringLiteral("kill -USR1 $$")));
    EXPECT_EQ(r.outcome, Outcome::Signalled);
    EXPECT_EQ(r.signal, SIGUSR1);
}

TEST_F(ChildProcessTest, ArgumentsAreNeverInterpretedByAShell)
{
    ProcessSpec spec;
    spec.program = QStringLiteral("printf");
    // printf repeats its format for each further argument, so every argument comes out followed by
    // '|'. The two bars in the expected output show that "a b" stayed one argument and that $(id)
    // was not run.
    spec.arguments = {QStringLiteral("%s|"), QStringLiteral("$(id) ; echo no"), QStringLiteral("a b")};
    const ProcessResult r = runProcess(spec);
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.standardOutput, "$(id) ; echo no|a b|");
}

TEST_F(ChildProcessTest, EnvironmentAndWorkingDirectoryApply)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ProcessSpec spec = shell(QStringLiteral("echo \"$FOO\"; pwd"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("FOO"), QStringLiteral("bar baz"));
    // The program is looked up on the PATH of the given environment, so that PATH has to be one
    // where sh can be found.
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    spec.environment = env;
    spec.workingDirectory = dir.path();
    const ProcessResult r = runProcess(spec);
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.errorText.toStdString();
    EXPECT_EQ(r.standardOutput, "bar baz\n" + QFileInfo(dir.path()).canonicalFilePath().toLocal8Bit() + "\n");
}

TEST_F(ChildProcessTest, OnlyTheStandardStreamsAreInherited)
{
    // A descriptor opened elsewhere without O_CLOEXEC must not reach the
    // child, where it could keep another pipe open.
    int leak[2];
    ASSERT_EQ(::pipe(leak), 0);
    const ProcessResult r = runProcess(shell(QStringLiteral("ls /proc/$$/fd")));
    ::close(leak[0]);
    ::close(leak[1]);
    // The comparison is with the whole listing, so any extra descriptor fails the test, not just
    // the two ends of this pipe.
    EXPECT_EQ(r.standardOutput, "0\n1\n2\n");
}

TEST_F(ChildProcessTest, FailuresToStartCarryTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notExecutable = dir.filePath(QStringLiteral("data.txt"));
    {
        // The script has a valid first line, so only the missing execute permission, which QFile
        // does not set on a new file, can stop it. The block closes the file before any case runs.
        QFile f(notExecutable);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho hi\n");
    }
    QProcessEnvironment noPath;
    noPath.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent-dir"));

    // Each case starts from an empty spec and fills in just what it needs. The expected texts are
    // the system's messages for ENOENT and EACCES, except for the empty program, which has a text
    // of its own.
    struct Case {
        const char* name;
        ProcessSpec spec;
        QString errorText;
    };
    std::vector<Case> cases;
    cases.push_back({"missing program", {}, QStringLiteral("No such file or directory")});
    cases.back().spec.program = QStringLiteral("vantle-no-such-program-xyz");
    cases.push_back({"missing absolute path", {}, QStringLiteral("No such file or directory")});
    cases.back().spec.program = dir.filePath(QStringLiteral("nothing"));
    cases.push_back({"not executable", {}, QStringLiteral("Permission denied")});
    cases.back().spec.program = notExecutable;
    cases.push_back({"PATH of the given environment", {}, QStringLiteral("No such file or directory")});
    // sh is normally found, so this fails only if the search uses the PATH in the spec and not the
    // one of the test program.
    cases.back().spec.program = QStringLiteral("sh");
    cases.back().spec.environment = noPath;
    cases.push_back({"missing working directory", {}, QStringLiteral("No such file or directory")});
    // The program exists, so the message comes from the directory. The text is the same as for a
    // missing program and does not tell the two apart.
    cases.back().spec.program = QStringLiteral("true");
    cases.back().spec.workingDirectory = dir.filePath(QStringLiteral("gone"));
    cases.push_back({"empty program", {}, QStringLiteral("No program given")});

    for (const Case& c : cases) {
        const ProcessResult r = runProcess(c.spec);
        EXPECT_EQ(r.outcome, Outcome::FailedToStart) << c.name;
        EXPECT_EQ(r.errorText, c.errorText) << c.name;
        EXPECT_FALSE(r.exitedNormally()) << c.name;
    }
}

TEST_F(ChildProcessTest, StandardInputIsDeliveredWhileOutputFlows)
{
    // More than a pipe buffer each way: the writer must not deadlock on a
    // child that is itself blocked writing its output.
    QByteArray input;
    // The numbers 0 to 199999 with their newlines make 1,288,890 bytes, far above the usual 64 KiB
    // of a Linux pipe. No line repeats, so a lost or reordered piece would show.
    for (int i = 0; i < 200000; ++i)
        input += QByteArray::number(i) + '\n';
    ProcessSpec spec;
    spec.program = QStringLiteral("cat");
    spec.standardInput = input;
    ProcessResult r = runProcess(spec);
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.standardOutput.size(), input.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both large arrays.
    EXPECT_TRUE(r.standardOutput == input);

    // Empty input is an immediate end of file; absent input is /dev/null.
    spec.standardInput = QByteArray();
    // cat ends only at end of file and the spec sets no deadline, so an input left open would keep
    // this call waiting.
    r = runProcess(spec);
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_TRUE(r.standardOutput.isEmpty());
    // Resetting the optional means no input was given, which is a different state from the empty
    // array above.
    spec.standardInput.reset();
    r = runProcess(spec);
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_TRUE(r.standardOutput.isEmpty());
}

TEST_F(ChildProcessTest, InputToAChildThatDoesNotReadDoesNotRaiseSigpipe)
{
    ProcessSpec spec = shell(QStringLiteral("exec 0<&-; echo done"));
    // 4 MiB does not fit in a pipe, so the writer is bound to meet the closed end. SIGPIPE would
    // by default end the whole test program; here the unread input does not even change the
    // outcome.
    spec.standardInput = QByteArray(4 * 1024 * 1024, 'x');
    const ProcessResult r = runProcess(spec);
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.standardOutput, "done\n");
}

TEST_F(ChildProcessTest, OutputFloodIsCappedAndTheChildRunsToTheEnd)
{
    ProcessSpec spec;
    spec.program = QStringLiteral("head");
    spec.arguments = {QStringLiteral("-c"), QStringLiteral("50000000"), QStringLiteral("/dev/zero")};
    // Of 50,000,000 bytes the first 1,000,000 are kept, and the rest must still be read and
    // dropped. If reading stopped, head would block on a full pipe until the deadline; if the pipe
    // were closed, it could not end with code 0.
    spec.outputCap = 1000000;
    spec.deadline = 20s;
    const ProcessResult r = runProcess(spec);
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.standardOutput.size(), 1000000);
    EXPECT_TRUE(r.outputTruncated);

    ProcessSpec errors = shell(QStringLiteral("head -c 100000 /dev/zero >&2; echo ok"));
    // The two caps work separately: 10 of 100,000 error bytes are kept, while standard output
    // stays whole and is not marked truncated.
    errors.errorCap = 10;
    const ProcessResult e = runProcess(errors);
    EXPECT_EQ(e.standardError.size(), 10);
    EXPECT_TRUE(e.errorTruncated);
    EXPECT_FALSE(e.outputTruncated);
    EXPECT_EQ(e.standardOutput, "ok\n");
}

TEST_F(ChildProcessTest, DeadlineKillsAGroupThatIgnoresSigterm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // The ignored SIGTERM is inherited by the background sleep too.
    ProcessSpec spec = shell(QStringLiteral("trap '' TERM; echo $$ > \"$1\"; sleep 30 & echo started; while :; do sleep 0.05; done"));
    spec.arguments << QStringLiteral("fixture") << pidFile;
    spec.deadline = 300ms;
    spec.killGrace = 200ms;
    QElapsedTimer timer;
    timer.start();
    const ProcessResult r = runProcess(spec);
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(r.outcome, Outcome::TimedOut);
    // The outcome keeps the reason, the deadline, while the signal tells what finally ended the
    // shell. Output written before the kill is kept.
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.standardOutput, "started\n");
    // SIGTERM is due at 300 ms and SIGKILL 200 ms later, so about 500 ms must pass; 480 leaves 20
    // ms for timer rounding.
    EXPECT_GE(elapsed, 480);
    EXPECT_LT(elapsed, 5000);
    // The shell leads its own process group, so the pid it wrote is also the group's id. Checking
    // the group covers the background sleep too.
    const pid_t pgid = readPid(pidFile);
    ASSERT_GT(pgid, 0);
    EXPECT_TRUE(groupIsGone(pgid));
}

TEST_F(ChildProcessTest, DeadlineEndsACooperativeChildWithSigterm)
{
    ProcessSpec spec;
    spec.program = QStringLiteral("sleep");
    spec.arguments = {QStringLiteral("30")};
    spec.deadline = 100ms;
    QElapsedTimer timer;
    timer.start();
    const ProcessResult r = runProcess(spec);
    EXPECT_EQ(r.outcome, Outcome::TimedOut);
    // SIGTERM was enough, so no SIGKILL followed. The outcome is TimedOut rather than Signalled,
    // although a signal ended the child.
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(ChildProcessTest, AGrandchildHoldingThePipesDoesNotKeepTheCallerWaiting)
{
    QElapsedTimer timer;
    timer.start();
    // The background sleep inherits standard output, so the pipe gives no end of file when the
    // shell exits. The run has to finish on the exit of the child itself.
    const ProcessResult r = runProcess(shell(QStringLiteral("sleep 30 & echo $!; echo hi")));
    const qint64 elapsed = timer.elapsed();
    EXPECT_LT(elapsed, 2000); // the grandchild sleeps 30 s
    EXPECT_EQ(r.outcome, Outcome::Exited);
    const QList<QByteArray> lines = r.standardOutput.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[1], "hi");
    const pid_t sleeper = static_cast<pid_t>(lines[0].toLongLong());
    // Guards the kill below: a pid of 0 would signal the test's own process group.
    ASSERT_GT(sleeper, 1);
    // A result of 0 shows that the sleep still existed, since the spec does not set
    // endGroupAtExit; the same call also cleans it up.
    EXPECT_EQ(::kill(sleeper, SIGKILL), 0) << "the grandchild is left alone by a normal exit";
}

TEST_F(ChildProcessTest, RunsConcurrentlyFromSeveralThreads)
{
    std::vector<QThread*> threads;
    // Sized before any thread starts, so the vector never reallocates and each thread writes its
    // own element without a lock.
    std::vector<ProcessResult> results(6);
    for (int i = 0; i < 6; ++i) {
        threads.push_back(QThread::create([i, &results] {
            // The pause makes the six runs overlap, so output that reached the wrong run would
            // show as a wrong number.
            ProcessSpec spec = shell(QStringLiteral("sleep 0.1; echo %1").arg(i));
            results[i] = runProcess(spec);
        }));
        threads.back()->start();
    }
    for (QThread* t : threads) {
        // Results are read only after every thread has been joined.
        ASSERT_TRUE(t->wait(10000));
        delete t;
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(results[i].standardOutput, QByteArray::number(i) + '\n');
}

TEST_F(ChildProcessTest, AsyncFormReportsOnTheOwnersThread)
{
    ChildProcess process;
    QThread* reportedOn = nullptr;
    QObject::connect(&process, &ChildProcess::finished, &process,
                     [&](const ProcessResult&) { reportedOn = QThread::currentThread(); });
    QSignalSpy spy(&process, &ChildProcess::finished);
    process.start(shell(QStringLiteral("echo async")));
    // True straight after start(), before the event loop has turned; the result arrives once
    // spy.wait() runs the loop.
    EXPECT_TRUE(process.isRunning());
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_FALSE(process.isRunning());
    const auto result = spy.at(0).at(0).value<ProcessResult>();
    EXPECT_EQ(result.outcome, Outcome::Exited);
    EXPECT_EQ(result.standardOutput, "async\n");
    EXPECT_EQ(reportedOn, QCoreApplication::instance()->thread());

    // A restart replaces the earlier run, which is not reported.
    spy.clear();
    process.start(shell(QStringLiteral("sleep 5; echo first")));
    process.start(shell(QStringLiteral("echo second")));
    ASSERT_TRUE(spy.wait(5000));
    // wait() returns at the first report, so this further pause gives a wrongly sent report of the
    // replaced run time to arrive before the count is checked.
    QTest::qWait(300);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<ProcessResult>().standardOutput, "second\n");
    QTest::qWait(300); // the replaced run is being reaped on its worker
}

TEST_F(ChildProcessTest, CancelAndDestructionEndTheWholeGroup)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The group holds three processes: the shell, a background sleep and a foreground one. Ending
    // just the shell would leave the sleeps running for 30 s.
    const QString script = QStringLiteral("echo $$ > \"$1\"; sleep 30 & sleep 30; wait");

    const QString cancelledPid = dir.filePath(QStringLiteral("cancelled"));
    {
        ChildProcess process;
        QSignalSpy spy(&process, &ChildProcess::finished);
        ProcessSpec spec = shell(script);
        spec.arguments << QStringLiteral("fixture") << cancelledPid;
        process.start(spec);
        // The pid in the file proves that the script runs, so cancel() meets a live group and not
        // a start still under way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return readPid(cancelledPid) > 0; }, 5000));
        process.cancel();
        // Unlike a run replaced by a restart, a cancelled run is still reported.
        ASSERT_TRUE(spy.wait(5000));
        EXPECT_EQ(spy.at(0).at(0).value<ProcessResult>().outcome, Outcome::Cancelled);
        EXPECT_TRUE(groupIsGone(readPid(cancelledPid)));
    }

    const QString destroyedPid = dir.filePath(QStringLiteral("destroyed"));
    {
        auto* process = new ChildProcess;
        ProcessSpec spec = shell(script);
        spec.arguments << QStringLiteral("fixture") << destroyedPid;
        process->start(spec);
        ASSERT_TRUE(QTest::qWaitFor([&] { return readPid(destroyedPid) > 0; }, 5000));
        // With the object gone there is no report to look at, so the process group is the only
        // evidence that the run was ended.
        delete process;
        EXPECT_TRUE(groupIsGone(readPid(destroyedPid)));
    }
    QTest::qWait(200); // workers finish reaping
}

TEST_F(ChildProcessTest, LaunchDetachedLeavesNoChildBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("marker"));
    // The result is an optional error text, empty when the program started. That the detached
    // program is no child of this process, not even a zombie, is checked in TearDown().
    const auto error = launchDetached(QStringLiteral("sh"),
                                      {QStringLiteral("-c"), QStringLiteral("pwd > \"$1\""), QStringLiteral("fixture"), marker},
                                      dir.path());
    EXPECT_FALSE(error.has_value()) << error.value_or(QString()).toStdString();
    // Waits for content, because the shell creates the marker before pwd writes into it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(marker).size() > 0; }, 5000));
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(f.readAll().trimmed()), QFileInfo(dir.path()).canonicalFilePath());

    // A program that cannot be started is reported to the caller even though the launch is
    // detached.
    const auto missing = launchDetached(QStringLiteral("vantle-no-such-program-xyz"), {});
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, QStringLiteral("No such file or directory"));
}

TEST(PrivateTempDirTest, OwnerOnlyDirectoryRemovedWithoutFollowingLinks)
{
    QTemporaryDir tmp;
    QTemporaryDir outside;
    ASSERT_TRUE(tmp.isValid() && outside.isValid());
    // A null value means that TMPDIR was not set, which the end of the test tells apart from set
    // but empty.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // Directories are now made inside tmp, which starts empty, so anything left there later was
    // left by the code under test.
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    const QString keep = outside.filePath(QStringLiteral("keep.txt"));
    {
        QFile f(keep);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }

    QString path;
    {
        auto dir = PrivateTempDir::create(QStringLiteral("vantle-test-"));
        ASSERT_TRUE(dir.has_value());
        path = dir->path();
        EXPECT_TRUE(path.startsWith(tmp.path() + QStringLiteral("/vantle-test-")));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // writeFile() returns an optional error, so no value means success.
        EXPECT_FALSE(dir->writeFile(QStringLiteral("a.txt"), "hello").has_value());
        ASSERT_EQ(::stat(QFile::encodeName(dir->filePath(QStringLiteral("a.txt"))).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        QFile written(dir->filePath(QStringLiteral("a.txt")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), "hello");

        // Never overwrites, never follows a planted link, only plain names.
        EXPECT_TRUE(dir->writeFile(QStringLiteral("a.txt"), "again").has_value());
        ASSERT_TRUE(QFile::link(keep, dir->filePath(QStringLiteral("link"))));
        // Removal must delete this link itself. Following it would empty the outside directory,
        // and the check that keep.txt still reads "precious" would fail.
        ASSERT_TRUE(QFile::link(outside.path(), dir->filePath(QStringLiteral("dirlink"))));
        EXPECT_TRUE(dir->writeFile(QStringLiteral("link"), "evil").has_value());
        for (const char* bad : {"", ".", "..", "../escape", "sub/file"})
            EXPECT_TRUE(dir->writeFile(QString::fromLatin1(bad), "x").has_value()) << bad;
        EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("escape"))));

        // A file two levels down makes the removal recursive, since a directory that is not empty
        // cannot be removed directly.
        ASSERT_TRUE(QDir(path).mkpath(QStringLiteral("nested/deeper")));
        QFile nested(path + QStringLiteral("/nested/deeper/f"));
        ASSERT_TRUE(nested.open(QIODevice::WriteOnly));
        nested.close();

        // Moving hands over ownership; the moved-from object removes nothing.
        PrivateTempDir moved = std::move(*dir);
        // Destroys the moved-from object while the new owner is alive. The directory must outlast
        // it and goes only when moved leaves the block.
        dir.reset();
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(moved.path(), path);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    QFile kept(keep);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "precious");
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // A slash in the prefix would place the directory somewhere below the temporary directory, so
    // it is refused.
    EXPECT_FALSE(PrivateTempDir::create(QStringLiteral("bad/prefix")).has_value());

    // An exact name: made owner-only, never one that exists (not even a
    // planted link), only a plain name.
    {
        auto named = PrivateTempDir::createNamed(QStringLiteral("vantle-named"));
        ASSERT_TRUE(named.has_value());
        EXPECT_EQ(named->path(), tmp.path() + QStringLiteral("/vantle-named"));
        struct stat st;
        // lstat() looks at the entry itself, so a link to a directory with the same mode could not
        // pass for a real one.
        ASSERT_EQ(::lstat(QFile::encodeName(named->path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The first object still owns the directory, so a second request for the name fails and
        // does not share it.
        EXPECT_FALSE(PrivateTempDir::createNamed(QStringLiteral("vantle-named")).has_value());
        ASSERT_TRUE(QFile::link(outside.path(), tmp.filePath(QStringLiteral("planted"))));
        EXPECT_FALSE(PrivateTempDir::createNamed(QStringLiteral("planted")).has_value());
        for (const char* bad : {"", ".", "..", "a/b"})
            EXPECT_FALSE(PrivateTempDir::createNamed(QString::fromLatin1(bad)).has_value()) << bad;
    }
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("vantle-named"))));
    EXPECT_TRUE(QFileInfo::exists(keep));
    // The planted link was never owned by a PrivateTempDir, so the test removes it; this deletes
    // the link and not its target.
    QFile::remove(tmp.filePath(QStringLiteral("planted")));

    // A relative TMPDIR is not trusted.
    qputenv("TMPDIR", "relative/dir");
    // With a relative TMPDIR the directory is made under /tmp instead, and creation still
    // succeeds.
    auto fallback = PrivateTempDir::create(QStringLiteral("vantle-test-"));
    ASSERT_TRUE(fallback.has_value());
    EXPECT_TRUE(fallback->path().startsWith(QStringLiteral("/tmp/vantle-test-")));
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
}
