#pragma once
// What the benchmarks that run the real programs share: a private desktop
// (tests/desktop/with-desktop.sh), the stand-in server, child processes whose
// timing marks are read from their standard error, keys pressed through
// XTest, and a process's CPU time and resident memory from /proc.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantle::bench {

// Runs this program again inside tests/desktop/with-desktop.sh unless it
// already runs in one; returns only inside the desktop. `timeoutSeconds`
// bounds the whole run.
void ensureDesktop(int argc, char** argv, int timeoutSeconds);

// True when the program was started with --quick (a short trial run).
bool quickArgument(int argc, char** argv);

// Paths of this build: the programs and the source tree.
QString binaryPath(const QString& relative);
QString sourcePath(const QString& relative);

// A program the benchmark runs, with its standard error collected. Timing
// marks are the lines "<what> at <ms>" of the `vantle.timing` category (and
// of the bare baseline programs), <ms> on the monotonic clock of nowMs().
class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    // The time of the next mark `what` not yet taken, or nothing after
    // `timeoutMs` (stretched by the machine's load, loadScaledMs).
    std::optional<double> waitForMark(const QString& what, int timeoutMs);
    // Forgets the marks written so far: the next wait sees only later ones.
    void discardMarks();
    // Waits up to `timeoutMs` for the process to end by itself.
    bool waitForExit(int timeoutMs);
    // SIGTERM, then SIGKILL when it does not end within 3 s.
    void stop();
    qint64 pid() const;
    bool running() const;
    // The exit status once it has ended (-1 when it crashed or never ran).
    int exitCode() const;
    // Everything it wrote on standard error so far (for a failure message).
    QString errorOutput();

private:
    void collect();

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QStringList m_lines;
    QString m_all;
};

// A home of its own for the programs: HOME, XDG config/data/cache under a
// temporary directory, so nothing of the user's settings is read or written.
struct PrivateHome {
    QTemporaryDir dir;
    QProcessEnvironment environment() const;
};

// The stand-in VANTLE server on a free loopback port; it ends with this process.
class StandIn {
public:
    ~StandIn();
    bool start();
    quint16 port() const { return m_port; }
    QString runtimeDir() const;
    // VANTLE_PORT and VANTLE_RUNTIME_DIR of this server added to `env`.
    void addTo(QProcessEnvironment& env) const;

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_process;
};

// Presses and releases a key with modifiers through XTest on $DISPLAY, e.g.
// pressKey({XK_Control_L, XK_Alt_L}, XK_j) (keysyms of <X11/keysym.h>).
// Returns nowMs() taken right before the key's press went out, or nothing
// when the display or a key is missing.
std::optional<double> pressKey(const std::vector<unsigned>& modifiers, unsigned key);
// The same, with the key held for holdMs before it is let go, as a person
// holds a hot key: nowMs() right before the key's press and right before its
// release went out (the modifiers are let go after the key).
struct KeyStroke {
    double pressed = 0;
    double released = 0;
};
std::optional<KeyStroke> strokeKey(const std::vector<unsigned>& modifiers, unsigned key, int holdMs);

// CPU seconds (user + system) a process has used, and its resident set size.
struct ProcessFigures {
    double cpuSeconds = 0;
    double rssMiB = 0;
};
std::optional<ProcessFigures> processFigures(qint64 pid);

// VANTLE Falve started with `env` (the stand-in's port and runtime directory
// in it); true once its hot keys are ready (its readiness file is written).
bool startFalve(Child& falve, const QProcessEnvironment& env);
// Presses Ctrl+Alt+J and waits for the picker's rows to be painted: the
// milliseconds in between, or nothing.
std::optional<double> showPicker(Child& falve);
// Presses Ctrl+Alt+J again, which hides the picker.
void hidePicker();
// The bare window app started with `env`: the milliseconds from its start
// to its first paint, or nothing.
std::optional<double> startBareWindow(Child& bare, const QProcessEnvironment& env, bool quitAfterPaint);

// The bare hot-key app (bench/bare_hotkey_app) started with `env`, holding
// Ctrl+Alt+<key> (a lower-case letter or "space"); with `readSelection` it
// reads the focused field's selection when the key is let go. True once the
// key is grabbed.
bool startBareHotKey(Child& bare, const QProcessEnvironment& env, const QString& key, bool readSelection);
// Presses Ctrl+Alt+`keysym` and waits for the bare hot-key app's mark
// `what`: the milliseconds in between, or nothing. With holdMs the key is
// held that long and the time runs from its release.
std::optional<double> bareHotKeyMs(Child& bare, unsigned keysym, const QString& what, int holdMs = 0);

// An XEmbed system tray (trayer) on $DISPLAY; true once it holds the tray
// selection. stopTray ends it.
bool startTray(QProcess& trayer);
void stopTray(QProcess& trayer);

// True when the process has a mapped window (xdotool asks the X server).
bool hasVisibleWindow(qint64 pid);

// Waits up to `timeoutMs` (stretched by the machine's load, loadScaledMs)
// for `condition`, letting events run meanwhile.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
// Lets events run for `ms`.
void pause(int ms);

} // namespace vantle::bench
