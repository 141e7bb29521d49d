#pragma once
// Child processes, run safely: an argument list (never a shell), optional
// standard input, bounded capture of output, an own process group, and a
// deadline after which the whole group gets SIGTERM and, soon after, SIGKILL.

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace vantle {

struct ProcessSpec {
    QString program;                 // a path, or a name looked up in PATH (the given environment's, when set)
    QStringList arguments;
    std::optional<QByteArray> standardInput; // written then closed; absent: /dev/null
    QString workingDirectory;        // empty: inherit
    // Non-empty: the child works in a new owner-only directory (a
    // PrivateTempDir with this prefix, workingDirectory is ignored), removed
    // with its contents once the run is over, however it ended.
    QString privateDirectoryPrefix;
    std::optional<QProcessEnvironment> environment; // absent: inherit
    qint64 outputCap = 4 * 1024 * 1024;  // bytes of stdout kept; the rest is drained and dropped
    qint64 errorCap = 256 * 1024;        // bytes of stderr kept
    std::chrono::milliseconds deadline{0};        // 0: no deadline
    std::chrono::milliseconds killGrace{1000};    // SIGTERM -> SIGKILL
    // After the child has exited (however), SIGKILL to what is left of its
    // process group: a script's background children end with it. What moved
    // to a group or session of its own ends too once this process adopts
    // orphans (adoptOrphans()): such processes carry the run's mark in their
    // environment and are found among the adopted ones when the run is over.
    bool endGroupAtExit = false;
};

struct ProcessResult {
    enum class Outcome { Exited, Signalled, TimedOut, FailedToStart, Cancelled };
    Outcome outcome = Outcome::FailedToStart;
    int exitCode = -1;       // when Exited
    int signal = 0;          // when Signalled
    QByteArray standardOutput;
    QByteArray standardError;
    bool outputTruncated = false;  // stdout went past outputCap
    bool errorTruncated = false;   // stderr went past errorCap
    QString errorText;       // why it failed to start (strerror text, e.g. "No such file or directory"), else empty
    bool exitedNormally() const { return outcome == Outcome::Exited; }
};

// Every child runs with SIGKILL as its parent-death signal: it ends with this
// process, however that ends.
//
// Runs to the end, blocking the calling thread (at most deadline + killGrace
// plus a short drain when a deadline is set). Output is read until the child
// exits; a grandchild that keeps the pipes open does not keep the caller waiting
// (what it writes within ~100 ms of the child's exit is kept, then the pipes are
// closed; the grandchild itself is left alone). A run ended by its deadline or
// by cancel() finally sends SIGKILL to the whole group. On TimedOut/Cancelled,
// exitCode or signal still tell how the child ended. The child gets default
// signal dispositions, an empty signal mask and no descriptor of ours but the
// three standard streams. Safe to call from any thread.
ProcessResult runProcess(const ProcessSpec& spec);

// Asynchronous form: runs on a dedicated worker pool and reports finished() on
// the thread that owns this object. Destroying it, or cancel(), ends the group
// (SIGTERM, then SIGKILL after killGrace); cancel() reports finished() with
// outcome Cancelled, destruction reports nothing. start() while running ends
// the earlier run, which is then not reported. isRunning() stays true until
// finished() has been emitted.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    explicit ChildProcess(QObject* parent = nullptr);
    ~ChildProcess() override;
    void start(const ProcessSpec& spec);
    void cancel();
    bool isRunning() const;
Q_SIGNALS:
    void finished(const vantle::ProcessResult& result);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// Quitting: every running child's group gets SIGTERM, then (after grace, or
// at once when all have ended) SIGKILL; what their runs left behind ends;
// every PrivateTempDir that exists is removed. From then on no child starts
// (a run reports Cancelled), so a blocked runProcess() returns soon.
// Returns within grace + ~0.3 s. Any thread.
void endChildProcesses(std::chrono::milliseconds grace = std::chrono::milliseconds(300));
// Whether endChildProcesses() ran.
bool childProcessesEnded();

// Makes this process the subreaper of its descendants: what a child leaves
// running when it ends (a daemon in a session of its own included) becomes
// this process's child instead of init's, so that it can be found, ended and
// reaped (see ProcessSpec::endGroupAtExit). Adopted processes of any other
// kind (a program launched detached, once it is the only one left) are left
// alone and reaped once they end, at the end of the next run or launch.
// False when the system refuses.
bool adoptOrphans();

// Starts a program that is not waited for (own session, standard streams on
// /dev/null, reaped so no zombie is left). It outlives this process. Returns
// an error text (strerror text) when it cannot be executed, nothing when it
// was; then *pid, when given, is the started program's process id. With
// standardOutput, its standard output goes to that file, created new and
// owner-only (an existing file or link there is an error).
std::optional<QString> launchDetached(const QString& program, const QStringList& arguments,
                                      const QString& workingDirectory = {}, qint64* pid = nullptr,
                                      const QString& standardOutput = {});

// Reports once, on its thread, when a process (any, not only a child) has
// ended; at once (on the next turn of the event loop) when it has already.
// Destroying the watch leaves the process alone.
class ProcessEndWatch : public QObject {
    Q_OBJECT
public:
    explicit ProcessEndWatch(qint64 pid, QObject* parent = nullptr);
    ~ProcessEndWatch() override;
Q_SIGNALS:
    void ended();

private:
    void end();
    qint64 m_pid = 0;
    int m_fd = -1;
    bool m_ended = false;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_poll = nullptr;
};

// An owner-only private temporary directory (mode 0700 under $TMPDIR when it is
// an absolute path, else /tmp), removed with its contents when the object is
// destroyed (symbolic links inside are removed, never followed). create()
// returns nothing when the directory cannot be made or prefix contains '/'.
//
// Each one holds an owner record, the file ownerRecordName: the process
// that made it, as "<pid> <start time in clock ticks since boot> <boot id>".
// A process killed outright removes nothing; removeAbandoned() at the next
// start does.
class PrivateTempDir {
public:
    static constexpr const char* ownerRecordName = ".vantle-owner";
    // An owner record as read back: nothing unless it is one whole line of
    // three fields with a positive pid (a record still being written is not).
    struct Owner {
        qint64 pid = 0;
        QByteArray startTime;
        QByteArray bootId;
    };
    static std::optional<Owner> parseOwnerRecord(const QByteArray& record);
    // Removes the directories under the temporary folder whose names start
    // with prefix and whose owner process is gone (no process with that pid
    // and start time in this boot). Only real directories (never a symbolic
    // link) owned by this user, of mode 0700, holding an owner record owned
    // by this user, are looked at; one without a readable record is left
    // alone. Returns how many were removed.
    static int removeAbandoned(const QString& prefix);

    // prefix e.g. "vantle-inbox-"; a random suffix is appended.
    static std::optional<PrivateTempDir> create(const QString& prefix);
    // The directory named exactly name (e.g. "vantle-inbox-" + a UUID) under
    // the same base; nothing when it exists already or cannot be made (errno
    // tells why).
    static std::optional<PrivateTempDir> createNamed(const QString& name);
    PrivateTempDir(PrivateTempDir&& other) noexcept;
    PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    ~PrivateTempDir();
    QString path() const { return m_path; }
    // path() + "/" + name
    QString filePath(const QString& name) const;
    // Creates a new owner-only file (O_EXCL, O_NOFOLLOW, 0600) inside and
    // writes data. name must be a plain file name (no '/', not "." or "..").
    // Like launchDetached: returns nothing on success, an error text on
    // failure. The file's path is filePath(name).
    std::optional<QString> writeFile(const QString& name, const QByteArray& data) const;

private:
    explicit PrivateTempDir(QString path);
    // Every existing directory is known, so that quitting removes it.
    static void track(const QString& path, bool add);
    QString m_path;
};

} // namespace vantle

Q_DECLARE_METATYPE(vantle::ProcessResult)
