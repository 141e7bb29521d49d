#pragma once
// A program's global hot keys over the platform's GlobalHotKeys: sets up the
// key listener, grabs each key, holds the ones it obtained, runs the
// program's closure for a held key later from the event loop (never inside
// the platform's event dispatch), passes on a held key lost or regained after
// a keyboard map change, and releases everything. Each program keeps its own
// keys and its own wording of their statuses around it.

#include "platform/GlobalHotKeys.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

namespace vantle {

class HotKeySet final : public QObject {
    Q_OBJECT
public:
    struct Key {
        quint32 id = 0;
        quint32 modifiers = 0; // HotKeyModifier flags
        quint32 keysym = 0;
    };
    // Whether a key acts when it goes down or once it is let go.
    enum class Acts { onPress, onRelease };

    // keys: the platform layer; the X11 one when not given.
    explicit HotKeySet(Acts acts, std::unique_ptr<GlobalHotKeys> keys = {});
    ~HotKeySet() override;

    // Sets up the key listener: HotKeyStatus::Ok, or why not (a listener
    // that reports success but is not there is NoReference); on failure
    // nothing is left set up.
    qint32 install();
    // Grabs one key while the listener is up: Ok once it is held (a grab the
    // layer does not show as held is NoReference), else the layer's status.
    qint32 grab(const Key& key);
    // Releases every held key and the listener; safe when nothing is held.
    void release();
    bool holds(quint32 id) const { return m_held.contains(id); }

    GlobalHotKeys& keys() const { return *m_keys; }

    // Runs later from the event loop for a key that was held when it acted.
    std::function<void(quint32 id)> onKey;

Q_SIGNALS:
    // A held key was lost (a failure status) or came back (Ok) when the layer
    // grabbed it again after a keyboard map change.
    void statusChanged(quint32 id, qint32 status);

private:
    std::unique_ptr<GlobalHotKeys> m_keys;
    QSet<quint32> m_held;
};

} // namespace vantle
