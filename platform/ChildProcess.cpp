#include "platform/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantle {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long output is still collected once the direct child has exited: a
// grandchild may keep the pipes open for ever.
constexpr std::chrono::milliseconds kDrainAfterExit{100};

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What runs now: every child of runWithCancel (its pid, which is also its
// process group), by run, and every private directory that exists. Made once
// and never destroyed: a worker may still use it while the process exits.
struct Registry {
    std::mutex mutex;
    QHash<quint64, pid_t> runs;   // run id -> child (0 until forked)
    QSet<pid_t> directChildren;   // forked here and waited for by their forker
    QSet<QString> directories;    // PrivateTempDir paths
    QSet<pid_t> adopted;          // left-behind processes ended, not yet reaped
    quint64 nextRun = 1;
    bool closing = false;         // endChildProcesses() ran: nothing new starts
    bool adopting = false;        // adoptOrphans() made this process their subreaper
    QByteArray nonce;             // this process's mark in its children's environment
};

Registry& registry()
{
    static Registry* r = [] {
        auto* made = new Registry;
        made->nonce = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        return made;
    }();
    return *r;
}

// The environment entry that marks a run's processes, and all they start
// that keeps its environment.
constexpr char kRunVariable[] = "VANTLE_CHILD_RUN";

QByteArray runMark(quint64 run)
{
    return QByteArray(kRunVariable) + '=' + registry().nonce + '-' + QByteArray::number(run);
}

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

bool makePipe(Fd& readEnd, Fd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd = Fd(fds[0]);
    writeEnd = Fd(fds[1]);
    return true;
}

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Owned C strings for argv/envp, prepared before fork() so that the child
// only calls async-signal-safe functions.
class CStringArray {
public:
    void add(const QByteArray& s) { m_storage.push_back(s); }
    char* const* data()
    {
        m_pointers.clear();
        for (QByteArray& s : m_storage)
            m_pointers.push_back(s.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }
    bool empty() const { return m_storage.empty(); }
    size_t size() const { return m_storage.size(); }
    QByteArray& at(size_t i) { return m_storage[i]; }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char*> m_pointers;
};

// The paths execve() is tried with, in order: the program itself when it
// contains a slash, else each PATH entry joined with it (empty entries are
// skipped rather than meaning the current directory).
CStringArray candidatePaths(const QString& program, const QByteArray& pathVariable)
{
    CStringArray out;
    const QByteArray name = QFile::encodeName(program);
    if (name.contains('/')) {
        out.add(name);
        return out;
    }
    const QByteArray path = pathVariable.isNull() ? QByteArray("/usr/local/bin:/usr/bin:/bin") : pathVariable;
    for (const QByteArray& dir : path.split(':')) {
        if (dir.isEmpty())
            continue;
        out.add(dir + '/' + name);
    }
    return out;
}

QByteArray pathVariableFor(const std::optional<QProcessEnvironment>& environment)
{
    if (environment) {
        if (!environment->contains(QStringLiteral("PATH")))
            return {};
        return environment->value(QStringLiteral("PATH")).toLocal8Bit();
    }
    return qgetenv("PATH");
}

// In the child, after fork(): signal mask and ignored dispositions are
// inherited across exec, so both are reset. Async-signal-safe only.
void resetSignalsInChild()
{
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void writeErrnoAndExit(int errorFd, int error)
{
    ssize_t ignored = ::write(errorFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// One value a child wrote whole into a pipe; zero when it closed without one.
template <typename T>
T readFromChild(int fd)
{
    T value{};
    for (;;) {
        const ssize_t n = ::read(fd, &value, sizeof value);
        if (n < 0 && errno == EINTR)
            continue;
        return n == static_cast<ssize_t>(sizeof value) ? value : T{};
    }
}

// Tries every candidate like execvp() does: a permission error is remembered
// while later candidates are tried; a missing file moves on.
int execCandidates(CStringArray& candidates, char* const* argv, char* const* envp)
{
    int error = ENOENT;
    bool sawAccess = false;
    for (size_t i = 0; i < candidates.size(); ++i) {
        ::execve(candidates.at(i).constData(), argv, envp);
        error = errno;
        if (error == EACCES) {
            sawAccess = true;
            continue;
        }
        if (error == ENOENT || error == ENOTDIR || error == ESTALE || error == ENODEV || error == ETIMEDOUT)
            continue;
        return error;
    }
    return sawAccess ? EACCES : error;
}

// The child's last steps before the program runs: default signals, the three
// standard streams, nothing else of ours, the working directory, then exec.
// Async-signal-safe; any failure is written to failFd as an errno.
[[noreturn]] void execInChild(int failFd, int in, int out, int err, const QByteArray& workDir,
                              CStringArray& candidates, char* const* argv, char* const* envp)
{
    resetSignalsInChild();
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0)
        writeErrnoAndExit(failFd, errno);
    // Nothing else of ours reaches the program (descriptors other threads
    // opened without O_CLOEXEC included).
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (!workDir.isEmpty() && ::chdir(workDir.constData()) != 0)
        writeErrnoAndExit(failFd, errno);
    writeErrnoAndExit(failFd, execCandidates(candidates, argv, envp));
}

// Writes to a pipe whose reader may be gone without raising SIGPIPE for the
// process: the signal is blocked in this thread for the write and a SIGPIPE
// caused by it is consumed.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size)
{
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t old;
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t n = ::write(fd, data, size);
    const int error = errno;
    if (n < 0 && error == EPIPE && !alreadyPending) {
        const timespec zero{0, 0};
        while (::sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return n;
}

// Reads what is available now; keeps up to cap bytes and drops the rest.
// Returns false at end of file or on a read error.
bool drainInto(int fd, QByteArray& into, qint64 cap, bool& truncated)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const qint64 room = std::max<qint64>(0, cap - into.size());
            const qint64 keep = std::min<qint64>(room, n);
            if (keep > 0)
                into.append(buffer, keep);
            if (keep < n)
                truncated = true;
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

ProcessResult failedToStart(const QString& text)
{
    ProcessResult r;
    r.outcome = ProcessResult::Outcome::FailedToStart;
    r.errorText = text;
    return r;
}

// The whole run. cancelFd, when valid, becomes readable to ask for the group
// to be ended (outcome Cancelled).
// Ends the processes that runs no longer running left behind: every
// process this one adopted (as their subreaper) whose environment carries
// the mark of a run of ours that is over gets SIGKILL, with its group when
// it leads one; adopted processes that have ended are reaped. Called with
// the registry locked.
void endLeftoversLocked(Registry& r)
{
    // Without adopting, nothing left behind is ours to find, and no child
    // but those waited for by their forkers.
    if (!r.adopting)
        return;
    const pid_t self = ::getpid();
    QSet<QByteArray> liveMarks;
    for (auto it = r.runs.cbegin(); it != r.runs.cend(); ++it)
        liveMarks.insert(runMark(it.key()));
    const QByteArray ours = QByteArray(kRunVariable) + '=' + r.nonce + '-';

    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        QFile statFile(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!statFile.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = statFile.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // state ppid pgrp ...
        if (fields.size() < 3 || fields.at(1).toLong() != self)
            continue;
        if (r.directChildren.contains(pid_t(pid)))
            continue;
        if (fields.at(0) == "Z") {
            // An adopted process that has ended (a run's or any other's).
            ::waitpid(pid_t(pid), nullptr, WNOHANG);
            r.adopted.remove(pid_t(pid));
            continue;
        }
        QFile environFile(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environFile.open(QIODevice::ReadOnly))
            continue;
        const QByteArray environment = environFile.read(1024 * 1024);
        bool left = false;
        for (const QByteArray& variable : environment.split('\0')) {
            if (variable.startsWith(ours) && !liveMarks.contains(variable)) {
                left = true;
                break;
            }
        }
        if (!left)
            continue;
        if (fields.at(2).toLong() == pid)
            ::kill(-pid_t(pid), SIGKILL);
        ::kill(pid_t(pid), SIGKILL);
        r.adopted.insert(pid_t(pid));
    }
    ::closedir(proc);
    // Those ended here are reaped as soon as they are gone.
    for (auto it = r.adopted.begin(); it != r.adopted.end();) {
        if (::waitpid(*it, nullptr, WNOHANG) != 0)
            it = r.adopted.erase(it);
        else
            ++it;
    }
}

ProcessResult runWithCancel(const ProcessSpec& spec, int cancelFd, const std::atomic<bool>* cancelled)
{
    if (spec.program.isEmpty())
        return failedToStart(QStringLiteral("No program given"));
    Registry& reg = registry();
    quint64 run = 0;
    {
        std::lock_guard lock(reg.mutex);
        if ((cancelled && cancelled->load()) || reg.closing) {
            ProcessResult r; // cancelled while waiting for a worker, or quitting: never started
            r.outcome = ProcessResult::Outcome::Cancelled;
            return r;
        }
        run = reg.nextRun++;
        reg.runs.insert(run, 0);
    }
    // However the run ends, it is no longer running, and what it left is ended.
    struct RunEnd {
        Registry& reg;
        quint64 run;
        ~RunEnd()
        {
            std::lock_guard lock(reg.mutex);
            reg.runs.remove(run);
            endLeftoversLocked(reg);
        }
    } runEnd{reg, run};

    CStringArray argv;
    argv.add(QFile::encodeName(spec.program));
    for (const QString& a : spec.arguments)
        argv.add(a.toLocal8Bit());
    CStringArray candidates = candidatePaths(spec.program, pathVariableFor(spec.environment));
    if (candidates.empty())
        return failedToStart(errnoText(ENOENT));
    // The environment, with the run's mark (see endLeftoversLocked).
    CStringArray envp;
    if (spec.environment) {
        for (const QString& entry : spec.environment->toStringList()) {
            if (!entry.startsWith(QLatin1String(kRunVariable) + u'='))
                envp.add(entry.toLocal8Bit());
        }
    } else {
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, kRunVariable, sizeof kRunVariable - 1) != 0 || (*e)[sizeof kRunVariable - 1] != '=')
                envp.add(QByteArray(*e));
        }
    }
    if (spec.endGroupAtExit)
        envp.add(runMark(run));
    // Lives until this returns, when the child and (with endGroupAtExit)
    // its group are gone.
    std::optional<PrivateTempDir> privateDirectory;
    if (!spec.privateDirectoryPrefix.isEmpty()) {
        errno = EINVAL;
        privateDirectory = PrivateTempDir::create(spec.privateDirectoryPrefix);
        if (!privateDirectory)
            return failedToStart(errnoText(errno));
    }
    const QByteArray workDir = QFile::encodeName(privateDirectory ? privateDirectory->path() : spec.workingDirectory);

    Fd inRead, inWrite, outRead, outWrite, errRead, errWrite, failRead, failWrite;
    if (spec.standardInput) {
        if (!makePipe(inRead, inWrite))
            return failedToStart(errnoText(errno));
    } else {
        inRead = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!inRead.valid())
            return failedToStart(errnoText(errno));
    }
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite) || !makePipe(failRead, failWrite))
        return failedToStart(errnoText(errno));

    char* const* argvData = argv.data();
    char* const* envpData = envp.data();

    const pid_t parent = ::getpid();
    std::unique_lock registered(reg.mutex);
    if (reg.closing) {
        ProcessResult r;
        r.outcome = ProcessResult::Outcome::Cancelled;
        return r;
    }
    const pid_t pid = ::fork();
    if (pid < 0)
        return failedToStart(errnoText(errno));
    if (pid == 0) {
        // Child: async-signal-safe calls only. It ends with this process
        // (however this one ends), also when that has already happened.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        execInChild(failWrite.get(), inRead.get(), outWrite.get(), errWrite.get(), workDir, candidates, argvData,
                    envpData);
    }
    reg.runs.insert(run, pid);
    reg.directChildren.insert(pid);
    registered.unlock();

    // Parent. Setting the group here too closes the race with an early kill.
    ::setpgid(pid, pid);
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    failWrite.reset();

    // Reaped while the registry is locked, so that nothing takes the pid
    // (or the group id) for another process in between.
    auto reap = [&reg, pid, run](int* status) {
        std::lock_guard lock(reg.mutex);
        while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
        }
        reg.directChildren.remove(pid);
        reg.runs[run] = 0;
    };

    const int childErrno = readFromChild<int>(failRead.get());
    failRead.reset();
    if (childErrno != 0) {
        int status = 0;
        reap(&status);
        return failedToStart(errnoText(childErrno));
    }

    ProcessResult result;
    // Readable once the child has exited (absent on old kernels: polled then).
    Fd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    setNonBlocking(outRead.get());
    setNonBlocking(errRead.get());

    qsizetype inputOffset = 0;
    if (inWrite.valid()) {
        setNonBlocking(inWrite.get());
        if (spec.standardInput->isEmpty())
            inWrite.reset();
    }

    const auto startedAt = SteadyClock::now();
    constexpr auto never = SteadyClock::time_point::max();
    const auto deadline = spec.deadline.count() > 0 ? startedAt + spec.deadline : never;
    auto killAt = never;      // SIGKILL due
    auto drainUntil = never;  // set once the child has exited
    bool exited = false;
    bool timedOut = false;
    bool wasCancelled = false;
    bool errorTruncated = false;

    auto terminateGroup = [&](SteadyClock::time_point now) {
        ::kill(-pid, SIGTERM);
        killAt = now + spec.killGrace;
    };

    auto childHasExited = [&]() {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        // WNOWAIT: the zombie keeps the group id reserved until it is reaped.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno == ECHILD;
        return info.si_pid == pid;
    };

    for (;;) {
        const auto now = SteadyClock::now();
        if (!exited && childHasExited()) {
            exited = true;
            drainUntil = now + kDrainAfterExit;
        }
        if (exited) {
            if (inWrite.valid())
                inWrite.reset();
            if ((!outRead.valid() && !errRead.valid()) || now >= drainUntil)
                break;
        } else {
            if (!timedOut && !wasCancelled) {
                if (cancelled && cancelled->load()) {
                    wasCancelled = true;
                    terminateGroup(now);
                } else if (now >= deadline) {
                    timedOut = true;
                    terminateGroup(now);
                }
            }
            if (now >= killAt) {
                ::kill(-pid, SIGKILL);
                killAt = never;
            }
        }

        pollfd fds[5];
        int count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1, pidIndex = -1, cancelIndex = -1;
        if (outRead.valid()) {
            outIndex = count;
            fds[count++] = {outRead.get(), POLLIN, 0};
        }
        if (errRead.valid()) {
            errIndex = count;
            fds[count++] = {errRead.get(), POLLIN, 0};
        }
        if (inWrite.valid()) {
            inIndex = count;
            fds[count++] = {inWrite.get(), POLLOUT, 0};
        }
        if (pidFd.valid() && !exited) {
            pidIndex = count;
            fds[count++] = {pidFd.get(), POLLIN, 0};
        }
        if (cancelFd >= 0 && !wasCancelled && !timedOut && !exited) {
            cancelIndex = count;
            fds[count++] = {cancelFd, POLLIN, 0};
        }

        // The next moment something is due.
        auto wake = never;
        if (exited)
            wake = drainUntil;
        else {
            if (!timedOut && !wasCancelled)
                wake = std::min(wake, deadline);
            wake = std::min(wake, killAt);
            if (!pidFd.valid())
                wake = std::min(wake, now + std::chrono::milliseconds(10));
        }
        int timeoutMs = -1;
        if (wake != never) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
        }
        if (count == 0) {
            // Nothing to watch (pipes closed, no pidfd): wait for the child by polling.
            if (timeoutMs < 0)
                timeoutMs = 10;
        }

        const int ready = ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            ::usleep(1000); // should not happen; avoid spinning
            continue;
        }

        if (outIndex >= 0 && fds[outIndex].revents != 0) {
            if (!drainInto(outRead.get(), result.standardOutput, spec.outputCap, result.outputTruncated))
                outRead.reset();
        }
        if (errIndex >= 0 && fds[errIndex].revents != 0) {
            if (!drainInto(errRead.get(), result.standardError, spec.errorCap, errorTruncated))
                errRead.reset();
        }
        if (inIndex >= 0 && fds[inIndex].revents != 0) {
            const QByteArray& input = *spec.standardInput;
            const ssize_t n = writeWithoutSigpipe(inWrite.get(), input.constData() + inputOffset,
                                                  static_cast<size_t>(input.size() - inputOffset));
            if (n > 0) {
                inputOffset += n;
                if (inputOffset >= input.size())
                    inWrite.reset();
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                inWrite.reset(); // the reader went away
            }
        }
        if (cancelIndex >= 0 && fds[cancelIndex].revents != 0 && !wasCancelled) {
            wasCancelled = true;
            terminateGroup(SteadyClock::now());
        }
        (void)pidIndex; // exit is noticed by waitid at the top of the loop
    }

    // An ended run ends its whole group, whatever still ignores SIGTERM, and
    // so does a finished one when asked; the unreaped child still reserves
    // the group id here.
    if (timedOut || wasCancelled || spec.endGroupAtExit)
        ::kill(-pid, SIGKILL);
    int status = 0;
    reap(&status);
    if (WIFEXITED(status)) {
        result.outcome = ProcessResult::Outcome::Exited;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.outcome = ProcessResult::Outcome::Signalled;
        result.signal = WTERMSIG(status);
    }
    if (wasCancelled)
        result.outcome = ProcessResult::Outcome::Cancelled;
    else if (timedOut)
        result.outcome = ProcessResult::Outcome::TimedOut;
    result.errorTruncated = errorTruncated;
    return result;
}

QThreadPool& processPool()
{
    // Deliberately never destroyed: a run still waiting on a child at exit
    // must not hold up static destruction.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("vantle-child-processes"));
        p->setMaxThreadCount(32);
        return p;
    }();
    return *pool;
}

// One asynchronous run: its cancel signal.
struct RunControl {
    RunControl() : eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    void cancel()
    {
        cancelled.store(true);
        if (eventFd.valid()) {
            const uint64_t one = 1;
            ssize_t ignored = ::write(eventFd.get(), &one, sizeof one);
            (void)ignored;
        }
    }
    Fd eventFd;
    std::atomic<bool> cancelled{false};
};

} // namespace

ProcessResult runProcess(const ProcessSpec& spec)
{
    return runWithCancel(spec, -1, nullptr);
}

namespace {

bool hasEnded(pid_t pid)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid;
}

void removeTree(const QString& path);

} // namespace

void endChildProcesses(std::chrono::milliseconds grace)
{
    Registry& reg = registry();
    std::unique_lock lock(reg.mutex);
    reg.closing = true;
    QList<pid_t> groups;
    for (pid_t pid : std::as_const(reg.runs)) {
        if (pid > 0) {
            groups << pid;
            ::kill(-pid, SIGTERM);
        }
    }
    // The registry stays locked: no child is reaped (so no group id is
    // taken by another process) until each group has been killed.
    const auto until = SteadyClock::now() + grace;
    auto allEnded = [&groups] {
        return std::all_of(groups.cbegin(), groups.cend(), [](pid_t pid) { return hasEnded(pid); });
    };
    while (!allEnded() && SteadyClock::now() < until)
        ::usleep(5000);
    for (pid_t pid : std::as_const(groups))
        ::kill(-pid, SIGKILL);
    // Each run counts as over now: what any of them left behind ends too.
    const QHash<quint64, pid_t> runs = std::exchange(reg.runs, {});
    endLeftoversLocked(reg);
    reg.runs = runs;
    // Killed processes write no more once they are gone (briefly waited for).
    const auto killedBy = SteadyClock::now() + std::chrono::milliseconds(200);
    while (!allEnded() && SteadyClock::now() < killedBy)
        ::usleep(2000);
    for (const QString& directory : std::as_const(reg.directories))
        removeTree(directory);
}

bool childProcessesEnded()
{
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.closing;
}

bool adoptOrphans()
{
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.adopting = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    return reg.adopting;
}

// ---------------------------------------------------------------------------

struct ChildProcess::Shared {
    std::mutex mutex;
    ChildProcess* owner = nullptr;         // cleared by the destructor, under mutex
    std::shared_ptr<RunControl> current;   // the run finished() is reported for
    bool running = false;                  // owner's thread only
};

ChildProcess::ChildProcess(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    qRegisterMetaType<vantle::ProcessResult>();
}

ChildProcess::~ChildProcess()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
    if (m_shared->current)
        m_shared->current->cancel();
    m_shared->current.reset();
}

void ChildProcess::start(const ProcessSpec& spec)
{
    auto control = std::make_shared<RunControl>();
    {
        std::lock_guard lock(m_shared->mutex);
        // A new start replaces the run before it; that one is ended unreported.
        if (m_shared->current)
            m_shared->current->cancel();
        m_shared->current = control;
    }
    m_shared->running = true;
    std::weak_ptr<Shared> weakShared = m_shared;
    processPool().start([spec, control, weakShared] {
        ProcessResult result = runWithCancel(spec, control->eventFd.get(), &control->cancelled);
        const std::shared_ptr<Shared> shared = weakShared.lock();
        if (!shared)
            return;
        std::lock_guard lock(shared->mutex);
        if (!shared->owner || shared->current != control)
            return;
        // Posted while the owner is known alive; a posted call to an object
        // destroyed before it runs is discarded by Qt, and the guard checks again.
        QPointer<ChildProcess> guard(shared->owner);
        QMetaObject::invokeMethod(
            shared->owner,
            [guard, control, result = std::move(result)] {
                if (!guard)
                    return;
                {
                    std::lock_guard lock(guard->m_shared->mutex);
                    if (guard->m_shared->current != control)
                        return;
                    guard->m_shared->current.reset();
                }
                guard->m_shared->running = false;
                Q_EMIT guard->finished(result);
            },
            Qt::QueuedConnection);
    });
}

void ChildProcess::cancel()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->current)
        m_shared->current->cancel();
}

bool ChildProcess::isRunning() const
{
    return m_shared->running;
}

// ---------------------------------------------------------------------------

std::optional<QString> launchDetached(const QString& program, const QStringList& arguments,
                                      const QString& workingDirectory, qint64* pid, const QString& standardOutput)
{
    if (program.isEmpty())
        return QStringLiteral("No program given");
    CStringArray argv;
    argv.add(QFile::encodeName(program));
    for (const QString& a : arguments)
        argv.add(a.toLocal8Bit());
    CStringArray candidates = candidatePaths(program, qgetenv("PATH"));
    if (candidates.empty())
        return errnoText(ENOENT);
    const QByteArray workDir = QFile::encodeName(workingDirectory);
    char* const* argvData = argv.data();

    Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devNull.valid())
        return errnoText(errno);
    // Standard output into a new owner-only file, when asked for.
    Fd output;
    if (!standardOutput.isEmpty()) {
        output = Fd(::open(QFile::encodeName(standardOutput).constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!output.valid())
            return errnoText(errno);
    }
    const int outFd = output.valid() ? output.get() : devNull.get();
    Fd failRead, failWrite, startedRead, startedWrite;
    if (!makePipe(failRead, failWrite) || !makePipe(startedRead, startedWrite))
        return errnoText(errno);

    Registry& reg = registry();
    std::unique_lock registered(reg.mutex);
    const pid_t child = ::fork();
    if (child < 0)
        return errnoText(errno);
    if (child == 0) {
        // Intermediate child: a new session, then a grandchild that init
        // adopts; this one says which process that is, exits at once and is
        // reaped below.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            writeErrnoAndExit(failWrite.get(), errno);
        if (grandchild > 0) {
            ssize_t ignored = ::write(startedWrite.get(), &grandchild, sizeof grandchild);
            (void)ignored;
            ::_exit(0);
        }
        execInChild(failWrite.get(), devNull.get(), outFd, devNull.get(), workDir, candidates, argvData, environ);
    }
    // The intermediate child exits at once; it is reaped before anything
    // else could take it for an adopted process.
    failWrite.reset();
    startedWrite.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Programs launched earlier that this process adopted and that have
    // ended since are reaped here too.
    endLeftoversLocked(reg);
    registered.unlock();
    const pid_t started = readFromChild<pid_t>(startedRead.get());
    const int childErrno = readFromChild<int>(failRead.get());
    if (childErrno != 0)
        return errnoText(childErrno);
    if (pid)
        *pid = started;
    return std::nullopt;
}

// ---------------------------------------------------------------------------

ProcessEndWatch::ProcessEndWatch(qint64 pid, QObject* parent) : QObject(parent), m_pid(pid)
{
    // A pidfd turns readable when the process ends, whoever its parent is.
    m_fd = pid > 0 ? int(::syscall(SYS_pidfd_open, pid_t(pid), 0)) : -1;
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { end(); });
        return;
    }
    if (errno == ESRCH || pid <= 0) {
        QMetaObject::invokeMethod(this, [this] { end(); }, Qt::QueuedConnection);
        return;
    }
    // No pidfds: the process is looked at now and then.
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, [this] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const qsizetype close = line.lastIndexOf(')');
        if (line.isEmpty() || (close > 0 && line.mid(close + 2, 1) == "Z"))
            end();
    });
    m_poll->start(250);
}

ProcessEndWatch::~ProcessEndWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ProcessEndWatch::end()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_poll)
        m_poll->stop();
    Q_EMIT ended();
}

// ---------------------------------------------------------------------------

namespace {

int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_DP || type == FTW_D || type == FTW_DNR)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0; // keep going; what cannot be removed stays
}

void removeTree(const QString& path)
{
    if (path.isEmpty())
        return;
    const QByteArray native = QFile::encodeName(path);
    // FTW_PHYS: symbolic links are removed, never followed.
    ::nftw(native.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// $TMPDIR when it is an absolute path, else /tmp; no trailing slash.
QString temporaryBase()
{
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QStringLiteral("/tmp");
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Who a process is: its pid, with the start time that tells it from a later
// process with the same pid, and the boot it runs in. Nothing when its
// /proc entry is gone or it has ended (a zombie).
struct ProcessIdentity {
    qint64 pid = 0;
    QByteArray startTime;
    QByteArray bootId;
};

QByteArray bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.read(64).trimmed() : QByteArray();
}

std::optional<ProcessIdentity> identityOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.read(4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt
    // cmajflt utime stime cutime cstime priority nice num_threads
    // itrealvalue starttime ...
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return std::nullopt;
    return ProcessIdentity{pid, fields.at(19), bootId()};
}

QByteArray ownerRecord()
{
    // Made once: the process it describes stays the same.
    static const QByteArray record = [] {
        const std::optional<ProcessIdentity> self = identityOf(::getpid());
        if (!self || self->startTime.isEmpty() || self->bootId.isEmpty())
            return QByteArray();
        return QByteArray::number(self->pid) + ' ' + self->startTime + ' ' + self->bootId + '\n';
    }();
    return record;
}

// Writes the owner record into a directory just made.
void recordOwner(const QString& directory)
{
    const QByteArray record = ownerRecord();
    if (record.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(directory + QLatin1Char('/') + QLatin1String(PrivateTempDir::ownerRecordName));
    Fd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return;
    if (::write(fd.get(), record.constData(), size_t(record.size())) != ssize_t(record.size()))
        ::unlink(path.constData()); // a record cut short names nobody
}

// Whether the directory entry `name` in `base` is a private directory whose
// owner process is gone. The entry is looked at without following links.
bool abandoned(int base, const char* name)
{
    struct stat entry;
    if (::fstatat(base, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(entry.st_mode)
        || entry.st_uid != ::geteuid() || (entry.st_mode & 07777) != 0700)
        return false;
    Fd directory(::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (!directory.valid() || ::fstat(directory.get(), &opened) != 0 || opened.st_dev != entry.st_dev
        || opened.st_ino != entry.st_ino)
        return false;
    Fd recordFd(::openat(directory.get(), PrivateTempDir::ownerRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat recordStat;
    if (!recordFd.valid() || ::fstat(recordFd.get(), &recordStat) != 0 || !S_ISREG(recordStat.st_mode)
        || recordStat.st_uid != ::geteuid())
        return false;
    char buffer[256];
    const ssize_t n = ::read(recordFd.get(), buffer, sizeof buffer);
    if (n <= 0 || n == ssize_t(sizeof buffer))
        return false;
    const auto owner = PrivateTempDir::parseOwnerRecord(QByteArray(buffer, n));
    if (!owner)
        return false;
    if (owner->bootId != bootId())
        return true; // made before this boot
    const std::optional<ProcessIdentity> now = identityOf(owner->pid);
    return !now || now->startTime != owner->startTime;
}

} // namespace

std::optional<PrivateTempDir::Owner> PrivateTempDir::parseOwnerRecord(const QByteArray& record)
{
    if (!record.endsWith('\n'))
        return std::nullopt; // still being written
    const QList<QByteArray> fields = record.trimmed().split(' ');
    bool isNumber = false;
    const qint64 pid = fields.value(0).toLongLong(&isNumber);
    if (fields.size() != 3 || !isNumber || pid <= 0 || fields.at(1).isEmpty() || fields.at(2).isEmpty())
        return std::nullopt;
    return Owner{pid, fields.at(1), fields.at(2)};
}

int PrivateTempDir::removeAbandoned(const QString& prefix)
{
    if (prefix.isEmpty() || !isPlainName(prefix))
        return 0;
    const QString basePath = temporaryBase();
    Fd base(::open(QFile::encodeName(basePath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid())
        return 0;
    DIR* listing = ::fdopendir(::fcntl(base.get(), F_DUPFD_CLOEXEC, 0));
    if (!listing)
        return 0;
    const QByteArray wanted = QFile::encodeName(prefix);
    QList<QByteArray> gone;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(wanted) && name.size() > wanted.size() && abandoned(base.get(), entry->d_name))
            gone << name;
    }
    ::closedir(listing);
    for (const QByteArray& name : std::as_const(gone))
        removeTree(basePath + QLatin1Char('/') + QFile::decodeName(name));
    return int(gone.size());
}

void PrivateTempDir::track(const QString& path, bool add)
{
    if (path.isEmpty())
        return;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (add)
        reg.directories.insert(path);
    else
        reg.directories.remove(path);
}

std::optional<PrivateTempDir> PrivateTempDir::create(const QString& prefix)
{
    if (prefix.contains(QLatin1Char('/')) || prefix.contains(QChar(0)))
        return std::nullopt;
    const QString base = temporaryBase();
    QByteArray templ = QFile::encodeName(base + QLatin1Char('/') + prefix) + "XXXXXX";
    // mkdtemp creates the directory with mode 0700.
    if (!::mkdtemp(templ.data()))
        return std::nullopt;
    recordOwner(QFile::decodeName(templ));
    return PrivateTempDir(QFile::decodeName(templ));
}

std::optional<PrivateTempDir> PrivateTempDir::createNamed(const QString& name)
{
    if (!isPlainName(name)) {
        errno = EINVAL;
        return std::nullopt;
    }
    const QString base = temporaryBase();
    const QString path = base + QLatin1Char('/') + name;
    // mkdir never follows or reuses what is there; the mode is narrowed by
    // the umask only, so it is set again.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return std::nullopt;
    ::chmod(QFile::encodeName(path).constData(), 0700);
    recordOwner(path);
    return PrivateTempDir(path);
}

PrivateTempDir::PrivateTempDir(QString path) : m_path(std::move(path))
{
    track(m_path, true);
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept
    : m_path(std::exchange(other.m_path, QString()))
{
}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept
{
    if (this != &other) {
        removeTree(m_path);
        track(m_path, false);
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}

PrivateTempDir::~PrivateTempDir()
{
    removeTree(m_path);
    track(m_path, false);
}

QString PrivateTempDir::filePath(const QString& name) const
{
    return m_path + QLatin1Char('/') + name;
}

std::optional<QString> PrivateTempDir::writeFile(const QString& name, const QByteArray& data) const
{
    if (m_path.isEmpty())
        return QStringLiteral("The temporary directory is gone");
    if (!isPlainName(name))
        return QStringLiteral("Not a plain file name: %1").arg(name);
    const QByteArray path = QFile::encodeName(filePath(name));
    Fd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return errnoText(errno);
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd.get(), data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            fd.reset();
            ::unlink(path.constData());
            return errnoText(error);
        }
        written += n;
    }
    fd.reset();
    return std::nullopt;
}

} // namespace vantle
