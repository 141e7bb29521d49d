#include "platform/GlobalHotKeys.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xproto.h>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcGlobalKeys, "vantle.hotkeys", QtWarningMsg)

namespace vantle {

QString HotKeyStatus::describe(qint32 status)
{
    switch (status) {
    case Ok: return QStringLiteral("ready");
    case Taken: return QStringLiteral("taken by another application");
    case NoReference: return QStringLiteral("the system held no key");
    case NoX11Display: return QStringLiteral("no X11 display to register global keys on");
    case WaylandSession: return QStringLiteral("global keys are not available in a Wayland session");
    case NoKeyCode: return QStringLiteral("the keyboard has no such key");
    case NoModifier: return QStringLiteral("the keyboard has no key for a modifier");
    case ConnectionLost: return QStringLiteral("the connection to the X display was lost");
    case NotInstalled: return QStringLiteral("global keys are not set up");
    default:
        if (status > 0)
            return QStringLiteral("the X server refused the key (error %1)").arg(status);
        return QStringLiteral("unavailable (status %1)").arg(status);
    }
}

// ---------------------------------------------------------------------------
// X11

namespace {

constexpr quint32 kSuperL = 0xffeb, kSuperR = 0xffec;
constexpr quint32 kAltL = 0xffe9, kAltR = 0xffea, kMetaL = 0xffe7, kMetaR = 0xffe8;
constexpr quint32 kNumLock = 0xff7f;
constexpr quint16 kKeyModifierBits = 0xff;
// Without detectable auto-repeat, how long a release waits for the press of
// an auto-repeat that may follow it.
constexpr std::chrono::milliseconds kReleaseSettle{50};

class X11GlobalHotKeys final : public GlobalHotKeys {
public:
    explicit X11GlobalHotKeys(QString displayName) : m_displayName(std::move(displayName)) {}
    ~X11GlobalHotKeys() override { uninstall(); }

    qint32 install() override;
    void uninstall() override;
    bool isInstalled() const override { return m_conn != nullptr; }
    qint32 grab(quint32 id, quint32 modifiers, quint32 keysym) override;
    void ungrab(quint32 id) override;
    QSet<quint32> grabbedIds() const override
    {
        QSet<quint32> ids;
        for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it)
            ids.insert(it.key());
        return ids;
    }

private:
    // A combination asked for through grab(), grabbed again whenever the
    // keyboard map changes under it.
    struct Wanted {
        quint32 modifiers = 0;
        quint32 keysym = 0;
        qint32 status = HotKeyStatus::Ok; // of the latest grab
    };
    // A combination resolved on the current keyboard map: the key codes of
    // its key and the modifier mask, with the lock variants grabbed beside it.
    struct Keys {
        QList<xcb_keycode_t> keycodes;
        QList<quint16> variants;
        quint16 mask = 0;
        // Every (key code, full modifier state) the server is asked to hold.
        QSet<quint32> pairs() const;
    };
    // What is held on the X server for one id.
    struct Grab : Keys {
        bool down = false;              // pressed, release not yet seen
        xcb_keycode_t downCode = 0;     // the key that is down, wherever the map puts it now
        bool reported = false;          // a press was reported, its release not yet
        bool releaseSettling = false;   // released; a repeat press may still follow
        xcb_timestamp_t lastRelease = 0; // time of the last release
        bool hasRelease = false;
        // Pairs given up at the latest map change: a press the server saw
        // before it processed their release (request number formerUntil)
        // was still delivered through them and counts.
        QSet<quint32> formerPairs;
        quint16 formerUntil = 0;
    };

    qint32 resolve(quint32 modifiers, quint32 keysym, Keys& keys);
    qint32 grabPairs(const QSet<quint32>& pairs);
    xcb_void_cookie_t ungrabPairs(const QSet<quint32>& pairs);
    qint32 grabKeys(quint32 id, quint32 modifiers, quint32 keysym);
    qint32 moveGrab(Grab& grab, const Keys& now);
    void release(quint32 id);
    void scheduleRegrab();
    void regrab();
    quint16 modifierBitFor(std::initializer_list<quint32> keysyms) const;
    QList<quint16> lockVariants() const;
    void drainEvents();
    void handleEvent(const xcb_generic_event_t* event);
    void scheduleDrain();
    bool askDetectableAutoRepeat();
    void reportRelease(quint32 id);

    QString m_displayName;
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<quint32, Wanted> m_wanted;
    QHash<quint32, Grab> m_grabs;
    quint16 m_numLockBit = 0;
    bool m_drainQueued = false;
    bool m_regrabQueued = false;
    bool m_formerPending = false; // some grab has formerPairs
    // The server sends a held key's repeats as presses alone (XKB's
    // detectable auto-repeat for this connection): a release is final.
    bool m_releaseIsFinal = false;
    // The first event code of XKB once this connection uses it (0 before):
    // the server then announces keyboard map changes with XKB's events
    // rather than the core MappingNotify.
    quint8 m_xkbEventBase = 0;
};

constexpr quint32 pairOf(xcb_keycode_t code, quint16 state) { return quint32(code) << 16 | state; }

QSet<quint32> X11GlobalHotKeys::Keys::pairs() const
{
    QSet<quint32> result;
    for (xcb_keycode_t code : keycodes)
        for (quint16 extra : variants)
            result.insert(pairOf(code, quint16(mask | extra)));
    return result;
}

qint32 X11GlobalHotKeys::install()
{
    if (m_conn)
        return HotKeyStatus::Ok;
    // Under a Wayland compositor an X grab only sees keys typed into X
    // windows; reporting the key as unavailable is the honest answer.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return HotKeyStatus::WaylandSession;

    QByteArray name = m_displayName.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return HotKeyStatus::NoX11Display;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem || !it.data) {
        xcb_disconnect(conn);
        return HotKeyStatus::NoX11Display;
    }
    m_conn = conn;
    m_root = it.data->root;
    m_symbols = xcb_key_symbols_alloc(m_conn);
    m_releaseIsFinal = askDetectableAutoRepeat();
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_conn), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drainEvents(); });
    return HotKeyStatus::Ok;
}

// Asks XKB to send a held key's repeats as presses without the release
// before each; true when the server does so for this connection. A
// connection that uses XKB hears of keyboard map changes through XKB's
// events, which are selected here.
bool X11GlobalHotKeys::askDetectableAutoRepeat()
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_conn, &xcb_xkb_id);
    if (!extension || !extension->present)
        return false;
    auto* version = xcb_xkb_use_extension_reply(
        m_conn, xcb_xkb_use_extension(m_conn, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool usable = version && version->supported;
    std::free(version);
    if (!usable)
        return false;
    m_xkbEventBase = extension->first_event;
    constexpr uint16_t mapChanges = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    constexpr uint16_t mapParts = 0xff; // every part of the map
    xcb_xkb_select_events(m_conn, XCB_XKB_ID_USE_CORE_KBD, mapChanges, 0, mapChanges, mapParts, mapParts, nullptr);
    constexpr uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    auto* flags = xcb_xkb_per_client_flags_reply(
        m_conn, xcb_xkb_per_client_flags(m_conn, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr);
    const bool granted = flags && (flags->supported & flag) && (flags->value & flag);
    std::free(flags);
    return granted;
}

void X11GlobalHotKeys::uninstall()
{
    if (!m_conn)
        return;
    const auto ids = m_grabs.keys();
    for (quint32 id : ids)
        ungrab(id);
    m_wanted.clear();
    m_notifier.reset();
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    m_symbols = nullptr;
    xcb_flush(m_conn);
    xcb_disconnect(m_conn);
    m_conn = nullptr;
    m_root = 0;
    m_releaseIsFinal = false;
    m_xkbEventBase = 0;
}

quint16 X11GlobalHotKeys::modifierBitFor(std::initializer_list<quint32> keysyms) const
{
    QSet<xcb_keycode_t> wanted;
    for (quint32 sym : keysyms) {
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, sym)) {
            for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c)
                wanted.insert(*c);
            std::free(codes);
        }
    }
    if (wanted.isEmpty())
        return 0;
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr);
    if (!reply)
        return 0;
    quint16 bit = 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // Shift, Lock and Control are fixed; Alt, Super and Num Lock live on Mod1..Mod5.
    for (int mod = 3; mod < 8 && !bit; ++mod) {
        for (int k = 0; k < perModifier; ++k) {
            if (wanted.contains(codes[mod * perModifier + k])) {
                bit = quint16(1u << mod);
                break;
            }
        }
    }
    std::free(reply);
    return bit;
}

QList<quint16> X11GlobalHotKeys::lockVariants() const
{
    QList<quint16> variants{0, XCB_MOD_MASK_LOCK};
    if (m_numLockBit)
        variants += {m_numLockBit, quint16(m_numLockBit | XCB_MOD_MASK_LOCK)};
    return variants;
}

xcb_void_cookie_t X11GlobalHotKeys::ungrabPairs(const QSet<quint32>& pairs)
{
    xcb_void_cookie_t last{};
    for (quint32 pair : pairs)
        last = xcb_ungrab_key(m_conn, xcb_keycode_t(pair >> 16), m_root, quint16(pair & 0xffff));
    xcb_flush(m_conn);
    return last;
}

// Grabs every pair; the status of the first refusal, else Ok.
qint32 X11GlobalHotKeys::grabPairs(const QSet<quint32>& pairs)
{
    QList<xcb_void_cookie_t> cookies;
    for (quint32 pair : pairs)
        cookies.append(xcb_grab_key_checked(m_conn, 1, m_root, quint16(pair & 0xffff), xcb_keycode_t(pair >> 16),
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    qint32 status = HotKeyStatus::Ok;
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(m_conn, cookie)) {
            if (status == HotKeyStatus::Ok)
                status = error->error_code;
            std::free(error);
        }
    }
    if (status == HotKeyStatus::Ok && xcb_connection_has_error(m_conn))
        status = HotKeyStatus::ConnectionLost;
    // Events may have been read while waiting for the checks.
    scheduleDrain();
    return status;
}

qint32 X11GlobalHotKeys::grab(quint32 id, quint32 modifiers, quint32 keysym)
{
    if (!m_conn)
        return HotKeyStatus::NotInstalled;
    ungrab(id);
    const qint32 status = grabKeys(id, modifiers, keysym);
    if (status == HotKeyStatus::Ok)
        m_wanted.insert(id, Wanted{modifiers, keysym, status});
    return status;
}

// The key codes and modifier mask of the combination on the current map.
qint32 X11GlobalHotKeys::resolve(quint32 modifiers, quint32 keysym, Keys& keys)
{
    if (xcb_connection_has_error(m_conn))
        return HotKeyStatus::ConnectionLost;

    quint16 mask = 0;
    if (modifiers & HotKeyModifier::Shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotKeyModifier::Control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotKeyModifier::Alt) {
        const quint16 bit = modifierBitFor({kAltL, kAltR, kMetaL, kMetaR});
        if (!bit)
            return HotKeyStatus::NoModifier;
        mask |= bit;
    }
    if (modifiers & HotKeyModifier::Super) {
        const quint16 bit = modifierBitFor({kSuperL, kSuperR});
        if (!bit)
            return HotKeyStatus::NoModifier;
        mask |= bit;
    }

    QList<xcb_keycode_t> keycodes;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym)) {
        for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c)
            if (!keycodes.contains(*c))
                keycodes.append(*c);
        std::free(codes);
    }
    if (keycodes.isEmpty())
        return HotKeyStatus::NoKeyCode;

    m_numLockBit = modifierBitFor({kNumLock});
    keys.keycodes = keycodes;
    keys.variants = lockVariants();
    keys.mask = mask;
    return HotKeyStatus::Ok;
}

// Resolves the combination on the current keyboard map and grabs it.
qint32 X11GlobalHotKeys::grabKeys(quint32 id, quint32 modifiers, quint32 keysym)
{
    Keys keys;
    qint32 status = resolve(modifiers, keysym, keys);
    if (status != HotKeyStatus::Ok) {
        scheduleDrain(); // see regrab()
        return status;
    }
    const QSet<quint32> pairs = keys.pairs();
    status = grabPairs(pairs);
    if (status != HotKeyStatus::Ok) {
        // Only our own grabs are released; another client's grab stays.
        if (!xcb_connection_has_error(m_conn))
            ungrabPairs(pairs);
        return status;
    }
    Grab g;
    static_cast<Keys&>(g) = keys;
    m_grabs.insert(id, g);
    return HotKeyStatus::Ok;
}

// Moves a held grab to where the new map puts its combination. What stays is
// never let go, and what is new is grabbed before what moved away is
// released: a press in the middle of the change always finds a grab.
qint32 X11GlobalHotKeys::moveGrab(Grab& grab, const Keys& now)
{
    const QSet<quint32> before = grab.pairs();
    const QSet<quint32> after = now.pairs();
    const QSet<quint32> added = after - before;
    const QSet<quint32> removed = before - after;
    if (!added.isEmpty()) {
        const qint32 status = grabPairs(added);
        if (status != HotKeyStatus::Ok) {
            if (!xcb_connection_has_error(m_conn))
                ungrabPairs(added);
            return status;
        }
    }
    static_cast<Keys&>(grab) = now;
    if (!removed.isEmpty()) {
        grab.formerPairs = removed;
        grab.formerUntil = quint16(ungrabPairs(removed).sequence);
        m_formerPending = true;
    }
    return HotKeyStatus::Ok;
}

void X11GlobalHotKeys::ungrab(quint32 id)
{
    m_wanted.remove(id);
    release(id);
}

void X11GlobalHotKeys::release(quint32 id)
{
    auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    if (m_conn && !xcb_connection_has_error(m_conn))
        ungrabPairs(it->pairs());
    m_grabs.erase(it);
}

void X11GlobalHotKeys::scheduleRegrab()
{
    if (m_regrabQueued)
        return;
    m_regrabQueued = true;
    // A layout switch sends several notifications; one regrab follows them.
    QTimer::singleShot(0, this, [this] {
        m_regrabQueued = false;
        regrab();
    });
}

// The keyboard map changed: a key may now sit on another key code, a
// modifier on another modifier bit. Every wanted combination is resolved on
// the new map and only what moved is grabbed and released; the first key
// from another keyboard device (XTest among them) announces a change that
// moves nothing, and must not open a moment without grabs. A combination
// that can no longer be grabbed is reported, and tried again at the next
// change. A key held through the change stays held: its release still
// counts and its repeats still do not.
void X11GlobalHotKeys::regrab()
{
    if (!m_conn || xcb_connection_has_error(m_conn))
        return;
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    m_symbols = xcb_key_symbols_alloc(m_conn);
    QList<std::pair<quint32, qint32>> changed;
    for (auto it = m_wanted.begin(); it != m_wanted.end(); ++it) {
        qint32 status;
        if (const auto held = m_grabs.find(it.key()); held != m_grabs.end()) {
            Keys now;
            status = resolve(it->modifiers, it->keysym, now);
            if (status == HotKeyStatus::Ok)
                status = moveGrab(*held, now);
            if (status != HotKeyStatus::Ok)
                release(it.key());
        } else {
            status = grabKeys(it.key(), it->modifiers, it->keysym);
        }
        if (status != it->status) {
            it->status = status;
            changed.append({it.key(), status});
        }
    }
    // The replies read above may have brought events in with them, a press
    // among them, which the socket will not announce again.
    scheduleDrain();
    QPointer<X11GlobalHotKeys> self(this);
    for (const auto& [id, status] : changed) {
        if (!self)
            return;
        if (status == HotKeyStatus::Ok)
            qCInfo(lcGlobalKeys) << "hot key" << id << "grabbed again after a keyboard map change";
        else
            qCWarning(lcGlobalKeys).noquote() << "hot key" << id << "lost after a keyboard map change:"
                                              << HotKeyStatus::describe(status);
        Q_EMIT grabStatusChanged(id, status);
    }
}

void X11GlobalHotKeys::scheduleDrain()
{
    if (m_drainQueued)
        return;
    m_drainQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_drainQueued = false;
        drainEvents();
    });
}

void X11GlobalHotKeys::drainEvents()
{
    if (!m_conn)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
        handleEvent(event);
        std::free(event);
        if (!m_conn)
            return;
    }
    if (xcb_connection_has_error(m_conn)) {
        // The display went away: nothing can be received any more.
        m_notifier.reset();
        m_grabs.clear();
        m_wanted.clear();
    }
}

void X11GlobalHotKeys::handleEvent(const xcb_generic_event_t* event)
{
    const quint8 type = event->response_type & ~0x80;
    if (m_formerPending && type != XCB_KEYMAP_NOTIFY) {
        // The server has processed the release of the former pairs once it
        // numbers its events at or past it; nothing else comes through them.
        const auto sequence = event->sequence;
        m_formerPending = false;
        for (Grab& g : m_grabs) {
            if (g.formerPairs.isEmpty())
                continue;
            if (qint16(quint16(sequence - g.formerUntil)) >= 0)
                g.formerPairs.clear();
            else
                m_formerPending = true;
        }
    }
    if (type == XCB_KEY_PRESS) {
        const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
        const quint16 state = quint16(e->state & kKeyModifierBits & ~(XCB_MOD_MASK_LOCK | m_numLockBit));
        QList<quint32> fired;
        for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
            Grab& g = it.value();
            const bool ours = g.keycodes.contains(e->detail) && state == g.mask;
            const bool former = !ours && g.formerPairs.contains(pairOf(e->detail, quint16(e->state & kKeyModifierBits)));
            if (!ours && !former)
                continue;
            // A held key repeats either as press, press, ... (detectable
            // auto-repeat) or as release+press pairs sharing one time stamp.
            const bool repeat = g.down || (g.hasRelease && g.lastRelease == e->time);
            g.down = true;
            g.downCode = e->detail;
            if (repeat) {
                g.releaseSettling = false; // that release was a repeat's: still held
            } else {
                g.reported = true;
                fired.append(it.key());
            }
        }
        QPointer<X11GlobalHotKeys> self(this);
        for (quint32 id : fired) {
            if (!self)
                return;
            Q_EMIT activated(id);
        }
    } else if (type == XCB_KEY_RELEASE) {
        const auto* e = reinterpret_cast<const xcb_key_release_event_t*>(event);
        QList<quint32> letGo;
        for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
            Grab& g = it.value();
            if (g.down && (g.keycodes.contains(e->detail) || e->detail == g.downCode)) {
                g.down = false;
                g.hasRelease = true;
                g.lastRelease = e->time;
                // With detectable auto-repeat a release is final. Without
                // it, a held key repeats as a release and a press with the
                // same time, sent together: a release counts once no such
                // press has followed.
                if (g.reported) {
                    g.releaseSettling = true;
                    letGo.append(it.key());
                }
            }
        }
        QPointer<X11GlobalHotKeys> self(this);
        for (quint32 id : letGo) {
            if (m_releaseIsFinal) {
                if (!self)
                    return;
                reportRelease(id);
                continue;
            }
            QTimer::singleShot(kReleaseSettle, this, [this, id] { reportRelease(id); });
        }
    } else if (type == XCB_MAPPING_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        if (e->request == XCB_MAPPING_KEYBOARD || e->request == XCB_MAPPING_MODIFIER)
            scheduleRegrab();
    } else if (m_xkbEventBase && type == m_xkbEventBase) {
        // XKB's events share one code; the second byte tells which it is.
        const quint8 xkbType = reinterpret_cast<const quint8*>(event)[1];
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
            scheduleRegrab();
    }
}

void X11GlobalHotKeys::reportRelease(quint32 id)
{
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end() || !it->releaseSettling || it->down)
        return;
    it->releaseSettling = false;
    it->reported = false;
    Q_EMIT released(id);
}

} // namespace

std::unique_ptr<GlobalHotKeys> GlobalHotKeys::createX11(const QString& displayName)
{
    return std::make_unique<X11GlobalHotKeys>(displayName);
}

} // namespace vantle
