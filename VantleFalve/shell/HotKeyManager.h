#pragma once
// The two global hot keys of VANTLE Falve, held by the shared hot-key set
// (common/HotKeySet.h) and acting when pressed. Both run the same callback
// (the delegate toggles the picker). Registration never fails as a whole: it
// returns a report of the handler's status and of each key's status, worded
// here as VANTLE Falve's menu and tooltip say them.

#include "common/HotKeySet.h"
#include "platform/GlobalHotKeys.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vantle {

class HotKeyManager final : public QObject {
    Q_OBJECT
public:
    struct Shortcut {
        quint32 id = 0;
        quint32 modifiers = 0; // HotKeyModifier flags
        QString label;
    };

    struct Report {
        qint32 handlerStatus = 0;
        QMap<quint32, qint32> registrationStatuses;
        std::optional<qint32> status(const Shortcut& shortcut) const;
        // True exactly when the report holds status 0 for the shortcut.
        bool isRegistered(const Shortcut& shortcut) const;
        // The shortcut's own status, else the handler status.
        qint32 effectiveStatus(const Shortcut& shortcut) const;
    };

    // Every shortcut is on the J key.
    static constexpr quint32 keySym = 0x6a; // XK_j
    static const Shortcut primary; // Super+Alt+J
    static const Shortcut legacy;  // Ctrl+Alt+J
    static const QList<Shortcut>& shortcuts();

    // keys: the platform layer; the X11 one when not given.
    explicit HotKeyManager(std::function<void()> callback, std::unique_ptr<GlobalHotKeys> keys = {});
    ~HotKeyManager() override;

    // Undoes any earlier registration, then sets up the key listener and
    // grabs every shortcut in order; one refusal does not stop the other.
    // Each failure is also written to the log (category vantle.hotkeys).
    Report registerKeys();
    // Releases every key and the listener. Safe when nothing is registered.
    void unregister();

    GlobalHotKeys& keys() const { return m_set.keys(); }

    // The status menu's line for one shortcut, e.g. "Super+Alt+J ready" or
    // "Super+Alt+J unavailable (X error 10: another program holds this key)".
    static QString statusLine(const Report& report, const Shortcut& shortcut);
    // A failure status in words: "X error 10: another program holds this
    // key" for an X error, "status -9872: ..." for our own codes.
    static QString statusText(qint32 status);
    // The status item's tooltip: "VANTLE Falve. " + one entry per shortcut.
    static QString tooltip(const Report& report);

Q_SIGNALS:
    // A key this manager holds was lost or came back when the layer grabbed
    // it again after a keyboard map change (status 0: back).
    void statusChanged(quint32 id, qint32 status);

private:
    HotKeySet m_set;
    std::function<void()> m_callback;
};

} // namespace vantle
