#pragma once
// Hot keys for tests: the statuses of installing and of each grab are chosen
// by the test, and key presses are simulated.

#include "platform/GlobalHotKeys.h"

#include <QHash>
#include <QSet>

namespace vantle {

class ScriptedGlobalHotKeys final : public GlobalHotKeys {
    Q_OBJECT
public:
    using GlobalHotKeys::GlobalHotKeys;
    qint32 installStatus = HotKeyStatus::Ok;
    QHash<quint32, qint32> grabStatuses; // absent id: Ok
    int installCount = 0;
    int uninstallCount = 0;

    qint32 install() override;
    void uninstall() override;
    bool isInstalled() const override { return m_installed; }
    qint32 grab(quint32 id, quint32 modifiers, quint32 keysym) override;
    void ungrab(quint32 id) override;
    QSet<quint32> grabbedIds() const override { return m_grabbed; }
    // A keystroke of id, when id is grabbed: activated(id), then released(id).
    void press(quint32 id);
    // Its two halves, for a key held down for a while.
    void hold(quint32 id);
    void letGo(quint32 id);

private:
    bool m_installed = false;
    QSet<quint32> m_grabbed;
};

} // namespace vantle
