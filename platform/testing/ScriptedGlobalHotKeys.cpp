/*
 * Plays hot keys from memory: install() must succeed before grab() records an id, and hold() and
 * letGo() emit only for recorded ids.
 */
#include "platform/testing/ScriptedGlobalHotKeys.h"

namespace vantle {

qint32 ScriptedGlobalHotKeys::install()
{
    ++installCount;
    m_installed = installStatus == HotKeyStatus::Ok;
    return installStatus;
}

void ScriptedGlobalHotKeys::uninstall()
{
    ++uninstallCount;
    m_grabbed.clear();
    m_installed = false;
}

qint32 ScriptedGlobalHotKeys::grab(quint32 id, quint32, quint32)
{
    if (!m_installed)
        return HotKeyStatus::NotInstalled;
    // A refused grab also drops an id held from an earlier one, so its presses fall silent.
    const qint32 status = grabStatuses.value(id, HotKeyStatus::Ok);
    if (status == HotKeyStatus::Ok)
        m_grabbed.insert(id);
    else
        m_grabbed.remove(id);
    return status;
}

void ScriptedGlobalHotKeys::ungrab(quint32 id)
{
    m_grabbed.remove(id);
}

void ScriptedGlobalHotKeys::press(quint32 id)
{
    hold(id);
    // Checks the grab again: if a slot run by activated ungrabs id, released is not emitted.
    letGo(id);
}

void ScriptedGlobalHotKeys::hold(quint32 id)
{
    if (m_installed && m_grabbed.contains(id))
        Q_EMIT activated(id);
}

void ScriptedGlobalHotKeys::letGo(quint32 id)
{
    if (m_installed && m_grabbed.contains(id))
        Q_EMIT released(id);
}

} // namespace vantle
