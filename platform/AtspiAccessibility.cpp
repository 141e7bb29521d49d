// libatspi and GLib first: their headers use names that Qt defines as macros.
#include <atspi/atspi.h>
#include <xcb/xcb.h>

#include "platform/AtspiAccessibility.h"

#include "platform/KeySynth.h"
#include "platform/QuitOnSignals.h"
#include "platform/XConnection.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QUrl>

#include <cerrno>
#include <functional>
#include <utility>
#include <csignal>
#include <vector>
#include <unistd.h>

namespace vantle {

namespace {

Q_LOGGING_CATEGORY(lcAx, "vantle.accessibility", QtWarningMsg)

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

// The limits on other applications' answers (the messaging time-outs) are
// set for an optimised build; our own dispatching of the messages that come
// meanwhile counts against them. A build whose own code runs several times
// slower (the sanitizer build) stretches them by VANTLE_TIME_SCALE, which
// that build defines.
#ifndef VANTLE_TIME_SCALE
#define VANTLE_TIME_SCALE 1
#endif
constexpr int stretch = VANTLE_TIME_SCALE;
static_assert(stretch >= 1, "VANTLE_TIME_SCALE stretches limits, it never shortens them");

constexpr int defaultTimeoutMs = 220 * stretch;
constexpr int childLimit = 500;          // children of one element looked at
const QChar objectReplacement(0xFFFC);   // stands for an embedded child in web text

// How an application counts text offsets. Unknown until its text shows it;
// until then, offsets count alike in every unit.
enum class Units { unknown, codePoints, utf16, utf16Padded };
const QChar filler(0xFEFF);              // second unit of a character sent as two
constexpr int textLimit = 1 << 20;       // characters of one element's text read at once
constexpr int embedDepthLimit = 8;       // nested embedded objects followed
// Not stretched: an application that ignores an edit is found out by this
// wait, and must leave the rest of the caller's budget for typing the text.
constexpr std::chrono::milliseconds applyWait{500};   // for an edit to show
// For a caret move to show: a browser's page applies it late on a loaded
// machine, and the wait ends as soon as it shows.
constexpr std::chrono::milliseconds moveWait{1500};
// An application that says it inserted the text may apply it a good while
// later (an editor that edits asynchronously, a busy machine): it gets this
// long before it counts as ignoring the insert and the text is typed, since
// a late insert on top of typed text writes the answer twice.
constexpr std::chrono::milliseconds saidInsertedWait{1200};
// For one run of typed keys to show: long enough for a loaded machine, where
// an application takes its keys late, while the caller's budget bounds it.
constexpr std::chrono::milliseconds typingWait{2500 * stretch};
// The time each run of typed keys has (the operation's budget is renewed to
// it before every run and after it shows): a long text gets time with its
// length, and the read-back after the last run its share.
constexpr std::chrono::milliseconds typingRunBudget{typingWait + std::chrono::milliseconds(2000 * stretch)};
constexpr std::chrono::milliseconds pollInterval{15};
constexpr int leafLookLimit = 32;        // children looked at for text leaves or a search icon
// How long questions asked ahead of a capture stay its own: they stand for
// the moment the capture began, a round trip to the X server before.
constexpr std::chrono::milliseconds preparedLife{25};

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

// The value of an AT-SPI call that reports failure through a GError.
template <typename Call>
auto checked(Call&& call) -> AxResult<decltype(call(std::declval<GError**>()))>
{
    ErrorBox error;
    auto value = call(error.out());
    if (error.failed())
        return std::unexpected(error.kind());
    return value;
}

// The string an AT-SPI call returns (freed here), or why there is none.
template <typename Call>
AxResult<QString> checkedString(Call&& call)
{
    ErrorBox error;
    GFreeString value{call(error.out())};
    if (error.failed())
        return std::unexpected(error.kind());
    return value.toQString();
}

// The outcome of an AT-SPI request that answers whether it was carried out.
AxResult<void> carriedOut(gboolean ok, const ErrorBox& error)
{
    if (!ok || error.failed())
        return std::unexpected(error.kind());
    return {};
}

template <typename T>
struct GRef {
    T* p = nullptr;
    explicit GRef(T* ptr = nullptr) : p(ptr) {}
    ~GRef()
    {
        objectUnref(p);
    }
    GRef(GRef&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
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
bool hasState(quint64 states, AtspiStateType state) { return (states >> state) & 1U; }

// Whether the element has a text interface (known with the element: no message).
bool hasText(AtspiAccessible* element)
{
    GRef<AtspiText> text(atspi_accessible_get_text_iface(element));
    return text.p != nullptr;
}

// Calls to another application sent together and waited for together: one
// round trip for all of them, where libatspi makes one each. Each goes where
// libatspi sends it (the element's application over its connection, the bus
// or the application's own), and the application answers them in order.
class CallBatch {
public:
    explicit CallBatch(int timeoutMs) : m_timeoutMs(timeoutMs) {}
    ~CallBatch()
    {
        for (Call& call : m_calls) {
            if (call.pending) {
                dbus_pending_call_cancel(call.pending);
                dbus_pending_call_unref(call.pending);
            }
            if (call.reply)
                dbus_message_unref(call.reply);
        }
    }
    CallBatch(const CallBatch&) = delete;
    CallBatch& operator=(const CallBatch&) = delete;

    // A method of the element with integer arguments; the index of its answer.
    int call(AtspiAccessible* a, const char* interface, const char* method, std::initializer_list<dbus_int32_t> args = {})
    {
        DBusMessage* message = messageTo(a, interface, method);
        for (dbus_int32_t arg : args) {
            if (message && !dbus_message_append_args(message, DBUS_TYPE_INT32, &arg, DBUS_TYPE_INVALID)) {
                dbus_message_unref(message);
                message = nullptr;
            }
        }
        return send(a, message);
    }
    // A property of the element.
    int property(AtspiAccessible* a, const char* interface, const char* name)
    {
        DBusMessage* message = messageTo(a, DBUS_INTERFACE_PROPERTIES, "Get");
        if (message
            && !dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                         DBUS_TYPE_INVALID)) {
            dbus_message_unref(message);
            message = nullptr;
        }
        return send(a, message);
    }
    // Every answer in (or its time-out).
    void wait()
    {
        for (Call& call : m_calls) {
            if (!call.pending)
                continue;
            dbus_pending_call_block(call.pending);
            call.reply = dbus_pending_call_steal_reply(call.pending);
            dbus_pending_call_unref(call.pending);
            call.pending = nullptr;
        }
    }

    AxResult<quint64> states(int index) const
    {
        DBusMessageIter it;
        const auto why = first(index, DBUS_TYPE_ARRAY, &it);
        if (why)
            return std::unexpected(*why);
        DBusMessageIter array;
        dbus_message_iter_recurse(&it, &array);
        if (dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_UINT32)
            return std::unexpected(AxError::failure);
        const dbus_uint32_t* words = nullptr;
        int count = 0;
        dbus_message_iter_get_fixed_array(&array, &words, &count);
        if (count != 2 || !words)
            return std::unexpected(AxError::failure);
        return (quint64(words[1]) << 32) | words[0];
    }
    AxResult<quint32> uint32(int index) const { return basic<dbus_uint32_t>(index, DBUS_TYPE_UINT32); }
    AxResult<int> int32(int index) const { return basic<dbus_int32_t>(index, DBUS_TYPE_INT32); }
    AxResult<QString> string(int index) const
    {
        const auto value = basic<const char*>(index, DBUS_TYPE_STRING);
        if (!value)
            return std::unexpected(value.error());
        return QString::fromUtf8(*value ? *value : "");
    }
    // An answer of two integers (a range's two ends).
    AxResult<std::pair<int, int>> int32Pair(int index) const
    {
        DBusMessageIter it;
        if (const auto why = first(index, DBUS_TYPE_INT32, &it))
            return std::unexpected(*why);
        dbus_int32_t a = 0;
        dbus_int32_t b = 0;
        dbus_message_iter_get_basic(&it, &a);
        if (!dbus_message_iter_next(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_INT32)
            return std::unexpected(AxError::failure);
        dbus_message_iter_get_basic(&it, &b);
        return std::pair{int(a), int(b)};
    }

private:
    struct Call {
        DBusPendingCall* pending = nullptr;
        DBusMessage* reply = nullptr;
    };

    // The first value of answer index, of a basic type.
    template <typename T>
    AxResult<T> basic(int index, int type) const
    {
        DBusMessageIter it;
        if (const auto why = first(index, type, &it))
            return std::unexpected(*why);
        T value{};
        dbus_message_iter_get_basic(&it, &value);
        return value;
    }

    static DBusMessage* messageTo(AtspiAccessible* a, const char* interface, const char* method)
    {
        auto* object = reinterpret_cast<AtspiObject*>(a);
        if (!object || !object->app || !object->app->bus || !object->app->bus_name || !object->path)
            return nullptr;
        return dbus_message_new_method_call(object->app->bus_name, object->path, interface, method);
    }

    int send(AtspiAccessible* a, DBusMessage* message)
    {
        Call call;
        if (message) {
            auto* object = reinterpret_cast<AtspiObject*>(a);
            if (!dbus_connection_send_with_reply(object->app->bus, message, &call.pending, m_timeoutMs))
                call.pending = nullptr;
            dbus_message_unref(message);
        }
        m_calls.push_back(call);
        return int(m_calls.size()) - 1;
    }

    // Why answer index has no first value of the type (unwrapping a
    // property's variant), or nothing with it at *it.
    std::optional<AxError> first(int index, int type, DBusMessageIter* it) const
    {
        if (index < 0 || index >= int(m_calls.size()) || !m_calls[size_t(index)].reply)
            return AxError::failure;
        DBusMessage* reply = m_calls[size_t(index)].reply;
        if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
            const char* name = dbus_message_get_error_name(reply);
            const bool late = name
                && (qstrcmp(name, DBUS_ERROR_NO_REPLY) == 0 || qstrcmp(name, DBUS_ERROR_TIMEOUT) == 0
                    || qstrcmp(name, DBUS_ERROR_TIMED_OUT) == 0);
            return late ? AxError::timedOut : AxError::failure;
        }
        if (!dbus_message_iter_init(reply, it))
            return AxError::failure;
        if (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_VARIANT && type != DBUS_TYPE_VARIANT) {
            DBusMessageIter inner;
            dbus_message_iter_recurse(it, &inner);
            *it = inner;
        }
        if (dbus_message_iter_get_arg_type(it) != type)
            return AxError::failure;
        return std::nullopt;
    }

    int m_timeoutMs;
    std::vector<Call> m_calls;
};

// Reads from the X server: the active window (or, without a window
// manager, the input focus) and its owner's process id and class.
class XDisplay {
public:
    struct Window {
        qint64 pid = 0;
        QString windowClass;
        QString desktopId;
    };

    std::optional<Window> activeWindow()
    {
        if (!m_x.open())
            return std::nullopt;
        xcb_connection_t* connection = m_x.get();
        const xcb_window_t root = m_x.root();
        xcb_window_t window = XCB_WINDOW_NONE;
        const auto active = property(root, m_x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        if (active.size() >= 4)
            window = *reinterpret_cast<const xcb_window_t*>(active.constData());
        if (window == XCB_WINDOW_NONE) {
            auto cookie = xcb_get_input_focus(connection);
            if (auto* reply = xcb_get_input_focus_reply(connection, cookie, nullptr)) {
                window = reply->focus;
                free(reply);
            }
        }
        // Up from the focus to the window that names its process.
        for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT
                            && window != root;
             ++depth) {
            // Everything of the window in one round trip.
            const QList<QByteArray> read = m_x.properties(window, {{m_x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL},
                                                                   {XCB_ATOM_WM_CLASS, XCB_ATOM_STRING},
                                                                   {m_x.atom("_GTK_APPLICATION_ID"), XCB_ATOM_ANY},
                                                                   {m_x.atom("_KDE_NET_WM_DESKTOP_FILE"), XCB_ATOM_ANY}},
                                                          1024);
            const QByteArray pid = read.value(0);
            if (pid.size() >= 4) {
                Window w;
                w.pid = *reinterpret_cast<const quint32*>(pid.constData());
                const QList<QByteArray> parts = read.value(1).split('\0');
                if (parts.size() >= 2)
                    w.windowClass = QString::fromUtf8(parts.at(1));
                QByteArray id = read.value(2);
                if (id.isEmpty())
                    id = read.value(3);
                w.desktopId = QString::fromUtf8(id).remove(QChar(0));
                return w;
            }
            auto cookie = xcb_query_tree(connection, window);
            auto* tree = xcb_query_tree_reply(connection, cookie, nullptr);
            if (!tree)
                break;
            window = tree->parent;
            free(tree);
        }
        return std::nullopt;
    }

private:
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        return m_x.property(window, name, type, 1024);
    }

    XConnection m_x;
};

void onFocusEvent(AtspiEvent* event, void* data);

struct NativeRange {
    qint64 start = 0;
    qint64 end = 0;
};

bool isPair(const QString& s, qsizetype i)
{
    return i + 1 < s.size() && s.at(i).isHighSurrogate() && s.at(i + 1).isLowSurrogate();
}

bool insidePair(const QString& s, qint64 offset)
{
    return offset > 0 && offset < s.size() && isPair(s, offset - 1);
}

// An element's whole text in our units (fillers removed), and the mapping
// between the application's offsets and ours.
struct TextView {
    QString text;
    Units units = Units::unknown;
    std::optional<qint64> toOurs(qint64 native) const;
    std::optional<qint64> toNative(qint64 ours) const;
    AxResult<AxTextRange> toOurs(NativeRange native) const;
};

std::optional<qint64> TextView::toOurs(qint64 native) const
{
    if (native < 0)
        return std::nullopt;
    if (units == Units::utf16 || units == Units::utf16Padded) {
        if (native > text.size() || insidePair(text, native))
            return std::nullopt;
        return native;
    }
    return codePointsToUtf16(text, native);
}

std::optional<qint64> TextView::toNative(qint64 ours) const
{
    if (units == Units::utf16 || units == Units::utf16Padded) {
        if (ours < 0 || ours > text.size() || insidePair(text, ours))
            return std::nullopt;
        return ours;
    }
    return utf16ToCodePoints(text, ours);
}

AxResult<AxTextRange> TextView::toOurs(NativeRange native) const
{
    const auto start = toOurs(native.start);
    const auto end = toOurs(native.end);
    if (!start || !end)
        return std::unexpected(AxError::failure);
    return AxTextRange{*start, *end - *start};
}

// An element with its text interface and its whole text, read together: how
// every call on an element's text begins.
struct ElementText {
    AtspiAccessible* element = nullptr;
    GRef<AtspiText> text;
    TextView view;
};

} // namespace

// Forgets the session's accessibility switch as soon as it changes, or its
// keeper (the accessibility bus launcher) comes or goes.
class TrustWatch final : public QObject {
    Q_OBJECT
public:
    explicit TrustWatch(std::optional<bool>& known)
        : m_known(known),
          m_owner(QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus(),
                  QDBusServiceWatcher::WatchForOwnerChange)
    {
        watching = QDBusConnection::sessionBus().connect(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
            SLOT(forget()));
        connect(&m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrustWatch::forget);
    }
    // Whether a change will be heard: only then is an answer kept.
    bool watching = false;

public Q_SLOTS:
    void forget() { m_known.reset(); }

private:
    std::optional<bool>& m_known;
    QDBusServiceWatcher m_owner;
};

struct AtspiAccessibility::Private {
    bool available = false;
    int timeoutMs = defaultTimeoutMs; // for each message to another application
    // The switch's last answer, kept while a change would be heard.
    std::optional<bool> trusted;
    std::unique_ptr<TrustWatch> trustWatch;
    AtspiEventListener* focusListener = nullptr;
    std::function<void()> focusTaken; // an element took the focus
    std::function<qint64()> focusLost; // the element focused last lost it
    QHash<QString, AxElement> lastFocused; // bus name -> element
    // The element focused last lost the focus, and nothing of its
    // application took it since: bus name -> the loss's mark.
    QHash<QString, qint64> focusLosses;
    void focused(const QString& bus, const AxElement& element)
    {
        lastFocused.insert(bus, element);
        focusLosses.remove(bus);
    }
    // What the last capture of an application found, tried first next time
    // and forgotten when it fails: its element as the desktop lists it (pid
    // -> element) and the window of it that was active (bus name -> window).
    QHash<qint64, AxElement> applications;
    QHash<QString, AxElement> activeWindows;
    qint64 focusEvents = 0;
    QHash<QString, Units> units;           // bus name -> offset units
    QHash<qint64, QString> names;          // pid -> application name
    // Unique bus name -> process id. A unique name is never given to another
    // connection of the bus, so its answer holds while the bus runs.
    QHash<QString, qint64> pids;
    AxResult<qint64> processOf(AtspiAccessible* a);
    XDisplay display;

    QSet<QString> typedInto;               // bus names of applications written with keys
    // Fields last written with keys after their application said it took an
    // insert it had not applied by then (element keys).
    QSet<QString> changesLate;
    XTestKeySynth keys;

    AxResult<TextView> view(AtspiAccessible* a, AtspiText* text);
    // The view of a text as the application sent it, count characters long
    // in its units.
    TextView viewOf(AtspiAccessible* a, QString raw, qint64 count);
    // The element's text; withoutText when it has no text interface.
    AxResult<ElementText> textOf(const AxElement& element, AxError withoutText);
    enum class Expand {
        selection, // the selected part of each object; fails when one cannot be read
        links,     // the text of links only; other objects are left out
        all,       // every object's whole text, blocks on lines of their own
    };
    std::optional<QString> expandEmbedded(AtspiAccessible* a, const TextView& v, qint64 start, qint64 end,
                                          Expand mode, int depth, AxError* why);
    // What a capture takes of a field: its text, and its selection as
    // selection(caretAtAnEnd) gives it.
    AxFieldText fieldOf(const ElementText& t, const std::function<AxResult<NativeRange>(bool)>& selection);
    // The selected text of a native selection in t, embedded objects read.
    AxResult<QString> selectedIn(const ElementText& t, const AxResult<NativeRange>& native);
    bool selectionIs(AtspiAccessible* a, AtspiText* text, NativeRange wanted);
    bool waitForChange(AtspiAccessible* a, AtspiText* text, const QString& before, std::chrono::milliseconds wait,
                       const Accessibility& ax);

    // Forgets what was kept of an application that did not answer.
    void forget(const AxElement& application);

    // The first questions of a capture's read of an application's focus,
    // sent together: the state and role of the text element its last focus
    // event named, and the state of its window that was active last time.
    struct FocusQuestions {
        AxElement application;
        AxElement field;
        std::optional<AxElement> window;
        std::unique_ptr<CallBatch> batch;
        int stateCall = -1;
        int roleCall = -1;
        int windowCall = -1;
        qint64 sentMs = 0;
    };
    // What they would be asked of now (no message), absent without a
    // focus event naming a text element.
    std::optional<FocusQuestions> focusTarget(const AxElement& application);
    std::optional<FocusQuestions> ask(const AxElement& application, qint64 nowMs);
    // Asked ahead of a capture (prepareFocusedField), for the next one.
    std::optional<FocusQuestions> prepared;

    AtspiStateSet* states(AtspiAccessible* a)
    {
        // Fresh states: focus and activity change under us. Everything else
        // is read anew as well, but for what the element is (its interfaces),
        // which asking again would cost one more message each time.
        if (a)
            a->cached_properties &= ATSPI_CACHE_INTERFACES;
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
            if (d->lastFocused.size() > 64 && !d->lastFocused.contains(bus)) {
                d->lastFocused.clear(); // applications come and go; keep only recent ones
                d->focusLosses.clear();
            }
            d->focused(bus, share(event->source));
        }
        if (d->focusTaken)
            d->focusTaken();
    } else if (event && event->source && event->detail1 == 0) {
        // Only the loss of the element focused last is kept.
        const QString bus = busOf(event->source);
        const auto last = d->lastFocused.constFind(bus);
        if (last != d->lastFocused.constEnd() && *last == share(event->source) && d->focusLost)
            d->focusLosses.insert(bus, d->focusLost());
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
    d->trustWatch = std::make_unique<TrustWatch>(d->trusted);
    atspi_set_timeout(defaultTimeoutMs, 0);
    d->focusTaken = [this] { focusTaken(); };
    d->focusLost = [this] { return focusLost(); };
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

int AtspiAccessibility::timeScale() { return stretch; }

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
    if (!d->available)
        return false;
    if (d->trusted)
        return *d->trusted;
    const QDBusMessage reply =
        statusCall(QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const bool trusted = reply.arguments().first().value<QDBusVariant>().variant().toBool();
    if (d->trustWatch && d->trustWatch->watching)
        d->trusted = trusted;
    return trusted;
}

bool AtspiAccessibility::requestTrust()
{
    statusCall(QStringLiteral("Set"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                       QVariant::fromValue(QDBusVariant(true))});
    d->trusted.reset();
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
    // The element found last time: a unique bus name is never given to
    // another connection, so it is still this process's while its
    // connection lasts; a read from it that fails (the application went
    // away or connected anew) forgets it, and the next look searches again.
    if (const auto known = d->applications.constFind(app.pid); known != d->applications.constEnd())
        return *known;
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
        if (const auto pid = d->processOf(child); pid && *pid == app.pid) {
            if (d->applications.size() > 64)
                d->applications.clear(); // applications come and go; keep only recent ones
            const AxElement found = wrap(child);
            d->applications.insert(app.pid, found);
            return found;
        }
        objectUnref(child);
    }
    return std::unexpected(AxError::noValue);
}

void AtspiAccessibility::doSetMessagingTimeout(const AxElement&, std::chrono::milliseconds timeout)
{
    // One time-out for every message of this process; no grace for young
    // applications, so that one that stops answering at once is cut short too.
    d->timeoutMs = static_cast<int>(timeout.count() * stretch * loadFactor());
    atspi_set_timeout(d->timeoutMs, 0);
}

AxResult<AxElement> AtspiAccessibility::doFocusedElement(const AxElement& application)
{
    auto found = focusedIn(application);
    // Nothing focused is an answer; an application that does not answer
    // (gone, connected anew, stalled) is looked for afresh next time.
    if (!found && found.error() != AxError::noValue)
        d->forget(application);
    return found;
}

void AtspiAccessibility::Private::forget(const AxElement& application)
{
    activeWindows.remove(busOf(raw(application)));
    for (auto it = applications.begin(); it != applications.end();) {
        if (it->key() == application.key())
            it = applications.erase(it);
        else
            ++it;
    }
}

AxResult<AxElement> AtspiAccessibility::focusedIn(const AxElement& application)
{
    AtspiAccessible* app = raw(application);
    const QString bus = busOf(app);
    // A focused element with text is the one the keyboard types into; a
    // focused container (a browser's page or frame that took a focus event
    // when its window came back) may hold it.
    std::optional<AxElement> container;
    // The element focus last moved to, when it still has the focus.
    const auto tracked = d->lastFocused.constFind(bus);
    if (tracked != d->lastFocused.constEnd()) {
        GRef<AtspiStateSet> set(d->states(raw(*tracked)));
        if (hasState(set.p, ATSPI_STATE_FOCUSED)) {
            if (hasText(raw(*tracked)))
                return *tracked;
            container = *tracked;
        }
    }
    // Otherwise look for it under the active window, breadth first.
    const auto window = doFocusedWindow(application);
    if (!window)
        return container ? AxResult<AxElement>(*container) : std::unexpected(window.error());
    QList<AxElement> queue{*window};
    ErrorBox error;
    for (qsizetype i = 0; i < queue.size() && i < focusSearchLimit; ++i) {
        if (budgetSpent())
            return container ? AxResult<AxElement>(*container) : std::unexpected(AxError::timedOut);
        AtspiAccessible* element = raw(queue.at(i));
        GRef<AtspiStateSet> set(d->states(element));
        if (!set)
            continue;
        if (hasState(set.p, ATSPI_STATE_FOCUSED)) {
            if (hasText(element)) {
                d->focused(bus, queue.at(i));
                return queue.at(i);
            }
            if (!container)
                container = queue.at(i);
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
                return container ? AxResult<AxElement>(*container) : std::unexpected(AxError::timedOut);
        }
    }
    if (container)
        return *container;
    return std::unexpected(AxError::noValue);
}

AxResult<AxElement> AtspiAccessibility::doFocusedWindow(const AxElement& application)
{
    AtspiAccessible* app = raw(application);
    const QString bus = busOf(app);
    // The window that was active last time, when it still is.
    if (const auto known = d->activeWindows.constFind(bus); known != d->activeWindows.constEnd()) {
        GRef<AtspiStateSet> set(d->states(raw(*known)));
        if (hasState(set.p, ATSPI_STATE_ACTIVE))
            return *known;
        d->activeWindows.erase(known);
    }
    ErrorBox error;
    const int count = atspi_accessible_get_child_count(app, error.out());
    if (error.failed()) {
        d->forget(application);
        return std::unexpected(error.kind());
    }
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
        if (hasState(set.p, ATSPI_STATE_ACTIVE)) {
            if (d->activeWindows.size() > 64)
                d->activeWindows.clear(); // applications come and go; keep only recent ones
            const AxElement window = share(child.p);
            d->activeWindows.insert(bus, window);
            return window;
        }
    }
    return std::unexpected(AxError::noValue);
}

AxResult<qint64> AtspiAccessibility::Private::processOf(AtspiAccessible* a)
{
    const QString bus = busOf(a);
    const bool unique = bus.startsWith(QLatin1Char(':'));
    if (unique) {
        if (const auto known = pids.constFind(bus); known != pids.constEnd())
            return *known;
    }
    const auto pid = checked([&](GError** error) { return atspi_accessible_get_process_id(a, error); });
    if (!pid)
        return std::unexpected(pid.error());
    if (unique) {
        if (pids.size() > 256)
            pids.clear(); // applications come and go; keep only recent ones
        pids.insert(bus, static_cast<qint64>(*pid));
    }
    return static_cast<qint64>(*pid);
}

AxResult<qint64> AtspiAccessibility::doProcessId(const AxElement& element)
{
    return d->processOf(raw(element));
}

namespace {

AxResult<AtspiRole> roleOf(AtspiAccessible* a)
{
    return checked([&](GError** error) { return atspi_accessible_get_role(a, error); });
}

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

// Whether an element's text also comes as text leaves among its children (as
// Chromium gives it): then the leaves are the text, and the element is not.
bool hasTextLeaves(AtspiAccessible* a)
{
    ErrorBox error;
    const int count = atspi_accessible_get_child_count(a, error.out());
    for (int i = 0; i < count && i < leafLookLimit && !error.failed(); ++i) {
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(a, i, error.out()));
        if (child && atspi_accessible_get_role(child.p, error.out()) == ATSPI_ROLE_STATIC)
            return true;
    }
    return false;
}

bool startsWithSearch(const QString& text)
{
    const QString t = text.trimmed().toLower();
    return t.startsWith(QLatin1String("search")) && (t.size() == 6 || !t.at(6).isLetter());
}

} // namespace

AxResult<AxRole> AtspiAccessibility::doRole(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    const auto checkedRole = roleOf(a);
    if (!checkedRole)
        return std::unexpected(checkedRole.error());
    const AtspiRole role = *checkedRole;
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
    case ATSPI_ROLE_PUSH_BUTTON:
        return AxRole::button;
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
            return hasTextLeaves(a) ? AxRole::other : AxRole::staticText;
    }
    return AxRole::other;
}

AxResult<AxSubrole> AtspiAccessibility::doSubrole(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    const auto role = roleOf(a);
    if (!role)
        return std::unexpected(role.error());
    if (*role == ATSPI_ROLE_PASSWORD_TEXT)
        return AxSubrole::secureTextField;
    if (*role == ATSPI_ROLE_ENTRY || *role == ATSPI_ROLE_TEXT) {
        // Web pages say so in their attributes; toolkits without such a hint
        // (a GTK search entry, a Qt line edit) by the field's name or
        // placeholder, or by the search icon inside the entry.
        const auto attributes = attributesOf(a);
        if (attributes.value(QStringLiteral("xml-roles")).split(QLatin1Char(' ')).contains(QStringLiteral("searchbox"))
            || attributes.value(QStringLiteral("text-input-type")) == QLatin1String("search")
            || startsWithSearch(attributes.value(QStringLiteral("placeholder-text"))))
            return AxSubrole::searchField;
        ErrorBox error;
        GFreeString name{atspi_accessible_get_name(a, error.out())};
        if (!error.failed() && startsWithSearch(name.toQString()))
            return AxSubrole::searchField;
        const int count = atspi_accessible_get_child_count(a, error.out());
        for (int i = 0; i < count && i < leafLookLimit && !error.failed(); ++i) {
            GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(a, i, error.out()));
            if (!child || atspi_accessible_get_role(child.p, error.out()) != ATSPI_ROLE_ICON)
                continue;
            GFreeString icon{atspi_accessible_get_name(child.p, error.out())};
            if (icon.toQString().startsWith(QLatin1String("edit-find")))
                return AxSubrole::searchField;
        }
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

// The text of [start, end) in the application's units, as it sends it.
AxResult<QString> textIn(AtspiText* text, qint64 start, qint64 end)
{
    return checkedString([&](GError** error) {
        return atspi_text_get_text(text, static_cast<gint>(start), static_cast<gint>(end), error);
    });
}

// The first selection, or the caret as an empty range. A selection must have
// the caret at one of its ends (except in a text of embedded objects, whose
// caret names the object that holds it): Chromium reports selection offsets
// shifted after a character outside the Basic Multilingual Plane while its
// caret is right, and such a selection is not taken for the user's.
// The selection from the application's answers, asked as they are needed:
// count() the number of selections, first() the first one (as it was sent,
// either end first), caret() the caret offset.
template <typename Count, typename First, typename Caret>
AxResult<NativeRange> selectionFrom(Count&& count, First&& first, Caret&& caret, bool caretAtAnEnd)
{
    const AxResult<int> n = count();
    if (!n)
        return std::unexpected(n.error());
    if (*n > 0) {
        const AxResult<NativeRange> sent = first();
        if (!sent)
            return std::unexpected(sent.error());
        const NativeRange r{std::min(sent->start, sent->end), std::max(sent->start, sent->end)};
        if (r.end > r.start) {
            if (caretAtAnEnd) {
                const AxResult<int> at = caret();
                if (at && *at >= 0 && *at != r.start && *at != r.end)
                    return std::unexpected(AxError::inexact);
            }
            return r;
        }
    }
    const AxResult<int> at = caret();
    if (!at)
        return std::unexpected(at.error());
    if (*at < 0)
        return std::unexpected(AxError::noValue);
    return NativeRange{*at, *at};
}

AxResult<NativeRange> nativeSelection(AtspiText* text, bool caretAtAnEnd = true)
{
    return selectionFrom(
        [&] { return checked([&](GError** error) { return atspi_text_get_n_selections(text, error); }); },
        [&]() -> AxResult<NativeRange> {
            ErrorBox error;
            AtspiRange* range = atspi_text_get_selection(text, 0, error.out());
            if (error.failed() || !range) {
                if (range)
                    g_free(range);
                return std::unexpected(error.kind());
            }
            const NativeRange r{range->start_offset, range->end_offset};
            g_free(range);
            return r;
        },
        [&] { return checked([&](GError** error) { return atspi_text_get_caret_offset(text, error); }); },
        caretAtAnEnd);
}

// What an element's text says about its application's offsets. Characters
// outside the Basic Multilingual Plane tell them apart: counted once (code
// points), twice (UTF-16), or twice with the second unit sent as a U+FEFF
// filler (UTF-16 offsets over text sent one character per unit). Text without
// such characters tells nothing.
std::optional<Units> unitsShownBy(const QString& raw, qint64 count)
{
    qint64 points = 0;
    bool astral = false;
    bool padded = true;
    for (qsizetype i = 0; i < raw.size(); ++i, ++points) {
        if (isPair(raw, i)) {
            astral = true;
            if (i + 2 >= raw.size() || raw.at(i + 2) != filler)
                padded = false;
            ++i;
        }
    }
    if (!astral)
        return std::nullopt;
    if (padded && points == count)
        return Units::utf16Padded;
    if (raw.size() == count)
        return Units::utf16;
    if (points == count)
        return Units::codePoints;
    return std::nullopt;
}

QString withoutFillers(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        out.append(raw.at(i));
        if (isPair(raw, i)) {
            out.append(raw.at(++i));
            if (i + 1 < raw.size() && raw.at(i + 1) == filler)
                ++i;
        }
    }
    return out;
}

bool isBlockRole(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_FORM:
        return true;
    default:
        return false;
    }
}

// Control characters cannot be typed safely: a tab moves the focus, and only
// a line feed has a key (Return) that writes it, in a multi-line field.
bool typeable(const QString& value, bool multiLine)
{
    for (const QChar c : value) {
        if (c == QLatin1Char('\n')) {
            if (!multiLine)
                return false;
            continue;
        }
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

void pause(std::chrono::milliseconds ms) { ::usleep(static_cast<useconds_t>(ms.count()) * 1000); }

// Another application shows a change a moment later: asks done() until it
// holds (true), or until wait has passed or the budget is spent (false).
template <typename Done>
bool pollFor(const Accessibility& ax, std::chrono::milliseconds wait, Done&& done)
{
    const qint64 until = ax.clock().monotonicMs() + wait.count();
    for (;;) {
        if (done())
            return true;
        if (ax.clock().monotonicMs() >= until || ax.budgetSpent())
            return false;
        pause(pollInterval);
    }
}

} // namespace

AxResult<TextView> AtspiAccessibility::Private::view(AtspiAccessible* a, AtspiText* text)
{
    const auto count = checked([&](GError** error) { return atspi_text_get_character_count(text, error); });
    if (!count)
        return std::unexpected(count.error());
    if (*count < 0 || *count > textLimit)
        return std::unexpected(AxError::failure);
    QString raw;
    if (*count > 0) {
        auto read = textIn(text, 0, *count);
        if (!read)
            return std::unexpected(read.error());
        raw = std::move(*read);
    }
    return viewOf(a, raw, *count);
}

TextView AtspiAccessibility::Private::viewOf(AtspiAccessible* a, QString raw, qint64 count)
{
    TextView v;
    v.text = std::move(raw);
    const QString bus = busOf(a);
    v.units = units.value(bus, Units::unknown);
    if (const auto shown = unitsShownBy(v.text, count)) {
        v.units = *shown;
        units.insert(bus, *shown);
    }
    if (v.units == Units::utf16Padded)
        v.text = withoutFillers(v.text);
    return v;
}

AxResult<ElementText> AtspiAccessibility::Private::textOf(const AxElement& element, AxError withoutText)
{
    AtspiAccessible* a = raw(element);
    GRef<AtspiText> text(atspi_accessible_get_text_iface(a));
    if (!text)
        return std::unexpected(withoutText);
    auto v = view(a, text.p);
    if (!v)
        return std::unexpected(v.error());
    return ElementText{a, std::move(text), std::move(*v)};
}

std::optional<QString> AtspiAccessibility::Private::expandEmbedded(AtspiAccessible* a, const TextView& v,
                                                                   qint64 start, qint64 end, Expand mode,
                                                                   int depth, AxError* why)
{
    if (!v.text.mid(start, end - start).contains(objectReplacement))
        return v.text.mid(start, end - start);
    GRef<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(a));
    QString out;
    for (qint64 i = start; i < end && i < v.text.size(); ++i) {
        const QChar c = v.text.at(i);
        if (c != objectReplacement) {
            out.append(c);
            continue;
        }
        const auto native = v.toNative(i);
        if (!hypertext || depth >= embedDepthLimit || !native) {
            if (mode == Expand::selection)
                return std::nullopt;
            continue;
        }
        ErrorBox error;
        const int index = atspi_hypertext_get_link_index(hypertext.p, static_cast<gint>(*native), error.out());
        GRef<AtspiHyperlink> link(index >= 0 && !error.failed()
                                      ? atspi_hypertext_get_link(hypertext.p, index, error.out())
                                      : nullptr);
        GRef<AtspiAccessible> object(link ? atspi_hyperlink_get_object(link.p, 0, error.out()) : nullptr);
        if (!object) {
            *why = error.failed() ? error.kind() : AxError::failure;
            if (mode == Expand::selection)
                return std::nullopt;
            continue;
        }
        const AtspiRole role = atspi_accessible_get_role(object.p, error.out());
        if (mode == Expand::links && role != ATSPI_ROLE_LINK)
            continue; // a block of its own: the page walk visits it
        GRef<AtspiText> childText(atspi_accessible_get_text_iface(object.p));
        if (!childText) {
            if (mode == Expand::selection)
                return std::nullopt;
            continue;
        }
        const auto child = view(object.p, childText.p);
        if (!child) {
            *why = child.error();
            if (mode == Expand::selection)
                return std::nullopt;
            continue;
        }
        qint64 from = 0;
        qint64 to = child->text.size();
        if (mode == Expand::selection) {
            // The part of the child that is selected; a child the selection
            // passes over entirely may report none.
            const int n = atspi_text_get_n_selections(childText.p, error.out());
            if (n > 0 && !error.failed()) {
                if (const auto r = nativeSelection(childText.p, false); r && r->end > r->start) {
                    const auto f = child->toOurs(r->start);
                    const auto t = child->toOurs(r->end);
                    if (!f || !t)
                        return std::nullopt;
                    from = *f;
                    to = *t;
                }
            }
        }
        const auto inner = expandEmbedded(object.p, *child, from, to, mode, depth + 1, why);
        if (!inner) {
            if (mode == Expand::selection)
                return std::nullopt;
            continue;
        }
        if (isBlockRole(role) && !out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
            out.append(QLatin1Char('\n'));
        out.append(*inner);
    }
    return out;
}

AxResult<AxTextRange> AtspiAccessibility::doSelectedRange(const AxElement& element)
{
    const auto t = d->textOf(element, AxError::noValue);
    if (!t)
        return std::unexpected(t.error());
    // A rich editor's offsets count each embedded paragraph or link as one
    // character: no range of ours can be given in such a text.
    if (t->view.text.contains(objectReplacement))
        return std::unexpected(AxError::unsupported);
    const auto native = nativeSelection(t->text.p);
    if (!native)
        return std::unexpected(native.error());
    return t->view.toOurs(*native);
}

AxResult<QString> AtspiAccessibility::Private::selectedIn(const ElementText& t, const AxResult<NativeRange>& native)
{
    if (!native)
        return std::unexpected(native.error());
    const auto range = t.view.toOurs(*native);
    if (!range)
        return std::unexpected(range.error());
    // Embedded objects (paragraphs and links of a rich editor) stand in the
    // text as U+FFFC: their own text is read instead, or nothing at all.
    AxError why = AxError::failure;
    const auto selected = expandEmbedded(t.element, t.view, range->location, range->end(), Expand::selection, 0, &why);
    if (!selected)
        return std::unexpected(why);
    return *selected;
}

AxResult<QString> AtspiAccessibility::doSelectedText(const AxElement& element)
{
    const auto t = d->textOf(element, AxError::noValue);
    if (!t)
        return std::unexpected(t.error());
    return d->selectedIn(*t, nativeSelection(t->text.p, !t->view.text.contains(objectReplacement)));
}

AxFieldText AtspiAccessibility::doFieldText(const AxElement& element)
{
    AxFieldText field;
    const auto role = roleOf(raw(element));
    field.secure = role && *role == ATSPI_ROLE_PASSWORD_TEXT;
    if (field.secure)
        return field;
    // The text is read only while the operation's budget lasts, as a single
    // call would be.
    if (budgetSpent()) {
        field.selectedText = field.text = std::unexpected(AxError::timedOut);
        field.selectedRange = std::unexpected(AxError::timedOut);
        return field;
    }
    // The text and the selection are read once and give all three answers.
    const auto t = d->textOf(element, AxError::noValue);
    if (!t) {
        field.selectedText = field.text = std::unexpected(t.error());
        field.selectedRange = std::unexpected(t.error());
        return field;
    }
    return d->fieldOf(*t, [&](bool caretAtAnEnd) { return nativeSelection(t->text.p, caretAtAnEnd); });
}

AxFieldText AtspiAccessibility::Private::fieldOf(const ElementText& t,
                                                 const std::function<AxResult<NativeRange>(bool)>& selection)
{
    AxFieldText field;
    // In a text of embedded objects the caret names the object that holds it.
    const bool embedded = t.view.text.contains(objectReplacement);
    const auto native = selection(!embedded);
    field.text = t.view.text;
    if (embedded)
        field.selectedRange = std::unexpected(AxError::unsupported);
    else if (native)
        field.selectedRange = t.view.toOurs(*native);
    else
        field.selectedRange = std::unexpected(native.error());
    field.selectedText = selectedIn(t, native);
    return field;
}

std::optional<AtspiAccessibility::Private::FocusQuestions>
AtspiAccessibility::Private::focusTarget(const AxElement& application)
{
    const QString bus = busOf(raw(application));
    const auto tracked = lastFocused.constFind(bus);
    if (tracked == lastFocused.constEnd() || !hasText(raw(*tracked)))
        return std::nullopt;
    FocusQuestions q;
    q.application = application;
    q.field = *tracked;
    if (const auto known = activeWindows.constFind(bus); known != activeWindows.constEnd())
        q.window = *known;
    return q;
}

std::optional<AtspiAccessibility::Private::FocusQuestions>
AtspiAccessibility::Private::ask(const AxElement& application, qint64 nowMs)
{
    auto q = focusTarget(application);
    if (!q)
        return std::nullopt;
    q->batch = std::make_unique<CallBatch>(timeoutMs);
    q->stateCall = q->batch->call(raw(q->field), ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetState");
    q->roleCall = q->batch->call(raw(q->field), ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRole");
    if (q->window)
        q->windowCall = q->batch->call(raw(*q->window), ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetState");
    q->sentMs = nowMs;
    return q;
}

void AtspiAccessibility::doPrepareFocusedField(const AxApplication& likely)
{
    d->prepared.reset();
    if (const auto known = d->applications.constFind(likely.pid); known != d->applications.constEnd())
        d->prepared = d->ask(*known, clock().monotonicMs());
}

namespace {

// Whether text, as the application sent it, is count characters long in one
// of the ways an application counts them.
bool agrees(const QString& text, qint64 count)
{
    if (text.size() == count)
        return true;
    qint64 points = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++points) {
        if (isPair(text, i))
            ++i;
    }
    return points == count;
}

} // namespace

std::optional<Accessibility::FocusLoss> AtspiAccessibility::doFocusLoss(const AxElement& application)
{
    const QString bus = busOf(raw(application));
    const auto loss = d->focusLosses.constFind(bus);
    const auto last = d->lastFocused.constFind(bus);
    if (loss == d->focusLosses.constEnd() || last == d->lastFocused.constEnd() || !hasText(raw(*last)))
        return std::nullopt;
    return FocusLoss{*last, *loss};
}

AxFocusedField AtspiAccessibility::doFocusedField(const AxElement& application, qint64 pid,
                                                 const std::function<void()>& meanwhile,
                                                 std::optional<qint64> lostAfter)
{
    // Where the last focus event names a text element, a capture asks two
    // round trips of the application: the element's state and role with the
    // state of the window active last time; then, unless it is a password
    // field, its whole text, selection and caret. Anything else (no focus
    // event, the focus gone elsewhere) is read as the single calls read it.
    const QString bus = busOf(raw(application));
    // Questions asked ahead are taken when they are this capture's own,
    // asked moments ago; else they are dropped and asked now.
    auto questions = std::exchange(d->prepared, std::nullopt);
    const auto target = d->focusTarget(application);
    const qint64 now = clock().monotonicMs();
    if (!questions || !target || questions->application != target->application || questions->field != target->field
        || questions->window != target->window || now - questions->sentMs > preparedLife.count())
        questions = d->ask(application, now);
    if (!questions)
        return Accessibility::doFocusedField(application, pid, meanwhile, lostAfter);
    const AxElement element = questions->field;
    AtspiAccessible* a = raw(element);
    const std::optional<AxElement> window = questions->window;
    CallBatch& first = *questions->batch;
    const int roleCall = questions->roleCall;
    const int windowCall = questions->windowCall;
    first.wait();
    const auto states = first.states(questions->stateCall);
    AxFocusedField focus;
    if (!states && states.error() == AxError::timedOut) {
        // The application did not answer: looked for afresh next time.
        d->forget(application);
        focus.field = std::unexpected(AxError::timedOut);
        return focus;
    }
    // Unfocused, the field may still be taken: when all it did since it took
    // the focus was lose it after the caller's mark.
    const auto loss = lostAfter && states && !hasState(*states, ATSPI_STATE_FOCUSED) ? doFocusLoss(application)
                                                                                     : std::nullopt;
    const bool lostAfterMark = loss && loss->element == element && loss->heard > *lostAfter;
    if (!states || (!hasState(*states, ATSPI_STATE_FOCUSED) && !lostAfterMark))
        return Accessibility::doFocusedField(application, pid, meanwhile, lostAfter);
    focus.field = element;
    focus.pid = d->processOf(a);
    if (!focus.pid || *focus.pid != pid)
        return focus;
    const auto role = first.uint32(roleCall);
    focus.text.secure = role && *role == ATSPI_ROLE_PASSWORD_TEXT;
    if (focus.text.secure)
        return focus;

    const auto timedOut = std::unexpected(AxError::timedOut);
    if (budgetSpent()) {
        focus.text.selectedText = focus.text.text = timedOut;
        focus.text.selectedRange = timedOut;
        focus.window = timedOut;
        return focus;
    }
    CallBatch second(d->timeoutMs);
    const int countCall = second.property(a, ATSPI_DBUS_INTERFACE_TEXT, "CharacterCount");
    const int textCall = second.call(a, ATSPI_DBUS_INTERFACE_TEXT, "GetText", {0, -1});
    const int selectionsCall = second.call(a, ATSPI_DBUS_INTERFACE_TEXT, "GetNSelections");
    const int selectionCall = second.call(a, ATSPI_DBUS_INTERFACE_TEXT, "GetSelection", {0});
    const int caretCall = second.property(a, ATSPI_DBUS_INTERFACE_TEXT, "CaretOffset");
    if (meanwhile)
        meanwhile();
    second.wait();
    const auto text = [&]() -> AxResult<ElementText> {
        GRef<AtspiText> iface(atspi_accessible_get_text_iface(a));
        const auto count = second.int32(countCall);
        if (!count)
            return std::unexpected(count.error());
        if (*count < 0 || *count > textLimit)
            return std::unexpected(AxError::failure);
        auto raw = second.string(textCall);
        // The text to its end, as long as its count says: else (an
        // application that reads the end otherwise) asked for by its count.
        if (raw && !agrees(*raw, *count))
            qCDebug(lcAx) << "the text to its end is not" << *count << "characters long; asked by its count";
        if (!raw || !agrees(*raw, *count))
            raw = *count > 0 ? textIn(iface.p, 0, *count) : AxResult<QString>(QString());
        if (!raw)
            return std::unexpected(raw.error());
        return ElementText{a, std::move(iface), d->viewOf(a, std::move(*raw), *count)};
    }();
    if (text) {
        focus.text = d->fieldOf(*text, [&](bool caretAtAnEnd) {
            return selectionFrom([&] { return second.int32(selectionsCall); },
                                 [&]() -> AxResult<NativeRange> {
                                     const auto ends = second.int32Pair(selectionCall);
                                     if (!ends)
                                         return std::unexpected(ends.error());
                                     return NativeRange{ends->first, ends->second};
                                 },
                                 [&] { return second.int32(caretCall); }, caretAtAnEnd);
        });
    } else {
        focus.text.selectedText = focus.text.text = std::unexpected(text.error());
        focus.text.selectedRange = std::unexpected(text.error());
    }

    // The window active last time, when its state still says so; else
    // looked for as focusedWindow does.
    const auto windowStates = window ? first.states(windowCall) : AxResult<quint64>(0);
    if (window && windowStates && hasState(*windowStates, ATSPI_STATE_ACTIVE)) {
        focus.window = *window;
        return focus;
    }
    d->activeWindows.remove(bus);
    focus.window = budgetSpent() ? timedOut : doFocusedWindow(application);
    return focus;
}

bool AtspiAccessibility::Private::selectionIs(AtspiAccessible* a, AtspiText* text, NativeRange wanted)
{
    atspi_accessible_clear_cache(a);
    const auto now = nativeSelection(text, false);
    return now && now->start == wanted.start && now->end == wanted.end;
}

AxResult<void> AtspiAccessibility::doSetSelectedRange(const AxElement& element, AxTextRange range)
{
    const auto t = d->textOf(element, AxError::unsupported);
    if (!t)
        return std::unexpected(t.error());
    // Offsets inside a rich editor's embedded objects cannot be told from
    // the editor's own text: nothing is moved there.
    if (t->view.text.contains(objectReplacement))
        return std::unexpected(AxError::unsupported);
    const auto start = t->view.toNative(range.location);
    const auto end = t->view.toNative(range.end());
    if (!start || !end)
        return std::unexpected(AxError::failure);
    AtspiText* text = t->text.p;
    ErrorBox error;
    const int n = atspi_text_get_n_selections(text, error.out());
    AxResult<void> moved;
    if (range.length == 0) {
        for (int i = n - 1; i >= 0 && !error.failed(); --i)
            atspi_text_remove_selection(text, i, error.out());
        moved = carriedOut(atspi_text_set_caret_offset(text, static_cast<gint>(*start), error.out()), error);
    } else {
        moved = carriedOut(n > 0 ? atspi_text_set_selection(text, 0, static_cast<gint>(*start),
                                                            static_cast<gint>(*end), error.out())
                                 : atspi_text_add_selection(text, static_cast<gint>(*start),
                                                            static_cast<gint>(*end), error.out()),
                           error);
    }
    if (!moved)
        return moved;
    // Some applications (web content in another process) apply the move a
    // moment later: wait a bounded time for it to show.
    if (!pollFor(*this, moveWait * loadFactor(), [&] { return d->selectionIs(t->element, text, NativeRange{*start, *end}); }))
        qCDebug(lcAx) << "selection" << *start << *end << "not applied in time";
    return {};
}

AxResult<qint64> AtspiAccessibility::doNumberOfCharacters(const AxElement& element)
{
    const auto t = d->textOf(element, AxError::noValue);
    if (!t)
        return std::unexpected(t.error());
    return t->view.text.size();
}

AxResult<QString> AtspiAccessibility::doStringForRange(const AxElement& element, AxTextRange range)
{
    const auto t = d->textOf(element, AxError::noValue);
    if (!t)
        return std::unexpected(t.error());
    if (range.end() > t->view.text.size())
        return std::unexpected(AxError::failure);
    return t->view.text.mid(range.location, range.length);
}

AxResult<bool> AtspiAccessibility::doIsSelectedTextSettable(const AxElement& element)
{
    // An editable field without the editable-text interface (Chromium) is
    // written with keys.
    AtspiAccessible* a = raw(element);
    GRef<AtspiText> text(atspi_accessible_get_text_iface(a));
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(a));
    if (!editable && !text)
        return false;
    GRef<AtspiStateSet> set(d->states(a));
    if (!set)
        return std::unexpected(AxError::failure);
    return hasState(set.p, ATSPI_STATE_EDITABLE) && !hasState(set.p, ATSPI_STATE_READ_ONLY);
}

bool AtspiAccessibility::Private::waitForChange(AtspiAccessible* a, AtspiText* text, const QString& before,
                                                std::chrono::milliseconds wait, const Accessibility& ax)
{
    return pollFor(ax, wait, [&] {
        const auto v = view(a, text);
        return v && v->text != before;
    });
}

AxResult<void> AtspiAccessibility::doSetSelectedText(const AxElement& element, const QString& value)
{
    const auto t = d->textOf(element, AxError::unsupported);
    if (!t)
        return std::unexpected(t.error());
    AtspiAccessible* a = t->element;
    AtspiText* text = t->text.p;
    const TextView& v = t->view;
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(a));
    if (v.text.contains(objectReplacement))
        return std::unexpected(AxError::unsupported);
    const auto native = nativeSelection(text);
    if (!native)
        return std::unexpected(native.error());
    ErrorBox error;
    if (native->end > native->start) {
        if (!editable || !atspi_editable_text_delete_text(editable.p, static_cast<gint>(native->start),
                                             static_cast<gint>(native->end), error.out())
            || error.failed())
            return std::unexpected(error.kind());
        if (!d->waitForChange(a, text, v.text, applyWait * loadFactor(), *this))
            return std::unexpected(AxError::unsupported);
    }
    const auto caret = v.toOurs(native->start);
    if (!caret)
        return std::unexpected(AxError::failure);
    QString before = v.text;
    before.remove(*caret, v.toOurs(native->end).value_or(*caret) - *caret);

    const QString bus = busOf(a);
    d->changesLate.remove(element.key());
    if (editable && !d->typedInto.contains(bus)) {
        const QByteArray utf8 = value.toUtf8();
        // Qt reads the length in UTF-16 units (and pads a shorter text with
        // NULs to a longer length), the toolkits on GLib in bytes. Before
        // its text has shown its units, the toolkit's name tells.
        bool qtUnits = v.units == Units::utf16;
        if (v.units == Units::unknown) {
            ErrorBox nameError;
            GRef<AtspiAccessible> application(atspi_accessible_get_application(a, nameError.out()));
            GFreeString toolkit{application ? atspi_accessible_get_toolkit_name(application.p, nameError.out())
                                            : nullptr};
            qtUnits = !nameError.failed() && toolkit.toQString().compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0;
        }
        const gint length = qtUnits ? static_cast<gint>(value.size()) : static_cast<gint>(utf8.size());
        const bool said = atspi_editable_text_insert_text(editable.p, static_cast<gint>(native->start),
                                                          utf8.constData(), length, error.out());
        if (error.kind() == AxError::timedOut)
            return std::unexpected(AxError::timedOut);
        // Whatever the answer, only the field reading exactly as written
        // shows that the insert was applied (Firefox's text may read
        // otherwise for a moment after an insert it never applies).
        const QString inserted = before.left(*caret) + value + before.mid(*caret);
        std::optional<QString> last;
        const auto reads = [&](auto&& done) {
            return [&, done] {
                const auto now = d->view(a, text);
                last = now ? std::optional(now->text) : std::nullopt;
                return done();
            };
        };
        if (pollFor(*this, said ? saidInsertedWait * loadFactor() : std::chrono::milliseconds(0),
                    reads([&] { return last == inserted; })))
            return {};
        // An insert that may still land must not meet typed text: with the
        // budget spent before the wait was out, nothing is typed.
        if (said && budgetSpent())
            return std::unexpected(AxError::timedOut);
        // Only a field that reads exactly as before is typed into. Anything
        // else may be a passing state (a browser on a loaded machine reads
        // empty for a moment after an insert it never applies): it is read
        // again until it reads as before or as written, as long as the
        // budget lasts (a bounded wait without one).
        const bool known = last == before
            || pollFor(*this, budgetLeft().value_or(saidInsertedWait * loadFactor()),
                       reads([&] { return last == before || last == inserted; }));
        if (known && last == inserted)
            return {};
        if (!known) {
            qCDebug(lcAx) << "after an insert the field reads" << (last ? last->size() : -1)
                          << "characters, neither as before nor as written; nothing typed";
            return std::unexpected(said && budgetSpent() ? AxError::timedOut : AxError::failure);
        }
        // Nothing changed: this application does not take text through the
        // editable-text interface (it may even say it did). It is typed
        // instead, now and from now on.
        qCDebug(lcAx) << "editable text ignored by" << bus << "(it answered" << said << "); typing instead";
        d->typedInto.insert(bus);
        const auto typed = typeText(element, value, before, *caret);
        // The insert it said it took may land still, on top of the keys.
        if (typed && said)
            d->changesLate.insert(element.key());
        return typed;
    }
    return typeText(element, value, before, *caret);
}

AxResult<void> AtspiAccessibility::typeText(const AxElement& element, const QString& value, const QString& before,
                                            qint64 caret)
{
    AtspiAccessible* a = raw(element);
    GRef<AtspiText> text(atspi_accessible_get_text_iface(a));
    GRef<AtspiStateSet> set(d->states(a));
    if (!text || !set || !hasState(set.p, ATSPI_STATE_EDITABLE) || hasState(set.p, ATSPI_STATE_READ_ONLY))
        return std::unexpected(AxError::unsupported);
    // Text longer than typing takes is not typed at all.
    if (value.size() > typingLimit) {
        qCDebug(lcAx) << "not typed:" << value.size() << "characters, more than" << typingLimit;
        typingEnded(AxTypingEnd{AxTypingEnd::Why::tooLong, 0, value.size()});
        return std::unexpected(AxError::unsupported);
    }
    // Keys go to the keyboard focus: only into the focused field itself, and
    // only what keys can write without side effects.
    if (!hasState(set.p, ATSPI_STATE_FOCUSED) || !typeable(value, hasState(set.p, ATSPI_STATE_MULTI_LINE))) {
        qCDebug(lcAx) << "not typed: focused" << hasState(set.p, ATSPI_STATE_FOCUSED) << "multi-line"
                      << hasState(set.p, ATSPI_STATE_MULTI_LINE) << "characters" << value.size();
        return std::unexpected(AxError::unsupported);
    }
    // The field read once more right before the first key: anything written
    // meanwhile (an insert that landed after all) is not typed over.
    const auto now = d->view(a, text.p);
    if (!now)
        return std::unexpected(now.error());
    if (now->text != before) {
        qCDebug(lcAx) << "the field changed before typing; nothing typed";
        return std::unexpected(AxError::failure);
    }
    ErrorBox pidError;
    const qint64 owner = atspi_accessible_get_process_id(a, pidError.out());
    const QString head = before.left(caret);
    const QString tail = before.mid(caret);
    qsizetype shown = 0;
    KeySynth::Target target;
    // The keys go wherever the keyboard focus is: before each run of them,
    // the field's application must still own the active window. Each run
    // has time of its own, however long the text.
    target.active = [&] {
        renewBudgets(typingRunBudget);
        if (pidError.failed() || budgetSpent())
            return false;
        const auto front = frontmostApplication();
        return front && front->pid == owner;
    };
    // A run of keys has been read once the field shows exactly its text.
    target.shows = [&](qsizetype n) {
        const QString expected = head + value.left(n) + tail;
        const bool read = pollFor(*this, typingWait * loadFactor(), [&] {
            const auto v = d->view(a, text.p);
            return v && v->text == expected;
        });
        if (read) {
            shown = n;
            renewBudgets(typingRunBudget);
        }
        return read;
    };
    // The writer hears how it goes; a program that is quitting stops.
    target.progress = [&](const KeySynth::Progress& p) {
        return !quitRequested() && typingProgress(AxTypingProgress{p.waitingForKeys, p.shown, p.total});
    };
    const KeySynth::Typing typed = d->keys.typeText(value, target);
    qCDebug(lcAx) << "typing ended" << int(typed) << "with" << shown << "of" << value.size() << "units shown, budget left"
                  << (budgetLeft() ? budgetLeft()->count() : -1) << "ms";
    const auto ended = [&](AxTypingEnd::Why why) { typingEnded(AxTypingEnd{why, shown, value.size()}); };
    switch (typed) {
    case KeySynth::Typing::typed:
        ended(AxTypingEnd::Why::typed);
        return {};
    case KeySynth::Typing::inactive:
        ended(AxTypingEnd::Why::failed);
        if (budgetSpent())
            return std::unexpected(AxError::timedOut);
        return std::unexpected(shown == 0 ? AxError::unsupported : AxError::failure);
    case KeySynth::Typing::keysHeld:
        ended(AxTypingEnd::Why::keysHeld);
        break;
    case KeySynth::Typing::interrupted:
        ended(AxTypingEnd::Why::interrupted);
        break;
    case KeySynth::Typing::stopped:
        ended(AxTypingEnd::Why::stopped);
        break;
    case KeySynth::Typing::unread:
    case KeySynth::Typing::failed:
        ended(AxTypingEnd::Why::failed);
        break;
    }
    return std::unexpected(AxError::failure);
}

bool AtspiAccessibility::doMayChangeLate(const AxElement& element) const
{
    return d->changesLate.contains(element.key());
}

AxResult<QString> AtspiAccessibility::doTitle(const AxElement& element)
{
    return checkedString([&](GError** error) { return atspi_accessible_get_name(raw(element), error); });
}

namespace {

AxResult<QVariant> documentAddress(AtspiAccessible* a)
{
    GRef<AtspiDocument> document(atspi_accessible_get_document_iface(a));
    if (!document)
        return std::unexpected(AxError::noValue);
    for (const char* name : {"DocURL", "URI", "URL"}) {
        const auto value = checkedString([&](GError** error) {
            return atspi_document_get_document_attribute_value(document.p, const_cast<gchar*>(name), error);
        });
        if (!value && value.error() == AxError::timedOut)
            return std::unexpected(AxError::timedOut);
        if (value && !value->isEmpty())
            return QVariant(*value);
    }
    return std::unexpected(AxError::noValue);
}

} // namespace

AxResult<QVariant> AtspiAccessibility::doDocument(const AxElement& element)
{
    return documentAddress(raw(element));
}

AxResult<QVariant> AtspiAccessibility::doUrl(const AxElement& element)
{
    AtspiAccessible* a = raw(element);
    const auto role = roleOf(a);
    if (!role)
        return std::unexpected(role.error());
    if (*role != ATSPI_ROLE_LINK)
        return documentAddress(a);
    GRef<AtspiHyperlink> link(atspi_accessible_get_hyperlink(a));
    if (!link)
        return std::unexpected(AxError::noValue);
    const auto uri = checkedString([&](GError** error) { return atspi_hyperlink_get_uri(link.p, 0, error); });
    if (!uri)
        return std::unexpected(uri.error());
    if (uri->isEmpty())
        return std::unexpected(AxError::noValue);
    return QVariant(*uri);
}

AxResult<QVariant> AtspiAccessibility::doValue(const AxElement& element)
{
    const auto t = d->textOf(element, AxError::noValue);
    if (!t)
        return std::unexpected(t.error());
    // An editor's value is all its text. A link inside a paragraph is part of
    // what the paragraph says; other embedded objects of a page (paragraphs of
    // their own) are left to be read by themselves.
    GRef<AtspiStateSet> set(d->states(t->element));
    const auto mode = hasState(set.p, ATSPI_STATE_EDITABLE) ? Private::Expand::all : Private::Expand::links;
    AxError why = AxError::failure;
    const auto value = d->expandEmbedded(t->element, t->view, 0, t->view.text.size(), mode, 0, &why);
    if (!value)
        return std::unexpected(why);
    return QVariant(*value);
}

AxResult<QString> AtspiAccessibility::doDescription(const AxElement& element)
{
    return checkedString([&](GError** error) { return atspi_accessible_get_description(raw(element), error); });
}

AxResult<QString> AtspiAccessibility::doPlaceholder(const AxElement& element)
{
    // Toolkits that expose it do so as an object attribute.
    const auto attributes = attributesOf(raw(element));
    const auto found = attributes.constFind(QStringLiteral("placeholder-text"));
    if (found == attributes.cend())
        return std::unexpected(AxError::noValue);
    return *found;
}

AxResult<bool> AtspiAccessibility::doIsEnabled(const AxElement& element)
{
    GRef<AtspiStateSet> set(d->states(raw(element)));
    if (!set)
        return std::unexpected(AxError::failure);
    return hasState(set.p, ATSPI_STATE_ENABLED) && hasState(set.p, ATSPI_STATE_SENSITIVE);
}

AxResult<void> AtspiAccessibility::doSetFocused(const AxElement& element)
{
    GRef<AtspiComponent> component(atspi_accessible_get_component_iface(raw(element)));
    if (!component)
        return std::unexpected(AxError::unsupported);
    ErrorBox error;
    return carriedOut(atspi_component_grab_focus(component.p, error.out()), error);
}

AxResult<void> AtspiAccessibility::doSetValue(const AxElement& element, const QString& text)
{
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(raw(element)));
    if (!editable)
        return std::unexpected(AxError::unsupported);
    ErrorBox error;
    const QByteArray utf8 = text.toUtf8();
    return carriedOut(atspi_editable_text_set_text_contents(editable.p, utf8.constData(), error.out()), error);
}

AxResult<void> AtspiAccessibility::doPress(const AxElement& element)
{
    GRef<AtspiAction> action(atspi_accessible_get_action_iface(raw(element)));
    if (!action)
        return std::unexpected(AxError::unsupported);
    ErrorBox error;
    const gint count = atspi_action_get_n_actions(action.p, error.out());
    if (error.failed())
        return std::unexpected(error.kind());
    // The press or click action, else the first one.
    gint chosen = count > 0 ? 0 : -1;
    for (gint index = 0; index < count; ++index) {
        ErrorBox nameError;
        GFreeString name{atspi_action_get_name(action.p, index, nameError.out())};
        const QString lower = name.toQString().toLower();
        if (lower == QLatin1String("press") || lower == QLatin1String("click")) {
            chosen = index;
            break;
        }
    }
    if (chosen < 0)
        return std::unexpected(AxError::unsupported);
    return carriedOut(atspi_action_do_action(action.p, chosen, error.out()), error);
}

} // namespace vantle

#include "AtspiAccessibility.moc"
