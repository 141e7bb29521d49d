#pragma once
// The palette's two global hot keys, held by the shared hot-key set
// (common/HotKeySet.h): Ctrl+Alt+Space opens the palette (or hands the
// captured selection off) and Ctrl+Alt+BackSpace returns to the application
// the user came from. Each press runs its closure later from the event loop,
// never inside the platform's event dispatch, once the key is let go; a held
// key fires once. The statuses are worded as the palette's window says them.
//
// Ctrl+Alt+BackSpace ends the whole X session when the keyboard option
// "terminate:ctrl_alt_bksp" is set; the manager then leaves that key alone
// and reports it unavailable.

#include "common/HotKeySet.h"
#include "platform/GlobalHotKeys.h"
#include "platform/XkbOptions.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantle {

namespace HotKeyStatus {
// The keyboard map gives the combination to the X server itself.
inline constexpr qint32 ServerAction = -9877;
} // namespace HotKeyStatus

namespace palette {

class HotKeyManager final : public QObject {
    Q_OBJECT
public:
    struct Shortcut {
        quint32 id = 0;
        quint32 modifiers = 0; // HotKeyModifier flags
        quint32 keysym = 0;
        QString label;
    };
    static const Shortcut falve;   // Ctrl+Alt+Space, id 1
    static const Shortcut giveBack; // Ctrl+Alt+BackSpace, id 2

    using OptionsReader = std::function<std::optional<XkbRulesNames>()>;

    // keys: the platform layer (the X11 one when not given); options: how
    // the keyboard options are read (the X server's rules names when not
    // given).
    explicit HotKeyManager(std::unique_ptr<GlobalHotKeys> keys = {}, OptionsReader options = {});
    ~HotKeyManager() override;

    // Undoes an earlier registration, then sets up the key listener and grabs
    // both keys; one refusal does not stop the other. When the listener
    // cannot be set up, no key is held and both flags are false.
    void registerKeys();
    // Releases both keys and the listener; the flags keep their values.
    void close();

    bool falveRegistered() const { return m_falveRegistered; }
    bool returnRegistered() const { return m_returnRegistered; }
    // Why the last registration did not obtain a key (0 when it did).
    qint32 falveStatus() const { return m_falveStatus; }
    qint32 returnStatus() const { return m_returnStatus; }

    // Two lines, one per key: "Ctrl+Alt+Space: registered", or
    // "Ctrl+Alt+Space: collision/unavailable; use menu Show" followed by the
    // reason in brackets, e.g. "(X error 10: another program holds this key)".
    QString status() const;
    // The bracketed reason for a status.
    static QString reason(qint32 status);

    // Run from the event loop when the key has been pressed and let go; replaceable.
    std::function<void()> onFalve = [] {};
    // Run when the open key goes down, from inside the key's delivery (not
    // later from the event loop): notes the moment only, acts on nothing.
    std::function<void()> onFalveDown;
    std::function<void()> onReturn = [] {};

    GlobalHotKeys& keys() const { return m_set.keys(); }

Q_SIGNALS:
    // A key was lost or came back after a keyboard map change; status()
    // tells the new state.
    void statusChanged();

private:
    void grabStatusChanged(quint32 id, qint32 status);
    void letGo(quint32 id);

    HotKeySet m_set;
    OptionsReader m_options;
    bool m_falveRegistered = false;
    bool m_returnRegistered = false;
    qint32 m_falveStatus = HotKeyStatus::NotInstalled;
    qint32 m_returnStatus = HotKeyStatus::NotInstalled;
};

} // namespace palette
} // namespace vantle
