// libatspi and GLib first: their headers use names that Qt defines as macros.
#include <atspi/atspi.h>
#include <xcb/xcb.h>

#include "platform/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QHash>
#include <QUrl>

#include <cerrno>
#include <csignal>

namespace vantle {

namespace {

void objectRef(void* p)
{
    if (p)
        g_object_ref(p);
}

void objectUnref(void* p)
{
    if (p)
        g_object_unref(p);
}

constexpr int defaultTimeoutMs = 220;
constexpr int childLimit = 500;          // children of one element looked at
constexpr int codePointFetchLimit = 65536;
const QChar objectReplacement(0xFFFC);   // stands for an embedded child in web text

enum class Units { codePoints, utf16 };

struct ErrorBox {
    GError* error = nullptr;
    ~ErrorBox()
    {
        if (error)
            g_error_free(error);
    }
    GError** out()
    {
        if (error) {
            g_error_free(error);
            error = nullptr;
        }
        return &error;
    }
    bool failed() const { return error != nullptr; }
    AxError kind() const
    {
        if (!error)
            return AxError::failure;
        const QByteArray message(error->message ? error->message : "");
        if (message.contains("NoReply") || message.contains("imeout") || message.contains("timed out")
            || message.contains("did not receive a reply"))
            return AxError::timedOut;
        return AxError::failure;
    }
};

struct GFreeString {
    gchar* s = nullptr;
    ~GFreeString() { g_free(s); }
    QString toQString() const { return QString::fromUtf8(s); }
};

template <typename T>
struct GRef {
    T* p = nullptr;
    explicit GRef(T* ptr = nullptr) : p(ptr) {}
    ~GRef()
    {
        objectUnref(p);
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    explicit operator bool() const { return p != nullptr; }
};

AtspiAccessible* raw(const AxElement& element) { return static_cast<AtspiAccessible*>(element.handle()); }

QString keyOf(AtspiAccessible* a)
{
    auto* object = reinterpret_cast<AtspiObject*>(a);
    const char* bus = object->app && object->app->bus_name ? object->app->bus_name : "";
    const char* path = object->path ? object->path : "";
    return QString::fromUtf8(bus) + QLatin1Char('|') + QString::fromUtf8(path);
}

QString busOf(AtspiAccessible* a)
{
    auto* object = reinterpret_cast<AtspiObject*>(a);
    return QString::fromUtf8(object->app && object->app->bus_name ? object->app->bus_name : "");
}

// Takes over one reference.
AxElement wrap(AtspiAccessible* a)
{
    if (!a)
        return {};
    const QString key = keyOf(a);
    return AxElement(key, std::shared_ptr<void>(a, [](void* p) { objectUnref(p); }));
}

// Adds a reference.
AxElement share(AtspiAccessible* a)
{
    if (!a)
        return {};
    objectRef(a);
    return wrap(a);
}

bool hasState(AtspiStateSet* set, AtspiStateType state) { return set && atspi_state_set_contains(set, state); }

// Reads from the X server: the active window (or, without a window
// manager, the input focus) and its owner's process id and class.
class XDisplay {
public:
    ~XDisplay()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    struct Window {
        qint64 pid = 0;
        QString windowClass;
        QString desktopId;
    };

    std::optional<Window> activeWindow()
    {
        if (!connect())
            return std::nullopt;
        xcb_window_t window = XCB_WINDOW_NONE;
        const auto active = property(m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        if (active.size() >= 4)
            window = *reinterpret_cast<const xcb_window_t*>(active.constData());
        if (window == XCB_WINDOW_NONE) {
            auto cookie = xcb_get_input_focus(m_connection);
            if (auto* reply = xcb_get_input_focus_reply(m_connection, cookie, nullptr)) {
                window = reply->focus;
                free(reply);
            }
        }
        // Up from the focus to the window that names its process.
        for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT
                            && window != m_root;
             ++depth) {
            const auto pid = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            if (pid.size() >= 4) {
                Window w;
                w.pid = *reinterpret_cast<const quint32*>(pid.constData());
                const QByteArray cls = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
                const QList<QByteArray> parts = cls.split('\0');
                if (parts.size() >= 2)
                    w.windowClass = QString::fromUtf8(parts.at(1));
                QByteArray id = property(window, atom("_GTK_APPLICATION_ID"), XCB_ATOM_ANY);
                if (id.isEmpty())
                    id = property(window, atom("_KDE_NET_WM_DESKTOP_FILE"), XCB_ATOM_ANY);
                w.desktopId = QString::fromUtf8(id).remove(QChar(0));
                return w;
            }
            auto cookie = xcb_query_tree(m_connection, window);
            auto* tree = xcb_query_tree_reply(m_connection, cookie, nullptr);
            if (!tree)
                break;
            window = tree->parent;
            free(tree);
        }
        return std::nullopt;
    }

private:
    bool connect()
    {
        if (m_connection && !xcb_connection_has_error(m_connection))
            return true;
        if (m_connection) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            m_atoms.clear();
        }
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return false;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_root = it.data->root;
        return true;
    }

    xcb_atom_t atom(const char* name)
    {
        const auto found = m_atoms.constFind(QByteArray(name));
        if (found != m_atoms.constEnd())
            return *found;
        auto cookie = xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name);
        xcb_atom_t value = XCB_ATOM_NONE;
        if (auto* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr)) {
            value = reply->atom;
            free(reply);
        }
        m_atoms.insert(QByteArray(name), value);
        return value;
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        if (name == XCB_ATOM_NONE)
            return {};
        auto cookie = xcb_get_property(m_connection, 0, window, name, type, 0, 1024);
        auto* reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        if (!reply)
            return {};
        QByteArray data(static_cast<const char*>(xcb_get_property_value(reply)),
                        xcb_get_property_value_length(reply));
        free(reply);
        return data;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    QHash<QByteArray, xcb_atom_t> m_atoms;
};

void onFocusEvent(AtspiEvent* event, void* data);

} // namespace

struct AtspiAccessibility::Private {
    bool available = false;
    AtspiEventListener* focusListener = nullptr;
    QHash<QString, AxElement> lastFocused; // bus name -> element
    qint64 focusEvents = 0;
    QHash<QString, Units> units;           // bus name -> offset units
    QHash<qint64, QString> names;          // pid -> application name
    XDisplay display;

    Units unitsOf(AtspiAccessible* a)
    {
        const QString bus = busOf(a);
        const auto found = units.constFind(bus);
        if (found != units.constEnd())
            return *found;
        // The toolkit is a property of the application's root element.
        auto* object = reinterpret_cast<AtspiObject*>(a);
        AtspiAccessible* root = object->app && object->app->root ? object->app->root : a;
        ErrorBox error;
        GFreeString toolkit{atspi_accessible_get_toolkit_name(root, error.out())};
        if (error.failed())
            return Units::codePoints; // not remembered: ask again next time
        const Units u = QByteArray(toolkit.s ? toolkit.s : "").compare("Qt", Qt::CaseInsensitive) == 0
            ? Units::utf16
            : Units::codePoints;
        units.insert(bus, u);
        return u;
    }

    AtspiStateSet* states(AtspiAccessible* a)
    {
        // Fresh states: focus and activity change under us.
        atspi_accessible_clear_cache(a);
        return atspi_accessible_get_state_set(a);
    }
};

namespace {

void onFocusEvent(AtspiEvent* event, void* data)
{
    auto* d = static_cast<AtspiAccessibility::Private*>(data);
    ++d->focusEvents;
    if (event && event->source && event->detail1 == 1) {
        const QString bus = busOf(event->source);
        if (!bus.isEmpty()) {
            if (d->lastFocused.size() > 64 && !d->lastFocused.contains(bus))
                d->lastFocused.clear(); // applications come and go; keep only recent ones
            d->lastFocused.insert(bus, share(event->source));
        }
    }
    if (event)
        g_boxed_free(atspi_event_get_type(), event);
}

} // namespace

AtspiAccessibility::AtspiAccessibility(Clock& clock) : Accessibility(clock), d(std::make_unique<Private>())
{
    static const bool initialised = [] {
        const int rc = atspi_init();
        return rc == 0 || rc == 1;
    }();
    d->available = initialised && atspi_get_a11y_bus() != nullptr;
    if (!d->available)
        return;
    atspi_set_timeout(defaultTimeoutMs, 0);
    d->focusListener = atspi_event_listener_new(onFocusEvent, d.get(), nullptr);
    ErrorBox error;
    atspi_event_listener_register(d->focusListener, "object:state-changed:focused", error.out());
}

AtspiAccessibility::~AtspiAccessibility()
{
    if (d->focusListener) {
        ErrorBox error;
        atspi_event_listener_deregister(d->focusListener, "object:state-changed:focused", error.out());
        objectUnref(d->focusListener);
    }
}

bool AtspiAccessibility::isAvailable() const { return d->available; }

qint64 AtspiAccessibility::focusEventCount() const { return d->focusEvents; }

namespace {
QDBusMessage statusCall(const QString& method, const QVariantList& args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"), method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
}
} // namespace

bool AtspiAccessibility::isTrusted()
{
    const QDBusMessage reply =
        statusCall(QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return d->available && reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool AtspiAccessibility::requestTrust()
{
    statusCall(QStringLiteral("Set"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                       QVariant::fromValue(QDBusVariant(true))});
    return isTrusted();
}

std::optional<AxApplication> AtspiAccessibility::frontmostApplication()
{
    const auto window = d->display.activeWindow();
    if (!window || window->pid <= 0)
        return std::nullopt;
    AxApplication app;
    app.pid = window->pid;
    app.windowClass = window->windowClass;
    app.desktopId = window->desktopId;
    const auto known = d->names.constFind(app.pid);
    if (known != d->names.constEnd()) {
        app.name = *known;
    } else if (app.pid != ownProcessId() && !budgetSpent()) {
        // Asked once per process, answered or not, so that an application
        // that stopped answering costs one time-out here at most.
        if (const auto element = doApplicationElement(app)) {
            ErrorBox error;
            GFreeString name{atspi_accessible_get_name(raw(*element), error.out())};
            if (!error.failed())
                app.name = name.toQString();
            d->names.insert(app.pid, app.name);
        }
    }
    if (app.name.isEmpty())
        app.name = app.windowClass;
    return app;
}

bool AtspiAccessibility::isTerminated(const AxApplication& app)
{
    if (app.pid <= 0)
        return true;
    if (::kill(static_cast<pid_t>(app.pid), 0) != 0 && errno == ESRCH)
        return true;
    // A zombie has ended too.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(app.pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z')
            return true;
    }
    return false;
}

AxResult<AxElement> AtspiAccessibility::doApplicationElement(const AxApplication& app)
{
    if (!d->available)
        return std::unexpected(AxError::failure);
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::unexpected(AxError::failure);
    ErrorBox error;
    const int count = atspi_accessible_get_child_count(desktop.p, error.out());
    for (int i = 0; i < count && i < childLimit; ++i) {
        if (budgetSpent())
            return std::unexpected(AxError::timedOut);
        AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop.p, i, error.out());
        if (!child)
            continue;
        const guint pid = atspi_accessible_get_process_id(child, error.out());
        if (!error.failed() && static_cast<qint64>(pid) == app.pid)
            return wrap(child);
        objectUnref(child);
    }
    return std::unexpected(AxError::noValue);
}

void AtspiAccessibility::doSetMessagingTimeout(const AxElement&, std::chrono::milliseconds timeout)
{
    // One time-out for every message of this process; no grace for young
    // applications, so that one that stops answering at once is cut short too.
    atspi_set_timeout(static_cast<gint>(timeout.count()), 0);
}

AxResult<AxElement> AtspiAccessibility::doFocusedElement(const AxElement& application)
{
    AtspiAccessible* app = raw(application);
    const QString bus = busOf(app);
    // The element focus last moved to, when it still has the focus.
    const auto tracked = d->lastFocused.constFind(bus);
    if (tracked != d->lastFocused.constEnd()) {
        GRef<AtspiStateSet> set(d->states(raw(*tracked)));
        if (hasState(set.p, ATSPI_STATE_FOCUSED))
            return *tracked;
    }
    // Otherwise look for it under the active window, breadth first.
    const auto window = doFocusedWindow(application);
    if (!window)
        return std::unexpected(window.error());
    QList<AxElement> queue{*window};
    ErrorBox error;
    for (qsizetype i = 0; i < queue.size() && i < focusSearchLimit; ++i) {
        if (budgetSpent())
            return std::unexpected(AxError::timedOut);
        AtspiAccessible* element = raw(queue.at(i));
        GRef<AtspiStateSet> set(d->states(element));
        if (!set)
            continue;
        if (hasState(set.p, ATSPI_STATE_FOCUSED)) {
            d->lastFocused.insert(bus, queue.at(i));
            return queue.at(i);
        }
        if (!hasState(set.p, ATSPI_STATE_SHOWING) && i > 0)
            continue;
        if (hasState(set.p, ATSPI_STATE_MANAGES_DESCENDANTS))
            continue;
        const int count = atspi_accessible_get_child_count(element, error.out());
        for (int c = 0; c < count && c < childLimit && queue.size() < focusSearchLimit; ++c) {
            // An application that stalls between two children must not cost
            // one full messaging time-out per child.
            if (budgetSpent())
                return std::unexpected(AxError::timedOut);
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(element, c, error.out()))
                queue.push_back(wrap(child));
            else if (error.kind() == AxError::timedOut)
                return std::unexpected(AxError::timedOut);
        }
    }
    return std::unexpected(AxError::noValue);
}

AxResult<AxElement> AtspiAccessibility::doFocusedWindow(const AxElement& application)
{
    AtspiAccessible* app = raw(application);
    ErrorBox error;
    const int count = atspi_accessible_get_child_count(app, error.out());
    if (error.failed())
        return std::unexpected(error.kind());
    for (int i = 0; i < count && i < childLimit; ++i) {
        if (budgetSpent())
            return std::unexpected(AxError::timedOut);
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(app, i, error.out()));
        if (!child) {
            if (error.kind() == AxError::timedOut)
                return std::unexpected(AxError::timedOut);
            continue;
        }
        GRef<AtspiStateSet> set(d->states(child.p));
        if (hasState(set.p, ATSPI_STATE_ACTIVE))
            return share(child.p);
    }
    return std::unexpected(AxError::noValue);
}

AxResult<qint64> AtspiAccessibility::doProcessId(const AxElement& element)
{
    ErrorBox error;
    const guint pid = atspi_accessible_get_process_id(raw(element), error.out());
    if (error.failed())
        return std::unexpected(error.kind());
    return static_cast<qint64>(pid);
}

namespace {

QHash<QString, QString> attributesOf(AtspiAccessible* a)
{
    QHash<QString, QString> out;
    ErrorBox error;
    GHashTable* table = atspi_accessible_get_attributes(a, error.out());
    if (!table)
        return out;
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, table);
    while (g_hash_table_iter_next(&it, &key, &value))
        out.insert(QString::fromUtf8(static_cast<const char*>(key)), QString::fromUtf8(static_cast<const char*>(value)));
    g_hash_table_unref(table);
    return out;
}

bool isEditableTextRole(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return true;
    default:
        return false;
    }
}

bool isStaticTextRole(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_DESCRIPTION_VALUE:
        return true;
    default:
        return false;
    }
}

} // namespace

AxResult<AxRole> AtspiAccessibility::doRole(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    ErrorBox error;
    const AtspiRole role = atspi_accessible_get_role(a, error.out());
    if (error.failed())
        return std::unexpected(error.kind());
    switch (role) {
    case ATSPI_ROLE_APPLICATION:
        return AxRole::application;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
        return AxRole::window;
    case ATSPI_ROLE_DOCUMENT_WEB:
        return AxRole::webArea;
    case ATSPI_ROLE_LINK:
        return AxRole::link;
    case ATSPI_ROLE_MENU_BAR:
        return AxRole::menuBar;
    case ATSPI_ROLE_TOOL_BAR:
        return AxRole::toolbar;
    case ATSPI_ROLE_LANDMARK:
        return attributesOf(a).value(QStringLiteral("xml-roles")).split(QLatin1Char(' ')).contains(
                   QStringLiteral("navigation"))
            ? AxRole::navigation
            : AxRole::other;
    default:
        break;
    }
    if (isEditableTextRole(role) || isStaticTextRole(role)) {
        GRef<AtspiStateSet> set(d->states(a));
        if (!set)
            return std::unexpected(AxError::failure);
        if (isEditableTextRole(role) && hasState(set.p, ATSPI_STATE_EDITABLE))
            return hasState(set.p, ATSPI_STATE_MULTI_LINE) ? AxRole::textArea : AxRole::textField;
        if (role == ATSPI_ROLE_PASSWORD_TEXT)
            return AxRole::textField;
        if (isStaticTextRole(role))
            return AxRole::staticText;
    }
    return AxRole::other;
}

AxResult<AxSubrole> AtspiAccessibility::doSubrole(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    ErrorBox error;
    const AtspiRole role = atspi_accessible_get_role(a, error.out());
    if (error.failed())
        return std::unexpected(error.kind());
    if (role == ATSPI_ROLE_PASSWORD_TEXT)
        return AxSubrole::secureTextField;
    if (role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT) {
        const auto attributes = attributesOf(a);
        if (attributes.value(QStringLiteral("xml-roles")).split(QLatin1Char(' ')).contains(QStringLiteral("searchbox"))
            || attributes.value(QStringLiteral("text-input-type")) == QLatin1String("search"))
            return AxSubrole::searchField;
    }
    return AxSubrole::none;
}

AxResult<AxElement> AtspiAccessibility::doParent(const AxElement& element)
{
    ErrorBox error;
    AtspiAccessible* parent = atspi_accessible_get_parent(raw(element), error.out());
    if (error.failed())
        return std::unexpected(error.kind());
    if (!parent)
        return std::unexpected(AxError::noValue);
    return wrap(parent);
}

AxResult<QList<AxElement>> AtspiAccessibility::doVisibleChildren(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    ErrorBox error;
    const int count = atspi_accessible_get_child_count(a, error.out());
    if (error.failed())
        return std::unexpected(error.kind());
    QList<AxElement> out;
    for (int i = 0; i < count && i < childLimit; ++i) {
        if (budgetSpent())
            break;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, error.out());
        if (!child)
            continue;
        AxElement wrapped = wrap(child);
        GRef<AtspiStateSet> set(d->states(child));
        if (hasState(set.p, ATSPI_STATE_SHOWING))
            out.push_back(std::move(wrapped));
    }
    return out;
}

namespace {

// The text of [start, end) in the application's units.
std::optional<QString> textIn(AtspiText* text, qint64 start, qint64 end, AxError* why)
{
    ErrorBox error;
    GFreeString s{atspi_text_get_text(text, static_cast<gint>(start), static_cast<gint>(end), error.out())};
    if (error.failed()) {
        *why = error.kind();
        return std::nullopt;
    }
    return s.toQString();
}

struct NativeRange {
    qint64 start = 0;
    qint64 end = 0;
};

std::optional<NativeRange> nativeSelection(AtspiText* text, AxError* why)
{
    ErrorBox error;
    const int n = atspi_text_get_n_selections(text, error.out());
    if (error.failed()) {
        *why = error.kind();
        return std::nullopt;
    }
    if (n > 0) {
        AtspiRange* range = atspi_text_get_selection(text, 0, error.out());
        if (error.failed() || !range) {
            *why = error.kind();
            if (range)
                g_free(range);
            return std::nullopt;
        }
        NativeRange r{std::min(range->start_offset, range->end_offset), std::max(range->start_offset, range->end_offset)};
        g_free(range);
        if (r.end > r.start)
            return r;
    }
    const int caret = atspi_text_get_caret_offset(text, error.out());
    if (error.failed() || caret < 0) {
        *why = error.failed() ? error.kind() : AxError::noValue;
        return std::nullopt;
    }
    return NativeRange{caret, caret};
}

} // namespace

AxResult<AxTextRange> AtspiAccessibility::doSelectedRange(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    GRef<AtspiText> text(atspi_accessible_get_text_iface(a));
    if (!text)
        return std::unexpected(AxError::noValue);
    AxError why = AxError::failure;
    const auto native = nativeSelection(text.p, &why);
    if (!native)
        return std::unexpected(why);
    if (d->unitsOf(a) == Units::utf16)
        return AxTextRange{native->start, native->end - native->start};
    const auto prefix = textIn(text.p, 0, native->end, &why);
    if (!prefix)
        return std::unexpected(why);
    const auto start = codePointsToUtf16(*prefix, native->start);
    const auto end = codePointsToUtf16(*prefix, native->end);
    if (!start || !end)
        return std::unexpected(AxError::failure);
    return AxTextRange{*start, *end - *start};
}

AxResult<QString> AtspiAccessibility::doSelectedText(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    GRef<AtspiText> text(atspi_accessible_get_text_iface(a));
    if (!text)
        return std::unexpected(AxError::noValue);
    AxError why = AxError::failure;
    const auto native = nativeSelection(text.p, &why);
    if (!native)
        return std::unexpected(why);
    if (native->end == native->start)
        return QString();
    const auto selected = textIn(text.p, native->start, native->end, &why);
    if (!selected)
        return std::unexpected(why);
    return *selected;
}

namespace {

// Our UTF-16 offset in the application's units, reading the text before it
// when the application counts code points.
std::optional<qint64> toNative(AtspiText* text, Units units, qint64 offset, AxError* why)
{
    if (units == Units::utf16 || offset == 0)
        return offset;
    const auto prefix = textIn(text, 0, offset, why);
    if (!prefix)
        return std::nullopt;
    const auto points = utf16ToCodePoints(*prefix, offset);
    if (!points)
        *why = AxError::failure;
    return points;
}

} // namespace

AxResult<void> AtspiAccessibility::doSetSelectedRange(const AxElement& element, AxTextRange range)
{
    AtspiAccessible* a = raw(element);
    GRef<AtspiText> text(atspi_accessible_get_text_iface(a));
    if (!text)
        return std::unexpected(AxError::unsupported);
    const Units units = d->unitsOf(a);
    AxError why = AxError::failure;
    const auto start = toNative(text.p, units, range.location, &why);
    const auto end = start ? toNative(text.p, units, range.end(), &why) : std::nullopt;
    if (!start || !end)
        return std::unexpected(why);
    ErrorBox error;
    if (range.length == 0) {
        const int n = atspi_text_get_n_selections(text.p, error.out());
        for (int i = n - 1; i >= 0 && !error.failed(); --i)
            atspi_text_remove_selection(text.p, i, error.out());
        if (!atspi_text_set_caret_offset(text.p, static_cast<gint>(*start), error.out()) || error.failed())
            return std::unexpected(error.kind());
        return {};
    }
    const int n = atspi_text_get_n_selections(text.p, error.out());
    const bool ok = n > 0 ? atspi_text_set_selection(text.p, 0, static_cast<gint>(*start), static_cast<gint>(*end),
                                                     error.out())
                          : atspi_text_add_selection(text.p, static_cast<gint>(*start), static_cast<gint>(*end),
                                                     error.out());
    if (!ok || error.failed())
        return std::unexpected(error.kind());
    return {};
}

AxResult<qint64> AtspiAccessibility::doNumberOfCharacters(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    GRef<AtspiText> text(atspi_accessible_get_text_iface(a));
    if (!text)
        return std::unexpected(AxError::noValue);
    ErrorBox error;
    const int count = atspi_text_get_character_count(text.p, error.out());
    if (error.failed())
        return std::unexpected(error.kind());
    // Beyond the largest text we ever read, the code-point count stands in:
    // it is never more than the UTF-16 count.
    if (count <= 0 || count > codePointFetchLimit || d->unitsOf(a) == Units::utf16)
        return static_cast<qint64>(std::max(count, 0));
    AxError why = AxError::failure;
    const auto all = textIn(text.p, 0, count, &why);
    if (!all)
        return std::unexpected(why);
    return all->size();
}

AxResult<QString> AtspiAccessibility::doStringForRange(const AxElement& element, AxTextRange range)
{
    AtspiAccessible* a = raw(element);
    GRef<AtspiText> text(atspi_accessible_get_text_iface(a));
    if (!text)
        return std::unexpected(AxError::noValue);
    AxError why = AxError::failure;
    if (d->unitsOf(a) == Units::utf16) {
        const auto s = textIn(text.p, range.location, range.end(), &why);
        if (!s)
            return std::unexpected(why);
        if (s->size() != range.length)
            return std::unexpected(AxError::failure);
        return *s;
    }
    // Code points: [0, end) in code points covers at least end UTF-16 units.
    const auto prefix = textIn(text.p, 0, range.end(), &why);
    if (!prefix)
        return std::unexpected(why);
    if (prefix->size() < range.end())
        return std::unexpected(AxError::failure);
    return prefix->mid(range.location, range.length);
}

AxResult<bool> AtspiAccessibility::doIsSelectedTextSettable(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(a));
    if (!editable)
        return false;
    GRef<AtspiStateSet> set(d->states(a));
    if (!set)
        return std::unexpected(AxError::failure);
    return hasState(set.p, ATSPI_STATE_EDITABLE) && !hasState(set.p, ATSPI_STATE_READ_ONLY);
}

AxResult<void> AtspiAccessibility::doSetSelectedText(const AxElement& element, const QString& value)
{
    AtspiAccessible* a = raw(element);
    GRef<AtspiText> text(atspi_accessible_get_text_iface(a));
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(a));
    if (!text || !editable)
        return std::unexpected(AxError::unsupported);
    AxError why = AxError::failure;
    const auto native = nativeSelection(text.p, &why);
    if (!native)
        return std::unexpected(why);
    ErrorBox error;
    if (native->end > native->start) {
        if (!atspi_editable_text_delete_text(editable.p, static_cast<gint>(native->start),
                                             static_cast<gint>(native->end), error.out())
            || error.failed())
            return std::unexpected(error.kind());
    }
    const QByteArray utf8 = value.toUtf8();
    // Qt reads the length in UTF-16 units, the toolkits on GLib in bytes.
    const gint length = d->unitsOf(a) == Units::utf16 ? static_cast<gint>(value.size()) : static_cast<gint>(utf8.size());
    if (!atspi_editable_text_insert_text(editable.p, static_cast<gint>(native->start), utf8.constData(), length,
                                         error.out())
        || error.failed())
        return std::unexpected(error.kind());
    return {};
}

AxResult<QString> AtspiAccessibility::doTitle(const AxElement& element)
{
    ErrorBox error;
    GFreeString name{atspi_accessible_get_name(raw(element), error.out())};
    if (error.failed())
        return std::unexpected(error.kind());
    return name.toQString();
}

namespace {

std::optional<QString> documentAddress(AtspiAccessible* a, AxError* why)
{
    GRef<AtspiDocument> document(atspi_accessible_get_document_iface(a));
    if (!document) {
        *why = AxError::noValue;
        return std::nullopt;
    }
    for (const char* name : {"DocURL", "URI", "URL"}) {
        ErrorBox error;
        GFreeString value{atspi_document_get_document_attribute_value(document.p, const_cast<gchar*>(name), error.out())};
        if (error.failed()) {
            *why = error.kind();
            if (*why == AxError::timedOut)
                return std::nullopt;
            continue;
        }
        if (value.s && *value.s)
            return value.toQString();
    }
    *why = AxError::noValue;
    return std::nullopt;
}

} // namespace

AxResult<QVariant> AtspiAccessibility::doDocument(const AxElement& element)
{
    AxError why = AxError::noValue;
    const auto address = documentAddress(raw(element), &why);
    if (!address)
        return std::unexpected(why);
    return QVariant(*address);
}

AxResult<QVariant> AtspiAccessibility::doUrl(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    ErrorBox error;
    const AtspiRole role = atspi_accessible_get_role(a, error.out());
    if (error.failed())
        return std::unexpected(error.kind());
    if (role == ATSPI_ROLE_LINK) {
        GRef<AtspiHyperlink> link(atspi_accessible_get_hyperlink(a));
        if (!link)
            return std::unexpected(AxError::noValue);
        GFreeString uri{atspi_hyperlink_get_uri(link.p, 0, error.out())};
        if (error.failed())
            return std::unexpected(error.kind());
        if (!uri.s || !*uri.s)
            return std::unexpected(AxError::noValue);
        return QVariant(uri.toQString());
    }
    AxError why = AxError::noValue;
    const auto address = documentAddress(a, &why);
    if (!address)
        return std::unexpected(why);
    return QVariant(*address);
}

AxResult<QVariant> AtspiAccessibility::doValue(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    GRef<AtspiText> text(atspi_accessible_get_text_iface(a));
    if (!text)
        return std::unexpected(AxError::noValue);
    ErrorBox error;
    const int count = atspi_text_get_character_count(text.p, error.out());
    if (error.failed())
        return std::unexpected(error.kind());
    AxError why = AxError::failure;
    const auto s = textIn(text.p, 0, std::min(count, codePointFetchLimit), &why);
    if (!s)
        return std::unexpected(why);
    QString value = *s;
    value.remove(objectReplacement);
    return QVariant(value);
}

AxResult<void> AtspiAccessibility::doRaise(const AxElement& window)
{
    GRef<AtspiComponent> component(atspi_accessible_get_component_iface(raw(window)));
    if (!component)
        return std::unexpected(AxError::unsupported);
    ErrorBox error;
    if (!atspi_component_grab_focus(component.p, error.out()) || error.failed())
        return std::unexpected(error.kind());
    return {};
}

} // namespace vantle
