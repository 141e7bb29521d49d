#pragma once
// System-wide hot keys. The X11 implementation grabs each key combination on
// the root window of the X display (with the Caps Lock and Num Lock variants),
// reports one press per physical key press (auto-repeat suppressed), and its
// release, and says, per key, why a grab could not be made.

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

namespace vantle {

// Modifier flags of a hot key, independent of the keyboard map.
namespace HotKeyModifier {
inline constexpr quint32 Shift = 0x1;
inline constexpr quint32 Control = 0x2;
inline constexpr quint32 Alt = 0x4;
inline constexpr quint32 Super = 0x8;
} // namespace HotKeyModifier

// Statuses of installing and grabbing. 0 is success. X protocol errors are
// reported as their positive X error code (BadAccess, 10: the combination is
// grabbed by another client); the negative codes are ours.
namespace HotKeyStatus {
inline constexpr qint32 Ok = 0;
inline constexpr qint32 Taken = 10;               // X BadAccess
inline constexpr qint32 NoReference = -9868;       // success reported, nothing held
inline constexpr qint32 NoX11Display = -9871;      // no X display could be opened
inline constexpr qint32 WaylandSession = -9872;    // a Wayland session: X grabs would only see X windows
inline constexpr qint32 NoKeyCode = -9873;         // the keyboard map has no key for the symbol
inline constexpr qint32 NoModifier = -9874;        // the keyboard map has no key for a modifier
inline constexpr qint32 ConnectionLost = -9875;    // the X connection failed while grabbing
inline constexpr qint32 NotInstalled = -9876;      // grab() before install()

// A sentence a person can read, e.g. "taken by another application".
QString describe(qint32 status);
} // namespace HotKeyStatus

class GlobalHotKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalHotKeys() override = default;

    // Prepares to receive hot keys; returns a status (0 on success).
    virtual qint32 install() = 0;
    // Releases every grab and stops listening. Safe when not installed.
    virtual void uninstall() = 0;
    virtual bool isInstalled() const = 0;
    // Grabs modifiers (HotKeyModifier flags) + the key producing keysym
    // (an X keysym, e.g. 0x6a for "j") under id, replacing an earlier grab of
    // the same id. Returns a status (0 on success).
    virtual qint32 grab(quint32 id, quint32 modifiers, quint32 keysym) = 0;
    // Releases the grab of id; unknown ids are ignored.
    virtual void ungrab(quint32 id) = 0;
    virtual QSet<quint32> grabbedIds() const = 0;

    // The real implementation on the X display named by DISPLAY (or
    // displayName when given). In a Wayland session (WAYLAND_DISPLAY set)
    // install() refuses with WaylandSession rather than grab keys that only
    // XWayland windows would see.
    static std::unique_ptr<GlobalHotKeys> createX11(const QString& displayName = {});

Q_SIGNALS:
    // Once per press of a grabbed combination, delivered from the event loop.
    void activated(quint32 id);
    // Once after each activated(id), when the combination's key is let go.
    // While it is held, X gives every key to this program, and some toolkits
    // (GTK) count their window as unfocused until then.
    void released(quint32 id);
    // A grabbed combination is grabbed again whenever the keyboard map
    // changes (a layout switch can move a key or a modifier); emitted when
    // that changes its status: lost (a status other than 0) or back (0).
    void grabStatusChanged(quint32 id, qint32 status);
};

} // namespace vantle
