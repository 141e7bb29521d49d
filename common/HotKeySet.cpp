/*
 * Turns key events from the platform layer into queued calls of onKey. install() comes first, then
 * grab() for each key. m_held records the ids obtained and filters both key events and status
 * changes, until release() empties it.
 */
#include "common/HotKeySet.h"

#include <QMetaObject>
#include <QPointer>

namespace vantle {

HotKeySet::HotKeySet(Acts acts, std::unique_ptr<GlobalHotKeys> keys)
    : m_keys(keys ? std::move(keys) : GlobalHotKeys::createX11())
{
    const auto acted = [this](quint32 id) {
        if (!holds(id))
            return;
        QPointer<HotKeySet> self(this);
        QMetaObject::invokeMethod(this, [self, id] {
            // The closure is copied: it may replace itself while it runs.
            const std::function<void(quint32)> run = self ? self->onKey : nullptr;
            if (run)
                run(id);
        }, Qt::QueuedConnection);
    };
    if (acts == Acts::onPress)
        connect(m_keys.get(), &GlobalHotKeys::activated, this, acted);
    else
        connect(m_keys.get(), &GlobalHotKeys::released, this, acted);
    connect(m_keys.get(), &GlobalHotKeys::grabStatusChanged, this, [this](quint32 id, qint32 status) {
        if (holds(id))
            Q_EMIT statusChanged(id, status);
    });
}

HotKeySet::~HotKeySet() = default;

qint32 HotKeySet::install()
{
    const qint32 status = m_keys->install();
    if (status == HotKeyStatus::Ok && m_keys->isInstalled())
        return HotKeyStatus::Ok;
    // Only Ok with no listener skips this, since nothing is there to undo; a failure status
    // uninstalls even when isInstalled() is false.
    if (status != HotKeyStatus::Ok || m_keys->isInstalled())
        m_keys->uninstall();
    return status != HotKeyStatus::Ok ? status : HotKeyStatus::NoReference;
}

qint32 HotKeySet::grab(const Key& key)
{
    qint32 status = m_keys->grab(key.id, key.modifiers, key.keysym);
    if (status == HotKeyStatus::Ok && !m_keys->grabbedIds().contains(key.id))
        status = HotKeyStatus::NoReference;
    // A failed grab leaves m_held as it was, so an id held from before stays held.
    if (status == HotKeyStatus::Ok)
        m_held.insert(key.id);
    return status;
}

void HotKeySet::release()
{
    // Keys are ungrabbed before the listener goes; as_const keeps the loop from detaching the set.
    for (quint32 id : std::as_const(m_held))
        m_keys->ungrab(id);
    m_held.clear();
    if (m_keys->isInstalled())
        m_keys->uninstall();
}

} // namespace vantle
