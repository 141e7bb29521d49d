#include "platform/X11Workspace.h"

#include "platform/XConnection.h"

#include "platform/ChildProcess.h"
#include "platform/MimeApps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

Q_LOGGING_CATEGORY(lcWorkspace, "vantle.workspace", QtWarningMsg)

namespace vantle {

namespace {

constexpr int pollMs = 100;
// How long a process that hands URLs to a running instance is waited for.
constexpr qint64 handOverLimitMs = 5000;

// What /proc/<pid>/stat says of a process: its state letter and its start
// (clock ticks since boot; hasStart false when the line is too short to say).
struct ProcessStat {
    char state = 0;
    bool hasStart = false;
    quint64 startTime = 0;
};

// Read straight from the file: this runs for every listed application on
// every capture, where a QFile's own set-up would be most of its cost.
std::optional<ProcessStat> processStat(qint64 pid)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char line[4096];
    std::size_t size = 0;
    while (size < sizeof line) {
        const ssize_t n = ::read(fd, line + size, sizeof line - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size += std::size_t(n);
    }
    ::close(fd);
    // The command name may hold spaces and parentheses: the last ')' ends it.
    const std::string_view text(line, size);
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 > text.size())
        return std::nullopt;
    // The fields after the command name: [0] is the state, [19] the start.
    ProcessStat stat;
    std::string_view rest = text.substr(close + 2);
    for (int field = 0; field <= 19; ++field) {
        const std::size_t space = rest.find(' ');
        const std::string_view value = rest.substr(0, space);
        if (field == 0)
            stat.state = value.empty() ? 0 : value.front();
        else if (field == 19) {
            stat.hasStart = true;
            std::from_chars(value.data(), value.data() + value.size(), stat.startTime);
        }
        if (space == std::string_view::npos)
            break;
        rest.remove_prefix(space + 1);
    }
    return stat;
}

QString executableOf(qint64 pid)
{
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (target.endsWith(QStringLiteral(" (deleted)")))
        target.chop(10);
    return target;
}

QString canonicalProgram(const QString& program)
{
    if (program.isEmpty())
        return {};
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

bool X11Workspace::isInterpreter(const QString& executable)
{
    // A known name, then nothing but a version (python3.11, perl5.36, node-18).
    static constexpr std::string_view names[] = {
        "python", "pypy", "perl", "ruby", "node", "nodejs", "java", "sh", "bash", "dash", "zsh", "ksh",
        "mksh", "fish", "tclsh", "wish", "lua", "luajit", "php", "gjs", "cjs", "guile", "racket", "mono",
        "dotnet", "qml", "qmlscene", "Rscript", "escript", "deno", "bun", "osascript"};
    const QString file = QFileInfo(executable).fileName();
    const auto isVersion = [](QStringView rest) {
        return std::all_of(rest.begin(), rest.end(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        });
    };
    return std::any_of(std::begin(names), std::end(names), [&](std::string_view name) {
        const QLatin1StringView latin(name.data(), qsizetype(name.size()));
        return file.startsWith(latin) && isVersion(QStringView(file).mid(latin.size()));
    });
}

struct X11Workspace::Private {
    QStringList configDirs;
    DesktopEntries* entries = nullptr;

    XConnection x;
    xcb_connection_t* connection = nullptr; // x's, while open
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t stampWindow = XCB_WINDOW_NONE;
    // The window that named the frontmost application last time.
    xcb_window_t lastFrontmost = XCB_WINDOW_NONE;

    // Entry lookups for matching windows, rebuilt when the entries change.
    quint64 indexedRevision = 0;
    QHash<QString, QString> byId;           // lower-case id -> id
    QHash<QString, QString> byWmClass;      // lower-case StartupWMClass -> id
    QHash<QString, QString> byLastLabel;    // lower-case last label of a dotted id -> id
    QHash<QString, QStringList> byProgram;  // canonical program path -> ids
    // The listed entries' applications, made again when the entries change.
    quint64 installedRevision = 0;
    QList<InstalledApplication> installed;

    bool connect()
    {
        const quint64 before = x.generation();
        if (!x.open()) {
            if (!qEnvironmentVariableIsEmpty("DISPLAY"))
                qCWarning(lcWorkspace) << "cannot open the X display";
            connection = nullptr;
            return false;
        }
        if (x.generation() != before)
            stampWindow = XCB_WINDOW_NONE; // made on the connection that is gone
        connection = x.get();
        root = x.root();
        return true;
    }

    xcb_atom_t atom(const char* name) { return x.atom(name); }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        return x.property(window, name, type, 4096);
    }

    QList<quint32> cardinals(xcb_window_t window, const char* name, xcb_atom_t type)
    {
        return toCardinals(property(window, atom(name), type));
    }

    // What is asked of candidate client windows: their describedProperties()
    // (or of a window that was no client last time only its process id),
    // and without a window manager their attributes (mapped, not
    // override-redirect).
    struct Asked {
        QList<xcb_window_t> windows; // the complete ones first
        qsizetype complete = 0;
        QList<xcb_get_window_attributes_cookie_t> attributes; // empty under a window manager
        XConnection::PendingProperties described;             // of the complete ones
        XConnection::PendingProperties pids;                  // of the others
    };
    struct Answer {
        bool complete = false;
        bool shown = true; // mapped and not override-redirect; always under a window manager
        QList<QByteArray> described; // only the process id when not complete
        bool isClient() const { return shown && !toCardinals(described.value(pidAt)).isEmpty(); }
    };
    Asked ask(const QList<xcb_window_t>& complete, const QList<xcb_window_t>& pidOnly, bool withAttributes)
    {
        Asked asked;
        asked.windows = complete + pidOnly;
        asked.complete = complete.size();
        if (withAttributes) {
            asked.attributes.reserve(asked.windows.size());
            for (const xcb_window_t window : std::as_const(asked.windows))
                asked.attributes << xcb_get_window_attributes(connection, window);
        }
        asked.described = x.ask(complete, describedProperties());
        asked.pids = x.ask(pidOnly, {describedProperties().at(pidAt)});
        return asked;
    }
    QHash<xcb_window_t, Answer> take(const Asked& asked)
    {
        QHash<xcb_window_t, Answer> answers;
        const QList<QList<QByteArray>> described = x.take(asked.described) + x.take(asked.pids);
        for (qsizetype i = 0; i < asked.windows.size(); ++i) {
            Answer& answer = answers[asked.windows.at(i)];
            answer.complete = i < asked.complete;
            answer.described = described.value(i);
            if (i < asked.attributes.size()) {
                auto* attrs = xcb_get_window_attributes_reply(connection, asked.attributes.at(i), nullptr);
                answer.shown = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && !attrs->override_redirect;
                free(attrs);
            }
        }
        return answers;
    }
    void discard(const Asked& asked)
    {
        for (const xcb_get_window_attributes_cookie_t cookie : asked.attributes)
            xcb_discard_reply(connection, cookie.sequence);
        for (const XConnection::PendingProperties* pending : {&asked.described, &asked.pids}) {
            for (const xcb_get_property_cookie_t cookie : pending->cookies) {
                if (cookie.sequence)
                    xcb_discard_reply(connection, cookie.sequence);
            }
        }
    }

    // The candidates of the last clients() (the window manager's list, or
    // without one every child of the root), and which of them were clients.
    QList<xcb_window_t> lastCandidates;
    QSet<xcb_window_t> lastClients;
    bool lastManaged = false;

    // The top-level client windows with their describedProperties(): the
    // window manager's list, else (no window manager) the mapped children of
    // the root that name a process.
    struct Clients {
        QList<xcb_window_t> windows;
        QList<QList<QByteArray>> described; // one list per window
    };
    // The list, the root's children (they count only without a window
    // manager) and the questions about last time's candidates go out
    // together: while the windows stay the same, this one round trip answers
    // everything, and every answer is as fresh as the list.
    struct ClientsAsked {
        quint64 generation = 0; // of the connection they were asked on
        XConnection::PendingProperties list;
        xcb_query_tree_cookie_t tree{};
        bool guessedManaged = false;
        Asked guessed;
    };
    ClientsAsked askClients()
    {
        ClientsAsked asked;
        asked.generation = x.generation();
        asked.list = x.ask({root}, {{atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW}});
        asked.tree = xcb_query_tree(connection, root);
        asked.guessedManaged = lastManaged;
        QList<xcb_window_t> complete, pidOnly;
        for (const xcb_window_t window : std::as_const(lastCandidates))
            (asked.guessedManaged || lastClients.contains(window) ? complete : pidOnly) << window;
        asked.guessed = ask(complete, pidOnly, !asked.guessedManaged);
        return asked;
    }
    void discard(const ClientsAsked& asked)
    {
        if (asked.generation != x.generation())
            return; // the connection they were asked on is gone
        for (const xcb_get_property_cookie_t cookie : asked.list.cookies) {
            if (cookie.sequence)
                xcb_discard_reply(connection, cookie.sequence);
        }
        xcb_discard_reply(connection, asked.tree.sequence);
        discard(asked.guessed);
    }
    Clients takeClients(const ClientsAsked& asked)
    {
        const QList<quint32> listed = toCardinals(x.take(asked.list).value(0).value(0));
        auto* tree = xcb_query_tree_reply(connection, asked.tree, nullptr);
        const bool managed = !listed.isEmpty();
        QList<xcb_window_t> candidates;
        if (managed) {
            candidates = {listed.cbegin(), listed.cend()};
        } else if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            candidates = {children, children + xcb_query_tree_children_length(tree)};
        }
        free(tree);

        QHash<xcb_window_t, Answer> answers;
        if (managed == asked.guessedManaged)
            answers = take(asked.guessed);
        else
            discard(asked.guessed);
        // New windows, and windows that have become clients: one more
        // round trip.
        QList<xcb_window_t> more;
        for (const xcb_window_t window : std::as_const(candidates)) {
            const auto found = answers.constFind(window);
            if (found == answers.constEnd() || (!found->complete && (managed || found->isClient())))
                more << window;
        }
        if (!more.isEmpty())
            answers.insert(take(ask(more, {}, !managed)));

        Clients out;
        for (const xcb_window_t window : std::as_const(candidates)) {
            const Answer& answer = answers[window];
            if (!managed && !answer.isClient())
                continue;
            out.windows << window;
            out.described << answer.described;
        }
        lastCandidates = candidates;
        lastClients = {out.windows.cbegin(), out.windows.cend()};
        lastManaged = managed;
        return out;
    }
    Clients clients() { return takeClients(askClients()); }

    // The clients asked right after the frontmost application was read, for
    // a list asked for before the event loop runs again (a capture's): it
    // is answered as of that moment, its round trip made meanwhile.
    std::optional<ClientsAsked> clientsAhead;
    quint64 aheadRun = 0;

    static QList<quint32> toCardinals(const QByteArray& data)
    {
        QList<quint32> out;
        for (qsizetype i = 0; i + 4 <= data.size(); i += 4) {
            quint32 v;
            memcpy(&v, data.constData() + i, 4);
            out << v;
        }
        return out;
    }

    // Whether a window of these types and states is one a task bar shows.
    bool isRegular(const QList<quint32>& types, const QList<quint32>& states)
    {
        if (!types.isEmpty()) {
            const quint32 type = types.first();
            if (type != atom("_NET_WM_WINDOW_TYPE_NORMAL") && type != atom("_NET_WM_WINDOW_TYPE_DIALOG"))
                return false;
        }
        return !states.contains(atom("_NET_WM_STATE_SKIP_TASKBAR"));
    }

    void index()
    {
        const quint64 revision = entries->revision();
        if (indexedRevision == revision)
            return;
        byId.clear();
        byWmClass.clear();
        byLastLabel.clear();
        byProgram.clear();
        // Listed entries first, so that they win over hidden helpers.
        QList<DesktopEntry> ordered = entries->listed();
        for (const DesktopEntry& e : entries->all()) {
            if (!e.listed())
                ordered << e;
        }
        for (const DesktopEntry& e : ordered) {
            // A program started in a terminal shows the terminal's window,
            // never one of its own: such an entry owns no window.
            if (e.terminal)
                continue;
            const QString id = e.app.desktopId;
            byId.insert(id.toLower(), id);
            if (!e.app.startupWMClass.isEmpty() && !byWmClass.contains(e.app.startupWMClass.toLower()))
                byWmClass.insert(e.app.startupWMClass.toLower(), id);
            if (const qsizetype dot = id.lastIndexOf(u'.'); dot >= 0 && !byLastLabel.contains(id.mid(dot + 1).toLower()))
                byLastLabel.insert(id.mid(dot + 1).toLower(), id);
            const QString program = canonicalProgram(e.tryExec.isEmpty() ? e.app.program : e.tryExec);
            if (!program.isEmpty() && !isInterpreter(program))
                byProgram[program] << id;
        }
        indexedRevision = revision;
    }

    // The desktop entry that describes a window's application; program is
    // the canonical path of its executable (the executable itself when it
    // has none).
    QString matchEntry(const QString& appId, const QString& instance, const QString& windowClass,
                       const QString& executable, const QString& program)
    {
        index();
        if (!appId.isEmpty()) {
            QString id = appId;
            if (id.endsWith(QStringLiteral(".desktop")))
                id.chop(8);
            if (const auto found = byId.constFind(id.toLower()); found != byId.constEnd())
                return *found;
        }
        for (const QString& name : {windowClass, instance}) {
            if (name.isEmpty())
                continue;
            if (const auto found = byWmClass.constFind(name.toLower()); found != byWmClass.constEnd())
                return *found;
        }
        for (const QString& name : {windowClass, instance}) {
            if (name.isEmpty())
                continue;
            if (const auto found = byId.constFind(name.toLower()); found != byId.constEnd())
                return *found;
            if (const auto found = byLastLabel.constFind(name.toLower()); found != byLastLabel.constEnd())
                return *found;
        }
        // The executable names one entry only when no other entry runs it
        // (a launcher names many), and never when it is an interpreter: the
        // program it runs is not the interpreter's own application.
        if (!executable.isEmpty() && !isInterpreter(executable)) {
            const auto found = byProgram.constFind(program);
            if (found != byProgram.constEnd() && found->size() == 1)
                return found->first();
        }
        return {};
    }

    // What describe() reads of a window, in the order of `Described`.
    enum Described { pidAt, classAt, gtkIdAt, kdeFileAt, nameAt, typeAt, stateAt };
    QList<XConnection::PropertyRequest> describedProperties()
    {
        return {{atom("_NET_WM_PID"), XCB_ATOM_CARDINAL},
                {XCB_ATOM_WM_CLASS, XCB_ATOM_STRING},
                {atom("_GTK_APPLICATION_ID"), XCB_ATOM_ANY},
                {atom("_KDE_NET_WM_DESKTOP_FILE"), XCB_ATOM_ANY},
                {atom("_NET_WM_NAME"), atom("UTF8_STRING")},
                {atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM},
                {atom("_NET_WM_STATE"), XCB_ATOM_ATOM}};
    }
    // The process id among a window's describedProperties(), 0 when none.
    static qint64 pidOf(const QList<QByteArray>& described)
    {
        const QList<quint32> pid = toCardinals(described.value(pidAt));
        return pid.isEmpty() ? 0 : qint64(pid.first());
    }
    // Whether the window of these describedProperties() is one a task bar shows.
    bool isRegularDescribed(const QList<QByteArray>& described)
    {
        return isRegular(toCardinals(described.value(typeAt)), toCardinals(described.value(stateAt)));
    }

    // The program a process runs: its executable (as /proc names it) and
    // that file's canonical path (the executable itself when it has none).
    struct ProcessImage {
        QString executable;
        QString program;
        // What it is kept by: a process is its id and its start; the file's
        // identity tells when that process has gone on to run another
        // program (exec keeps both the id and the start).
        quint64 startTime = 0;
        dev_t device = 0;
        ino_t inode = 0;
    };
    QHash<qint64, ProcessImage> images;

    ProcessImage imageOf(qint64 pid, quint64 startTime)
    {
        char path[48];
        std::snprintf(path, sizeof path, "/proc/%lld/exe", static_cast<long long>(pid));
        // The file's identity is read before its name: a program changed in
        // between is then read again next time rather than kept wrong.
        struct stat file {};
        const bool known = startTime != 0 && ::stat(path, &file) == 0;
        if (known) {
            const auto found = images.constFind(pid);
            if (found != images.constEnd() && found->startTime == startTime && found->device == file.st_dev
                && found->inode == file.st_ino)
                return *found;
        }
        ProcessImage image;
        image.executable = executableOf(pid);
        if (!image.executable.isEmpty()) {
            const QString canonical = QFileInfo(image.executable).canonicalFilePath();
            image.program = canonical.isEmpty() ? image.executable : canonical;
        }
        if (known) {
            image.startTime = startTime;
            image.device = file.st_dev;
            image.inode = file.st_ino;
            images.insert(pid, image);
        } else {
            images.remove(pid);
        }
        return image;
    }

    // The application of a window from its describedProperties(), read in
    // one round trip with those of other windows; with whether the window is
    // one a task bar shows.
    RunningApplication describe(xcb_window_t window, qint64 pid, const QList<QByteArray>& described)
    {
        RunningApplication app;
        app.pid = pid;
        app.window = window;
        app.regular = isRegularDescribed(described);
        app.startTime = X11Workspace::processStartTime(pid);
        const ProcessImage image = imageOf(pid, app.startTime);
        app.executable = image.executable;
        const QList<QByteArray> cls = described.value(classAt).split('\0');
        const QString instance = cls.size() >= 1 ? QString::fromUtf8(cls.at(0)) : QString();
        app.windowClass = cls.size() >= 2 ? QString::fromUtf8(cls.at(1)) : QString();
        QByteArray appId = described.value(gtkIdAt);
        if (appId.isEmpty())
            appId = described.value(kdeFileAt);
        const QString id = matchEntry(QString::fromUtf8(appId).remove(QChar(0)), instance, app.windowClass,
                                      app.executable, image.program);
        if (!id.isEmpty()) {
            if (const auto entry = entries->entry(id)) {
                app.desktopId = id;
                app.url = entry->app.url();
                app.name = entry->app.name;
            }
        }
        // Without an entry the application is named by its own window: its
        // class, or under an interpreter its instance name (the toolkit makes
        // the class from the script's file name, the instance is the name the
        // program gave itself).
        if (app.name.isEmpty())
            app.name = app.windowClass.isEmpty() || (isInterpreter(app.executable) && !instance.isEmpty())
                           ? instance
                           : app.windowClass;
        if (app.name.isEmpty())
            app.name = QString::fromUtf8(described.value(nameAt));
        return app;
    }

    // The application that owns a window, walking up from a focus that sits
    // inside a client; each window's properties are read with its process id.
    std::optional<RunningApplication> owner(xcb_window_t window)
    {
        for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT
                            && window != root;
             ++depth) {
            const QList<QByteArray> described = x.properties(window, describedProperties());
            if (const qint64 pid = pidOf(described); pid > 0)
                return describe(window, pid, described);
            if (!toCardinals(described.value(pidAt)).isEmpty())
                return std::nullopt; // a window of no process
            auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
            if (!tree)
                break;
            window = tree->parent;
            free(tree);
        }
        return std::nullopt;
    }

    // A current server time: change a property of our own window and read
    // the time of the resulting PropertyNotify.
    xcb_timestamp_t serverTime()
    {
        if (stampWindow == XCB_WINDOW_NONE) {
            stampWindow = xcb_generate_id(connection);
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, stampWindow, root, -1, -1, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        }
        const xcb_atom_t name = atom("_VANTLE_TIMESTAMP");
        const xcb_void_cookie_t change =
            xcb_change_property(connection, XCB_PROP_MODE_APPEND, stampWindow, name, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(connection);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 500) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (!event) {
                if (xcb_connection_has_error(connection))
                    break;
                ::usleep(1000);
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                // A change of an earlier call that gave up waiting is
                // older than this one: only this change's own time counts.
                if (notify->window == stampWindow && notify->atom == name
                    && qint16(quint16(notify->sequence - quint16(change.sequence))) >= 0) {
                    const xcb_timestamp_t time = notify->time;
                    free(event);
                    return time;
                }
            }
            free(event);
        }
        return XCB_CURRENT_TIME;
    }
};

X11Workspace::X11Workspace(QObject* parent, QStringList dataDirs, QStringList configDirs)
    : Workspace(parent), d(std::make_unique<Private>())
{
    d->configDirs = std::move(configDirs);
    d->entries = new DesktopEntries(std::move(dataDirs), this);
}

X11Workspace::~X11Workspace() = default;

DesktopEntries& X11Workspace::entries()
{
    return *d->entries;
}

quint64 X11Workspace::processStartTime(qint64 pid)
{
    const auto stat = processStat(pid);
    return stat ? stat->startTime : 0;
}

QList<RunningApplication> X11Workspace::runningApplications()
{
    QList<RunningApplication> apps;
    if (!d->connect())
        return apps;
    QHash<qint64, qsizetype> byPid;
    std::optional<Private::ClientsAsked> ahead = std::exchange(d->clientsAhead, std::nullopt);
    if (ahead && ahead->generation != d->x.generation())
        ahead.reset();
    const Private::Clients clients = ahead ? d->takeClients(*ahead) : d->clients();
    const QList<xcb_window_t>& windows = clients.windows;
    const QList<QList<QByteArray>>& described = clients.described;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const xcb_window_t window = windows.at(i);
        const QList<QByteArray>& read = described.at(i);
        const qint64 pid = Private::pidOf(read);
        if (pid <= 0)
            continue;
        if (const auto known = byPid.constFind(pid); known != byPid.constEnd()) {
            RunningApplication& app = apps[*known];
            if (!app.regular && d->isRegularDescribed(read)) {
                app.regular = true;
                app.window = window;
            }
            continue;
        }
        RunningApplication app = d->describe(window, pid, read);
        byPid.insert(pid, apps.size());
        apps << app;
    }
    // What was kept of a process goes once it has ended.
    d->images.removeIf([&](const auto& kept) {
        if (byPid.contains(kept.key()))
            return false;
        const auto stat = processStat(kept.key());
        return !stat || stat->startTime != kept.value().startTime;
    });
    return apps;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    if (!d->connect())
        return std::nullopt;
    // The active window and the input focus, asked together: the focus
    // counts where no window manager names an active window. With them go
    // the properties of the window that was frontmost last time: while it
    // still is, this one round trip answers everything, read fresh.
    const xcb_get_input_focus_cookie_t focus = xcb_get_input_focus(d->connection);
    const xcb_window_t last = d->lastFrontmost;
    const XConnection::PendingProperties ahead =
        last != XCB_WINDOW_NONE ? d->x.ask({last}, d->describedProperties()) : XConnection::PendingProperties{};
    xcb_window_t window = XCB_WINDOW_NONE;
    if (const auto active = d->cardinals(d->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW); !active.isEmpty())
        window = active.first();
    if (auto* reply = xcb_get_input_focus_reply(d->connection, focus, nullptr)) {
        if (window == XCB_WINDOW_NONE)
            window = reply->focus;
        free(reply);
    }
    std::optional<RunningApplication> front;
    const QList<QByteArray> described = ahead.cookies.isEmpty() ? QList<QByteArray>() : d->x.take(ahead).value(0);
    if (window == last && Private::pidOf(described) > 0)
        front = d->describe(window, Private::pidOf(described), described);
    else
        front = d->owner(window);
    d->lastFrontmost = front ? front->window : xcb_window_t(XCB_WINDOW_NONE);
    return front;
}

void X11Workspace::prepareRunningApplications()
{
    // The questions are dropped unanswered when nothing took them by the
    // next turn of the event loop.
    if (!d->clientsAhead && d->connect()) {
        d->clientsAhead = d->askClients();
        xcb_flush(d->connection);
        const quint64 run = ++d->aheadRun;
        QMetaObject::invokeMethod(
            this,
            [this, run] {
                if (run == d->aheadRun && d->clientsAhead)
                    d->discard(*std::exchange(d->clientsAhead, std::nullopt));
            },
            Qt::QueuedConnection);
    }
}

bool X11Workspace::activate(const RunningApplication& app)
{
    if (!d->connect() || isTerminated(app))
        return false;
    // The window it was seen with, else its first regular window now.
    xcb_window_t window = XCB_WINDOW_NONE;
    const Private::Clients clients = d->clients();
    if (app.window != 0 && clients.windows.contains(app.window))
        window = app.window;
    for (qsizetype i = 0; window == XCB_WINDOW_NONE && i < clients.windows.size(); ++i) {
        const QList<QByteArray>& read = clients.described.at(i);
        if (Private::pidOf(read) == app.pid && d->isRegularDescribed(read))
            window = clients.windows.at(i);
    }
    if (window == XCB_WINDOW_NONE) {
        qCDebug(lcWorkspace) << "no window to activate for pid" << app.pid;
        return false;
    }
    const xcb_timestamp_t time = d->serverTime();
    const bool managed = !d->cardinals(d->root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).isEmpty();
    if (managed) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = d->atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2; // a request on the user's behalf, as a task bar makes
        message.data.data32[1] = time;
        message.data.data32[2] = XCB_WINDOW_NONE;
        xcb_send_event(d->connection, 0, d->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // No window manager: raise and focus it ourselves.
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(d->connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(d->connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, time);
    }
    xcb_flush(d->connection);
    return !xcb_connection_has_error(d->connection);
}

bool X11Workspace::isTerminated(const RunningApplication& app)
{
    if (app.pid <= 0)
        return true;
    if (::kill(static_cast<pid_t>(app.pid), 0) != 0 && errno == ESRCH)
        return true;
    const auto stat = processStat(app.pid);
    if (!stat)
        return true;
    if (stat->state == 'Z' || stat->state == 'X')
        return true;
    // The id now names a later process: ours has ended.
    return app.startTime != 0 && stat->hasStart && stat->startTime != app.startTime;
}

QList<InstalledApplication> X11Workspace::installedApplications()
{
    // The same list (shared) for as long as the entries are unchanged.
    const quint64 revision = d->entries->revision();
    if (d->installedRevision != revision) {
        d->installed.clear();
        for (const DesktopEntry& entry : d->entries->listed())
            d->installed << entry.app;
        d->installedRevision = revision;
    }
    return d->installed;
}

std::optional<InstalledApplication> X11Workspace::application(const QString& desktopId)
{
    if (const auto entry = d->entries->entry(desktopId))
        return entry->app;
    return std::nullopt;
}

std::optional<InstalledApplication> X11Workspace::applicationAt(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    if (const auto entry = d->entries->entryAt(url.toLocalFile()))
        return entry->app;
    return std::nullopt;
}

std::optional<InstalledApplication> X11Workspace::defaultApplication(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty())
        return std::nullopt;
    const QString type = scheme == u"file" ? QString() : QStringLiteral("x-scheme-handler/") + scheme;
    if (type.isEmpty())
        return std::nullopt;

    QStringList configDirs = d->configDirs;
    if (configDirs.isEmpty()) {
        QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (!home.startsWith(u'/'))
            home = QDir::homePath() + QStringLiteral("/.config");
        configDirs << home;
        QString rest = qEnvironmentVariable("XDG_CONFIG_DIRS");
        if (rest.isEmpty())
            rest = QStringLiteral("/etc/xdg");
        configDirs << rest.split(u':', Qt::SkipEmptyParts);
    }
    // mimeapps.list files in precedence order, desktop-specific ones first.
    QStringList files;
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    auto addDir = [&](const QString& dir) {
        for (const QString& desktop : desktops)
            files << dir + u'/' + desktop.toLower() + QStringLiteral("-mimeapps.list");
        files << dir + QStringLiteral("/mimeapps.list");
    };
    for (const QString& dir : configDirs)
        addDir(dir);
    for (const QString& dir : d->entries->dataDirs())
        addDir(dir + QStringLiteral("/applications"));

    auto firstInstalled = [&](const QString& value) -> std::optional<InstalledApplication> {
        for (const QString& id : MimeApps::desktopIds(value)) {
            if (const auto app = application(id))
                return app;
        }
        return std::nullopt;
    };
    auto readKey = [&](const QString& path, const QString& group, const QString& key) -> QString {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return MimeApps::value(file, group, key);
    };
    for (const QString& file : files) {
        if (const auto app = firstInstalled(readKey(file, QStringLiteral("Default Applications"), type)))
            return app;
    }
    for (const QString& file : files) {
        if (const auto app = firstInstalled(readKey(file, QStringLiteral("Added Associations"), type)))
            return app;
    }
    for (const QString& dir : d->entries->dataDirs()) {
        const QString cache = dir + QStringLiteral("/applications/mimeinfo.cache");
        if (const auto app = firstInstalled(readKey(cache, QStringLiteral("MIME Cache"), type)))
            return app;
    }
    // Nothing configured: the distribution's web browser, then any entry
    // that says it opens the scheme.
    const QList<DesktopEntry> all = d->entries->all();
    if (scheme == u"http" || scheme == u"https") {
        const QString browser = canonicalProgram(QStringLiteral("x-www-browser"));
        for (const DesktopEntry& entry : all) {
            if (!browser.isEmpty() && entry.listed() && entry.mimeTypes.contains(type)
                && canonicalProgram(entry.tryExec.isEmpty() ? entry.app.program : entry.tryExec) == browser)
                return entry.app;
        }
    }
    for (const DesktopEntry& entry : all) {
        if (entry.listed() && entry.mimeTypes.contains(type))
            return entry.app;
    }
    return std::nullopt;
}

void X11Workspace::launch(const DesktopEntry& entry, const QList<QUrl>& urls, OpenCompletion completion)
{
    auto fail = [this, completion](const QString& message) {
        QMetaObject::invokeMethod(this, [completion, message] { completion(std::unexpected(message)); },
                                  Qt::QueuedConnection);
    };
    const auto lines = DesktopEntryFormat::commandLines(entry, urls);
    if (!lines) {
        qCWarning(lcWorkspace) << "cannot launch" << entry.app.desktopId << lines.error();
        fail(lines.error());
        return;
    }
    QString workingDirectory = entry.workingDirectory;
    if (!workingDirectory.isEmpty() && !QFileInfo(workingDirectory).isDir())
        workingDirectory.clear();
    // URLs for an application that runs already usually go through a new
    // process that hands them to the running one and ends (as browsers do):
    // its window is listed before it has the URLs, so the open is complete
    // only once that process is done.
    bool running = false;
    if (!urls.isEmpty()) {
        for (const RunningApplication& app : runningApplications())
            running = running || (app.desktopId == entry.app.desktopId && app.regular && app.pid != ownProcessId());
    }
    QList<qint64> started;
    for (const QStringList& line : *lines) {
        qint64 pid = 0;
        if (const auto error = launchDetached(line.first(), line.mid(1), workingDirectory, &pid)) {
            qCWarning(lcWorkspace) << "cannot launch" << entry.app.desktopId << *error;
            fail(*error);
            return;
        }
        if (pid > 0)
            started << pid;
    }
    waitForWindow(entry.app.desktopId, std::move(completion), running ? started : QList<qint64>());
}

void X11Workspace::waitForWindow(const QString& desktopId, OpenCompletion completion, const QList<qint64>& handOver)
{
    auto* timer = new QTimer(this);
    timer->setInterval(pollMs);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const qint64 limit = m_openTimeout.count();
    connect(timer, &QTimer::timeout, this, [this, timer, clock, limit, desktopId, completion, handOver] {
        const bool late = clock->elapsed() >= limit;
        // While URLs are being handed over, only a window of a started
        // process itself will do; the running one once they are done (or
        // take too long about it).
        const bool handing = clock->elapsed() < handOverLimitMs
            && std::any_of(handOver.cbegin(), handOver.cend(), [&](qint64 pid) {
                   RunningApplication started;
                   started.pid = pid;
                   return !isTerminated(started);
               });
        std::optional<RunningApplication> own, other;
        for (const RunningApplication& app : runningApplications()) {
            if (app.desktopId != desktopId || !app.regular || app.pid == ownProcessId())
                continue;
            if (handOver.contains(app.pid)) {
                own = app;
                break;
            }
            if (!other)
                other = app;
        }
        const std::optional<RunningApplication> found = own ? own : (!handing || late) ? other : std::nullopt;
        if (found) {
            timer->deleteLater();
            timer->stop();
            activate(*found);
            completion(*found);
            return;
        }
        if (late) {
            timer->stop();
            timer->deleteLater();
            const auto entry = d->entries->entry(desktopId);
            completion(std::unexpected(
                QStringLiteral("%1 did not open a window.").arg(entry ? entry->app.name : desktopId)));
        }
    });
    timer->start();
}

void X11Workspace::openApplication(const QUrl& application, OpenCompletion completion)
{
    const auto entry = application.isLocalFile() ? d->entries->entryAt(application.toLocalFile()) : std::nullopt;
    if (!entry) {
        QMetaObject::invokeMethod(
            this, [completion] { completion(std::unexpected(QStringLiteral("The application is not installed."))); },
            Qt::QueuedConnection);
        return;
    }
    for (const RunningApplication& app : runningApplications()) {
        if (app.desktopId == entry->app.desktopId && app.regular && app.pid != ownProcessId()) {
            activate(app);
            QMetaObject::invokeMethod(this, [completion, app] { completion(app); }, Qt::QueuedConnection);
            return;
        }
    }
    launch(*entry, {}, std::move(completion));
}

void X11Workspace::openURLs(const QList<QUrl>& urls, const QUrl& application, OpenCompletion completion)
{
    const auto entry = application.isLocalFile() ? d->entries->entryAt(application.toLocalFile()) : std::nullopt;
    if (!entry) {
        QMetaObject::invokeMethod(
            this, [completion] { completion(std::unexpected(QStringLiteral("The application is not installed."))); },
            Qt::QueuedConnection);
        return;
    }
    launch(*entry, urls, std::move(completion));
}

bool X11Workspace::openURL(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    if (const auto app = defaultApplication(url)) {
        if (const auto entry = d->entries->entry(app->desktopId)) {
            const auto lines = DesktopEntryFormat::commandLines(*entry, {url});
            if (lines) {
                for (const QStringList& line : *lines) {
                    if (launchDetached(line.first(), line.mid(1), entry->workingDirectory))
                        return false;
                }
                return true;
            }
        }
    }
    // No handler we can read: the desktop's own opener, when there is one.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    return !launchDetached(opener, {url.toString(QUrl::FullyEncoded)}).has_value();
}

} // namespace vantle
