#include "platform/WindowSystem.h"

#include "platform/XConnection.h"

#include <QBackingStore>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

Q_LOGGING_CATEGORY(lcWindows, "vantle.windows", QtWarningMsg)

namespace vantle {

namespace {

constexpr quint32 kAllDesktops = 0xFFFFFFFF;
constexpr quint32 kStateAdd = 1;
// Source indication in _NET_WM_STATE and _NET_WM_DESKTOP requests: a normal application.
constexpr quint32 kSourceApplication = 1;
constexpr auto kKeeperName = "vantle-window-manners";
// How long an answer asked for ahead of a show (prepareShow) may be used;
// a show later than that asks again.
constexpr auto kAskedAheadFor = std::chrono::milliseconds(200);

xcb_connection_t* qtConnection()
{
    auto* app = qGuiApp;
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return nullptr;
    xcb_connection_t* conn = x11->connection();
    if (!conn || xcb_connection_has_error(conn))
        return nullptr;
    return conn;
}

// A question sent to the X server whose answer is read later: the round trip
// overlaps the work in between. An answer never read is dropped.
template <typename Cookie>
class AskedAhead {
public:
    void ask(xcb_connection_t* conn, Cookie cookie)
    {
        drop();
        m_conn = conn;
        m_cookie = cookie;
        m_asked = std::chrono::steady_clock::now();
    }
    // The question still fresh enough to be read, once; else nothing (and a
    // stale one is dropped).
    std::optional<Cookie> take(xcb_connection_t* conn)
    {
        if (!m_conn)
            return std::nullopt;
        if (m_conn != conn || std::chrono::steady_clock::now() - m_asked > kAskedAheadFor) {
            drop();
            return std::nullopt;
        }
        m_conn = nullptr;
        return m_cookie;
    }
    void drop()
    {
        if (m_conn && qtConnection() == m_conn)
            xcb_discard_reply(m_conn, m_cookie.sequence);
        m_conn = nullptr;
    }

private:
    xcb_connection_t* m_conn = nullptr;
    Cookie m_cookie {};
    std::chrono::steady_clock::time_point m_asked;
};

// Atoms belong to the server, so one cache serves Qt's connection and ours.
xcb_atom_t atom(xcb_connection_t* conn, const char* name)
{
    static QHash<QByteArray, xcb_atom_t> cache;
    const QByteArray key(name);
    if (auto it = cache.constFind(key); it != cache.cend())
        return *it;
    const xcb_atom_t value = internAtom(conn, name);
    if (value == XCB_ATOM_NONE)
        return XCB_ATOM_NONE;
    cache.insert(key, value);
    return value;
}

xcb_window_t rootOf(xcb_connection_t* conn, xcb_window_t window)
{
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr);
    if (!reply)
        return XCB_WINDOW_NONE;
    const xcb_window_t root = reply->root;
    std::free(reply);
    return root;
}

QList<xcb_atom_t> atomList(xcb_get_property_reply_t* reply)
{
    QList<xcb_atom_t> atoms;
    if (!reply)
        return atoms;
    if (reply->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            atoms.append(values[i]);
    }
    std::free(reply);
    return atoms;
}

xcb_get_property_cookie_t askAtomList(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t property)
{
    return xcb_get_property(conn, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
}

QList<xcb_atom_t> atomList(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return {};
    return atomList(xcb_get_property_reply(conn, askAtomList(conn, window, property), nullptr));
}

bool isViewable(xcb_connection_t* conn, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr);
    if (!reply)
        return false;
    const bool viewable = reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

bool wmSupports(xcb_connection_t* conn, xcb_window_t root, const char* name)
{
    return atomList(conn, root, atom(conn, "_NET_SUPPORTED")).contains(atom(conn, name));
}

void sendToRoot(xcb_connection_t* conn, xcb_window_t root, xcb_window_t window, const char* type,
                std::initializer_list<quint32> data)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(conn, type);
    int i = 0;
    for (quint32 value : data)
        event.data.data32[i++] = value;
    xcb_send_event(conn, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

QList<const char*> wantedStates(const WindowManners& manners)
{
    QList<const char*> states;
    if (manners.skipTaskbar)
        states.append("_NET_WM_STATE_SKIP_TASKBAR");
    if (manners.skipPager)
        states.append("_NET_WM_STATE_SKIP_PAGER");
    if (manners.allWorkspaces)
        states.append("_NET_WM_STATE_STICKY");
    if (manners.keepAbove)
        states.append("_NET_WM_STATE_ABOVE");
    return states;
}

// A window that is not mapped: the window manager reads these properties
// when it takes the window on. The states already there are kept: `asked`,
// when given, is the question for them sent a moment ago.
void writeBeforeMap(xcb_connection_t* conn, xcb_window_t window, const WindowManners& manners,
                    std::optional<xcb_get_property_cookie_t> asked = std::nullopt)
{
    const xcb_atom_t stateAtom = atom(conn, "_NET_WM_STATE");
    QList<xcb_atom_t> states = asked ? atomList(xcb_get_property_reply(conn, *asked, nullptr))
                                     : atomList(conn, window, stateAtom);
    const qsizetype before = states.size();
    for (const char* name : wantedStates(manners)) {
        const xcb_atom_t a = atom(conn, name);
        if (a != XCB_ATOM_NONE && !states.contains(a))
            states.append(a);
    }
    if (states.size() != before)
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, stateAtom, XCB_ATOM_ATOM, 32,
                            quint32(states.size()), states.constData());
    if (manners.allWorkspaces)
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atom(conn, "_NET_WM_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    xcb_flush(conn);
}

// A mapped window: its states belong to the window manager now, and
// changes are requests to it.
void requestWhileMapped(xcb_connection_t* conn, xcb_window_t window, const WindowManners& manners)
{
    const xcb_window_t root = rootOf(conn, window);
    if (root == XCB_WINDOW_NONE)
        return;
    const QList<const char*> states = wantedStates(manners);
    for (qsizetype i = 0; i < states.size(); i += 2) {
        const quint32 first = atom(conn, states[i]);
        const quint32 second = i + 1 < states.size() ? atom(conn, states[i + 1]) : 0;
        sendToRoot(conn, root, window, "_NET_WM_STATE", {kStateAdd, first, second, kSourceApplication});
    }
    if (manners.allWorkspaces)
        sendToRoot(conn, root, window, "_NET_WM_DESKTOP", {kAllDesktops, kSourceApplication});
    xcb_flush(conn);
}

void send(QWidget* widget, const WindowManners& manners, bool beforeMap,
          std::optional<xcb_get_property_cookie_t> asked = std::nullopt)
{
    xcb_connection_t* conn = qtConnection();
    if (!conn || !widget->windowHandle())
        return;
    const auto window = xcb_window_t(widget->winId());
    if (!window)
        return;
    if (beforeMap || !isViewable(conn, window))
        writeBeforeMap(conn, window, manners, asked);
    if (!beforeMap)
        requestWhileMapped(conn, window, manners);
}

// Lives as a child of the window it serves and puts the manners back before
// each time the window is shown.
class MannersKeeper final : public QObject {
public:
    MannersKeeper(QWidget* window, WindowManners manners)
        : QObject(window)
        , manners(std::move(manners))
        , m_window(window)
    {
        setObjectName(QLatin1String(kKeeperName));
        window->installEventFilter(this);
    }

    ~MannersKeeper() override { m_states.drop(); }

    WindowManners manners;

    // Asks for the window's states now, for its next show.
    void askStates(xcb_connection_t* conn)
    {
        m_asked = xcb_window_t(m_window->winId());
        if (m_asked)
            m_states.ask(conn, askAtomList(conn, m_asked, atom(conn, "_NET_WM_STATE")));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A widget's own show event comes before its window is mapped; a
        // spontaneous one reports a window the system mapped again.
        if (watched == m_window && event->type() == QEvent::Show && !event->spontaneous()) {
            xcb_connection_t* conn = qtConnection();
            // The answer is about the X window asked of; one made since
            // starts without states of its own.
            std::optional<xcb_get_property_cookie_t> asked = conn ? m_states.take(conn) : std::nullopt;
            if (asked && m_asked != xcb_window_t(m_window->winId())) {
                std::free(xcb_get_property_reply(conn, *asked, nullptr));
                asked.reset();
            }
            send(m_window, manners, true, asked);
        }
        return false;
    }

private:
    QWidget* m_window;
    AskedAhead<xcb_get_property_cookie_t> m_states;
    xcb_window_t m_asked = 0;
};

MannersKeeper* keeperOf(const QWidget* window)
{
    for (QObject* child : window->children())
        if (auto* keeper = dynamic_cast<MannersKeeper*>(child))
            return keeper;
    return nullptr;
}

// Our own connection, used only to learn the server's time: a property
// change on a window of ours comes back with a time stamp.
class TimeSource {
public:
    quint32 now()
    {
        if (!open())
            return XCB_CURRENT_TIME;
        const char name[] = "_VANTLE_TIME";
        const xcb_void_cookie_t change =
            xcb_change_property(m_conn, XCB_PROP_MODE_APPEND, m_window, m_property, XCB_ATOM_STRING, 8, 0, name);
        xcb_flush(m_conn);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!xcb_connection_has_error(m_conn)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
                quint32 time = XCB_CURRENT_TIME;
                if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
                    const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                    // The answer to an earlier call that gave up waiting
                    // carries an older time, and an activation with it
                    // would be refused: only this change's own counts.
                    if (e->window == m_window && e->atom == m_property
                        && qint16(quint16(e->sequence - quint16(change.sequence))) >= 0)
                        time = e->time;
                }
                std::free(event);
                if (time != XCB_CURRENT_TIME)
                    return time;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            ::poll(&fd, 1, int(left.count()));
        }
        qCWarning(lcWindows) << "the X server did not report its time";
        return XCB_CURRENT_TIME;
    }

private:
    bool open()
    {
        if (m_conn && !xcb_connection_has_error(m_conn))
            return true;
        m_conn = nullptr;
        if (!m_x.open()) {
            qCWarning(lcWindows) << "cannot open a connection to the X display for its time";
            return false;
        }
        m_conn = m_x.get();
        m_window = xcb_generate_id(m_conn);
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, m_x.root(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        m_property = atom(m_conn, "_VANTLE_TIME");
        return true;
    }

    XConnection m_x;
    xcb_connection_t* m_conn = nullptr; // m_x's, while open
    xcb_window_t m_window = 0;
    xcb_atom_t m_property = XCB_ATOM_NONE;
};

void activateNow(QWidget* widget, ActivationSource source)
{
    xcb_connection_t* conn = qtConnection();
    if (!conn)
        return;
    const auto window = xcb_window_t(widget->winId());
    const xcb_window_t root = rootOf(conn, window);
    if (root == XCB_WINDOW_NONE)
        return;
    const quint32 time = WindowSystem::serverTime();
    if (wmSupports(conn, root, "_NET_ACTIVE_WINDOW")) {
        xcb_window_t current = XCB_WINDOW_NONE;
        if (QWindow* focus = QGuiApplication::focusWindow())
            current = xcb_window_t(focus->winId());
        sendToRoot(conn, root, window, "_NET_ACTIVE_WINDOW", {quint32(source), time, current});
    } else {
        // No window manager that takes requests: give the keyboard directly.
        xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, window, time);
    }
    xcb_flush(conn);
}

// Keeps Qt's active window in step with the X server's keyboard focus.
//
// Qt forgets the focus a window lost only after a grace period (a focus
// coming straight back is then no change at all), but hiding a window drops it
// as the application's active window at once. A window hidden and shown again
// within that period, while this process is busy (a capture holds it for a
// while), gets the keyboard back from the X server and still counts as
// inactive: its keys reach no widget and isActiveWindow() stays false until
// the focus moves again. Each real FocusIn on one of our top-level windows is
// therefore checked once the toolkit has taken it, and a window that Qt counts
// as focused but not active is made active.
class FocusFollower final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit FocusFollower(QObject* parent) : QObject(parent) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_FOCUS_IN)
            return false;
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // A pointer-only focus (the pointer over a window while the focus is
        // elsewhere) and the focus moving to a grab are no activation.
        if (focus->detail == XCB_NOTIFY_DETAIL_POINTER || focus->detail == XCB_NOTIFY_DETAIL_NONE
            || focus->mode == XCB_NOTIFY_MODE_GRAB)
            return false;
        QPointer<QWidget> widget = QWidget::find(WId(focus->event));
        if (!widget || !widget->isWindow())
            return false;
        // After Qt's own handling of the event, which is queued behind it.
        QTimer::singleShot(0, this, [widget] {
            if (!widget || !widget->isVisible() || !widget->windowHandle())
                return;
            if (QApplication::activePopupWidget() || QApplication::activeWindow() == widget)
                return;
            if (QGuiApplication::focusWindow() != widget->windowHandle())
                return;
            qCDebug(lcWindows) << "the focused window" << widget << "was not active; made active";
            QApplication::setActiveWindow(widget);
        });
        return false;
    }
};

void followFocus()
{
    static QPointer<FocusFollower> follower;
    if (follower || !qApp)
        return;
    follower = new FocusFollower(qApp);
    qApp->installNativeEventFilter(follower);
}

// Waits for a shown window to be mapped, then activates it once.
class PendingActivation final : public QObject {
public:
    PendingActivation(QWidget* widget, ActivationSource source)
        : QObject(widget->windowHandle())
        , m_widget(widget)
        , m_source(source)
    {
        parent()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && m_widget && m_widget->windowHandle()
            && m_widget->windowHandle()->isExposed()) {
            QPointer<QWidget> widget = m_widget;
            const ActivationSource source = m_source;
            deleteLater();
            parent()->removeEventFilter(this);
            activateNow(widget, source);
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    ActivationSource m_source;
};

} // namespace

bool WindowSystem::isAvailable()
{
    return qtConnection() != nullptr;
}

bool WindowSystem::apply(QWidget* window, const WindowManners& manners)
{
    if (!window || !window->isWindow())
        return false;
    if (!manners.icon.isNull())
        window->setWindowIcon(manners.icon);
    if (MannersKeeper* keeper = keeperOf(window))
        keeper->manners = manners;
    else
        new MannersKeeper(window, manners);
    if (!isAvailable())
        return false;
    followFocus();
    // A hidden window gets them before its next map.
    if (window->isVisible())
        send(window, manners, false);
    return true;
}

std::optional<WindowManners> WindowSystem::mannersOf(const QWidget* window)
{
    if (!window)
        return std::nullopt;
    if (MannersKeeper* keeper = keeperOf(window))
        return keeper->manners;
    return std::nullopt;
}

bool WindowSystem::activate(QWidget* window, ActivationSource source)
{
    if (!window)
        return false;
    window = window->window();
    xcb_connection_t* conn = qtConnection();
    if (!conn || !window->isVisible() || !window->windowHandle()) {
        window->activateWindow();
        return false;
    }
    followFocus();
    const auto handle = xcb_window_t(window->winId());
    if (isViewable(conn, handle)) {
        activateNow(window, source);
    } else {
        for (QObject* child : window->windowHandle()->children())
            if (auto* pending = dynamic_cast<PendingActivation*>(child))
                pending->deleteLater();
        new PendingActivation(window, source);
    }
    return true;
}

namespace {

// The selection a compositing manager owns on the screen Qt runs on: the
// number after the dot of DISPLAY (":0.1"), else the first.
xcb_atom_t compositorSelection(xcb_connection_t* conn)
{
    int screen = 0;
    const QByteArray display = qgetenv("DISPLAY");
    if (const qsizetype colon = display.lastIndexOf(':'); colon >= 0) {
        if (const qsizetype dot = display.indexOf('.', colon); dot > 0)
            screen = qMax(0, display.mid(dot + 1).toInt());
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    return atom(conn, name.constData());
}

AskedAhead<xcb_get_selection_owner_cookie_t>& compositorAskedAhead()
{
    static AskedAhead<xcb_get_selection_owner_cookie_t> asked;
    return asked;
}

} // namespace

void WindowSystem::readySurface(QWidget* window)
{
    if (QBackingStore* store = window ? window->backingStore() : nullptr; store && !store->size().isEmpty()) {
        store->beginPaint(QRect(QPoint(0, 0), store->size()));
        store->endPaint();
    }
}

void WindowSystem::prepareShow(QWidget* window)
{
    xcb_connection_t* conn = qtConnection();
    if (!conn)
        return;
    if (const xcb_atom_t selection = compositorSelection(conn); selection != XCB_ATOM_NONE)
        compositorAskedAhead().ask(conn, xcb_get_selection_owner(conn, selection));
    if (window && window->isWindow() && window->windowHandle() && !window->isVisible())
        if (MannersKeeper* keeper = keeperOf(window))
            keeper->askStates(conn);
    xcb_flush(conn);
}

bool WindowSystem::compositing()
{
    xcb_connection_t* conn = qtConnection();
    if (!conn)
        return true;
    const xcb_atom_t selection = compositorSelection(conn);
    if (selection == XCB_ATOM_NONE)
        return false;
    const std::optional<xcb_get_selection_owner_cookie_t> asked = compositorAskedAhead().take(conn);
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(conn, asked ? *asked : xcb_get_selection_owner(conn, selection), nullptr);
    if (!reply)
        return false;
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

quint32 WindowSystem::serverTime()
{
    if (!isAvailable())
        return XCB_CURRENT_TIME;
    static TimeSource source;
    return source.now();
}

} // namespace vantle
