/*
 * Starts programs on a private X desktop, sends them key strokes and works out latencies from the
 * times they write to standard error. A measurement takes nowMs() before a key or a process start,
 * then Child::waitForMark() finds the program's own time in its output, and the difference is the
 * figure. That works across processes because both times come from the machine's one monotonic
 * clock. ensureDesktop() has to come first, since the X functions use whatever DISPLAY names;
 * StandIn::start() has to precede addTo(), whose environment startFalve() needs. Waits for
 * conditions and marks are stretched by the machine's load, while waits for a process to start or
 * end are not.
 */
#include "bench/DesktopBench.h"

#include "bench/BenchTable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace vantle::bench {

void ensureDesktop(int argc, char** argv, int timeoutSeconds)
{
    if (!qEnvironmentVariableIsEmpty("VANTLE_DESKTOP_SESSION") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    const QByteArray script = sourcePath(QStringLiteral("tests/desktop/with-desktop.sh")).toLocal8Bit();
    // Set in our own environment because execv() hands that on to the script.
    qputenv("VANTLE_DESKTOP_TIMEOUT", QByteArray::number(timeoutSeconds));
    // A session of with-desktop.sh started by whoever ran us does not count
    // without its display.
    qunsetenv("VANTLE_DESKTOP_SESSION");
    // The script gets this program's whole command line, argv[0] included, as its arguments.
    // execv() needs the closing null pointer, and script must stay alive because args points into
    // it.
    std::vector<char*> args;
    args.push_back(const_cast<char*>(script.constData()));
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(script.constData(), args.data());
    // Reached only when execv() failed, as a successful call does not return.
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], script.constData(), std::strerror(errno));
    std::exit(1);
}

bool quickArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--quick")
            return true;
    }
    return false;
}

QString binaryPath(const QString& relative)
{
    // The macro must expand to a string literal, as it is joined to "/" at compile time.
    return QStringLiteral(VANTLE_BINARY_DIR "/") + relative;
}

QString sourcePath(const QString& relative)
{
    return QStringLiteral(VANTLE_SOURCE_DIR "/") + relative;
}

// ---- Child -----------------------------------------------------------------

Child::~Child()
{
    stop();
}

bool Child::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // waitForReadyRead() watches the current read channel, so waitForMark() wakes on standard
    // error only because it is selected here.
    m_process->setReadChannel(QProcess::StandardError);
    m_process->start(program, arguments);
    return m_process->waitForStarted(10000);
}

// Moves what QProcess has buffered into m_all and cuts it into whole lines for waitForMark(). An
// unfinished line stays in m_pending: "window pain" followed by "ted at 5" and a newline becomes
// one line, decoded only once it is complete.
void Child::collect()
{
    if (!m_process)
        return;
    const QByteArray data = m_process->readAllStandardError();
    m_all += QString::fromLocal8Bit(data);
    m_pending += data;
    qsizetype end = 0;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines << QString::fromLocal8Bit(m_pending.left(end));
        m_pending.remove(0, end + 1);
    }
}

// Scans the collected lines for "<what> at " anywhere in a line, so a logging prefix does no harm:
// "window painted at 5123.4" gives 5123.4. Lines up to and including the match are dropped, so
// marks have to be waited for in the order they are written; waiting for a later one loses those
// before it.
std::optional<double> Child::waitForMark(const QString& what, int timeoutMs)
{
    const QString key = what + QStringLiteral(" at ");
    QDeadlineTimer deadline(loadScaledMs(timeoutMs));
    for (;;) {
        collect();
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            const qsizetype at = m_lines[i].indexOf(key);
            if (at < 0)
                continue;
            bool ok = false;
            const double ms = m_lines[i].mid(at + key.size()).trimmed().toDouble(&ok);
            m_lines.remove(0, i + 1);
            if (ok)
                return ms;
            // A mark whose time does not parse ends the wait at once instead of running into the
            // timeout.
            return std::nullopt;
        }
        // None of these lines matched, so they are not scanned again; an earlier mark of another
        // name is lost with them.
        m_lines.clear();
        // Checked after collecting and scanning, so a mark written just before the process ended
        // is still found.
        if (deadline.hasExpired() || !running())
            return std::nullopt;
        // Slices of at most 100 ms keep the checks above running even when the program writes
        // nothing.
        m_process->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
    }
}

void Child::discardMarks()
{
    // Collecting first matters: output still held by QProcess would otherwise turn up as a new
    // mark in the next wait.
    collect();
    m_lines.clear();
}

bool Child::waitForExit(int timeoutMs)
{
    if (!m_process)
        return true;
    // The state is tested first because waitForFinished() returns false for a process that has
    // already ended.
    const bool ended = m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs);
    collect();
    return ended;
}

void Child::stop()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    // Keeps the last output available to errorOutput() after the process is gone.
    collect();
}

qint64 Child::pid() const
{
    return m_process ? m_process->processId() : 0;
}

int Child::exitCode() const
{
    // A process that is still running also gives -1, so wait for its end before asking.
    if (!m_process || m_process->state() != QProcess::NotRunning || m_process->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process->exitCode();
}

bool Child::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString Child::errorOutput()
{
    collect();
    return m_all;
}

// ---- PrivateHome -------------------------------------------------------------

QProcessEnvironment PrivateHome::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    // The default rule switches on the lines waitForMark() reads. A value in
    // VANTLE_BENCH_LOG_RULES replaces it whole, so it has to enable vantle.timing itself if marks
    // are wanted.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), qEnvironmentVariable("VANTLE_BENCH_LOG_RULES", QStringLiteral("vantle.timing.debug=true")));
    // A platform plugin forced on the benchmark itself is not passed on to the programs it
    // measures.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// ---- StandIn -----------------------------------------------------------------

StandIn::~StandIn()
{
    // The server is ended here, before the members go and m_dir removes the directory it works in.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString StandIn::runtimeDir() const
{
    return m_dir.filePath(QStringLiteral("run"));
}

bool StandIn::start()
{
    {
        // Listening on port 0 lets the system pick a free port. The inner scope closes the probe
        // again, so the server can bind that number.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = probe.serverPort();
    }
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("python3"),
                    {sourcePath(QStringLiteral("stand-ins/vantle_server.py")), QStringLiteral("--port"),
                     QString::number(m_port), QStringLiteral("--runtime-dir"), runtimeDir(),
                     QStringLiteral("--exit-with"), QString::number(QCoreApplication::applicationPid())});
    if (!m_process.waitForStarted(10000))
        return false;
    // The token file is taken as the sign that the server is up. m_dir is unique to each StandIn,
    // so a token from another server is not mistaken for it.
    return waitUntil([this] { return QFile::exists(runtimeDir() + QStringLiteral("/token")); }, 10000);
}

void StandIn::addTo(QProcessEnvironment& env) const
{
    env.insert(QStringLiteral("VANTLE_PORT"), QString::number(m_port));
    env.insert(QStringLiteral("VANTLE_RUNTIME_DIR"), runtimeDir());
}

// ---- Keys --------------------------------------------------------------------

std::optional<double> pressKey(const std::vector<unsigned>& modifiers, unsigned key)
{
    const std::optional<KeyStroke> stroke = strokeKey(modifiers, key, 0);
    return stroke ? std::optional<double>(stroke->pressed) : std::nullopt;
}

std::optional<KeyStroke> strokeKey(const std::vector<unsigned>& modifiers, unsigned key, int holdMs)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even on failure, and it has to be released with
    // xcb_disconnect() all the same.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    // Gives the first keycode mapped to the keysym, or 0 when the keyboard map has none.
    const auto codeOf = [symbols](unsigned keysym) -> xcb_keycode_t {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    };
    std::vector<xcb_keycode_t> mods;
    for (const unsigned m : modifiers)
        mods.push_back(codeOf(m));
    const xcb_keycode_t code = codeOf(key);
    std::optional<KeyStroke> stroke;
    // Every key is looked up before any is pressed, so a missing one cannot leave a modifier held
    // down on the display.
    const bool known = code != 0 && std::find(mods.begin(), mods.end(), 0) == mods.end();
    if (known) {
        for (const xcb_keycode_t m : mods)
            xcb_test_fake_input(c, XCB_KEY_PRESS, m, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // The modifiers reach the server before the key is timed.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        stroke = KeyStroke {nowMs(), 0};
        xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
        if (holdMs > 0) {
            // Held as a person holds it: the press has reached the server
            // (and the key's grab is active) before the time runs.
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            QThread::msleep(unsigned(holdMs));
        }
        stroke->released = nowMs();
        xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
        // Modifiers are released in reverse order, as nested presses are.
        for (auto it = mods.rbegin(); it != mods.rend(); ++it)
            xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // The round trip sends the queued releases and waits until the server has handled them,
        // before the connection is closed.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    return stroke;
}

// ---- The programs ------------------------------------------------------------

bool startFalve(Child& falve, const QProcessEnvironment& env)
{
    const QString status = env.value(QStringLiteral("VANTLE_RUNTIME_DIR")) + QStringLiteral("/hotkey-status.json");
    // A file left by an earlier start would make the wait below succeed at once.
    QFile::remove(status);
    if (!falve.start(binaryPath(QStringLiteral("VantleFalve/shell/vantle-falve")), {}, env))
        return false;
    // The wait also ends when the process dies, so running() is asked again to tell that from
    // readiness.
    if (!waitUntil([&] { return QFile::exists(status) || !falve.running(); }, 20000) || !falve.running())
        return false;
    return true;
}

// The shortcut toggles the picker, so it must be hidden before each call; hidePicker() goes
// between two measurements.
std::optional<double> showPicker(Child& falve)
{
    const std::optional<double> pressed = pressKey({XK_Control_L, XK_Alt_L}, XK_j);
    if (!pressed) {
        std::fputs("Ctrl+Alt+J could not be sent through XTest\n", stderr);
        return std::nullopt;
    }
    const std::optional<double> painted = falve.waitForMark(QStringLiteral("picker rows painted"), 10000);
    if (!painted) {
        std::fprintf(stderr, "no picker rows painted within 10 s of Ctrl+Alt+J (%.0f ms ago)\n", nowMs() - *pressed);
        return std::nullopt;
    }
    return *painted - *pressed;
}

// Returns once the X server has handled the keys, not once the picker is gone; a caller that needs
// it hidden has to wait for that itself.
void hidePicker()
{
    pressKey({XK_Control_L, XK_Alt_L}, XK_j);
}

std::optional<double> startBareWindow(Child& bare, const QProcessEnvironment& env, bool quitAfterPaint)
{
    QStringList args;
    if (quitAfterPaint)
        args << QStringLiteral("--quit-after-paint");
    // Taken before the process is created, so the figure includes launching and loading the
    // program.
    const double started = nowMs();
    if (!bare.start(binaryPath(QStringLiteral("bench/bare_window_app")), args, env))
        return std::nullopt;
    const std::optional<double> painted = bare.waitForMark(QStringLiteral("window painted"), 20000);
    if (!painted)
        return std::nullopt;
    if (quitAfterPaint)
        bare.waitForExit(10000);
    return *painted - started;
}

bool startBareHotKey(Child& bare, const QProcessEnvironment& env, const QString& key, bool readSelection)
{
    QStringList args {QStringLiteral("--key"), key};
    if (readSelection)
        args << QStringLiteral("--read-selection");
    return bare.start(binaryPath(QStringLiteral("bench/bare_hotkey_app")), args, env)
        && bare.waitForMark(QStringLiteral("hot key ready"), 20000).has_value();
}

std::optional<double> bareHotKeyMs(Child& bare, unsigned keysym, const QString& what, int holdMs)
{
    // A mark left from an earlier press would otherwise be taken for this one and give a wrong or
    // negative time.
    bare.discardMarks();
    const std::optional<KeyStroke> stroke = strokeKey({XK_Control_L, XK_Alt_L}, keysym, holdMs);
    if (!stroke)
        return std::nullopt;
    const std::optional<double> painted = bare.waitForMark(what, 10000);
    if (!painted) {
        std::fprintf(stderr, "the bare hot-key app showed no \"%s\" within 10 s\n", qPrintable(what));
        return std::nullopt;
    }
    // Pressed at 1000, released at 1080 and painted at 1095 gives 15 ms when holdMs is 80: the
    // time the key was held is not part of the figure.
    return *painted - (holdMs > 0 ? stroke->released : stroke->pressed);
}

bool startTray(QProcess& trayer)
{
    trayer.setStandardOutputFile(QProcess::nullDevice());
    trayer.setStandardErrorFile(QProcess::nullDevice());
    trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                           QStringLiteral("right"), QStringLiteral("--height"), QStringLiteral("32"),
                                           QStringLiteral("--widthtype"), QStringLiteral("request")});
    if (!trayer.waitForStarted(5000))
        return false;
    // A started trayer is not yet a usable tray, so its ownership of the tray selection is polled
    // on a separate connection.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    static constexpr char name[] = "_NET_SYSTEM_TRAY_S0";
    // The 0 asks the server to create the atom if it does not exist, so polling can begin before
    // trayer has named it. The length leaves out the terminating null.
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    const bool owned = selection != XCB_ATOM_NONE && waitUntil([&] {
        auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        const bool held = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return held;
    }, 10000);
    xcb_disconnect(c);
    return owned;
}

void stopTray(QProcess& trayer)
{
    trayer.terminate();
    if (!trayer.waitForFinished(3000))
        trayer.kill();
    trayer.waitForFinished(3000);
}

bool hasVisibleWindow(qint64 pid)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    xdotool.waitForFinished(5000);
    // xdotool prints the ids of matching windows, so any output means yes. If it cannot start or
    // prints nothing within 5 s, the answer is false.
    return !xdotool.readAllStandardOutput().trimmed().isEmpty();
}

// ---- /proc -------------------------------------------------------------------

std::optional<ProcessFigures> processFigures(qint64 pid)
{
    ProcessFigures figures;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which may hold spaces: state is field 3,
    // utime 14 and stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    // At 100 ticks per second, 250 user and 50 system ticks give 3 s.
    figures.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / ticks;
    // The scheduler's nanoseconds on a processor, summed over the threads,
    // are finer than clock ticks (an idle program uses few of those).
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double nanoseconds = 0;
    bool scheduled = false;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly)) {
            // The first number in schedstat is the time spent on a processor. A thread that ends
            // between the listing and the open is skipped.
            nanoseconds += schedstat.readAll().split(' ').value(0).toDouble();
            scheduled = true;
        }
    }
    // Without any readable schedstat the tick-based figure from above stands.
    if (scheduled)
        figures.cpuSeconds = nanoseconds / 1e9;

    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& l : status.readAll().split('\n')) {
        if (l.startsWith("VmRSS:")) {
            // The value is in kB, so 51200 becomes 50 MiB.
            figures.rssMiB = l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            return figures;
        }
    }
    // A process that has ended but is not yet reaped has no VmRSS line, so it gives no figures at
    // all.
    return std::nullopt;
}

// ---- Waiting -------------------------------------------------------------------

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(loadScaledMs(timeoutMs));
    // The condition is tested before the deadline, so it is evaluated at least once and again
    // after the last sleep. Processing events in between lets QProcess notice that a child has
    // ended.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

void pause(int ms)
{
    // Unlike in waitUntil(), the time is not stretched by the load: it is a fixed span, not a
    // bound.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // With 3 ms left it sleeps 3 ms rather than 10, so the pause does not overshoot by a whole
        // slice.
        QThread::msleep(unsigned(std::clamp<qint64>(deadline.remainingTime(), 0, 10)));
    }
}

} // namespace vantle::bench
