/*
 * Turns two fixed key combinations into one callback and a report of how each grab went.
 * registerKeys() drops what is held, installs the listener, then grabs the shortcuts and stores
 * each status under the shortcut's id; the text functions read only the report they are given.
 * Later losses and returns come in through the set's statusChanged signal and are passed on as
 * this class's own signal, so a report already handed out does not change.
 */
#include "VantleFalve/shell/HotKeyManager.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHotKeys, "vantle.hotkeys", QtInfoMsg)

namespace vantle {

const HotKeyManager::Shortcut HotKeyManager::primary{
    1, HotKeyModifier::Super | HotKeyModifier::Alt, QStringLiteral("Super+Alt+J")};
const HotKeyManager::Shortcut HotKeyManager::legacy{
    2, HotKeyModifier::Control | HotKeyModifier::Alt, QStringLiteral("Ctrl+Alt+J")};

const QList<HotKeyManager::Shortcut>& HotKeyManager::shortcuts()
{
    // Copies primary and legacy on the first call, so that call must come after this file's
    // statics are initialised. The list order is also the order of grabs and of tooltip entries.
    static const QList<Shortcut> list{primary, legacy};
    return list;
}

std::optional<qint32> HotKeyManager::Report::status(const Shortcut& shortcut) const
{
    auto it = registrationStatuses.constFind(shortcut.id);
    if (it == registrationStatuses.cend())
        return std::nullopt;
    return *it;
}

bool HotKeyManager::Report::isRegistered(const Shortcut& shortcut) const
{
    const auto s = status(shortcut);
    return s && *s == 0;
}

qint32 HotKeyManager::Report::effectiveStatus(const Shortcut& shortcut) const
{
    // A key with its own entry keeps it: 10 stays 10. After a failed install there are no entries,
    // so a handler status of -9872 is given for both keys.
    return status(shortcut).value_or(handlerStatus);
}

HotKeyManager::HotKeyManager(std::function<void()> callback, std::unique_ptr<GlobalHotKeys> keys)
    : m_set(HotKeySet::Acts::onPress, std::move(keys)), m_callback(std::move(callback))
{
    // The id is dropped because both keys do the same thing. The check matters: calling an empty
    // std::function throws.
    m_set.onKey = [this](quint32) {
        if (m_callback)
            m_callback();
    };
    connect(&m_set, &HotKeySet::statusChanged, this, [this](quint32 id, qint32 status) {
        if (status != HotKeyStatus::Ok) {
            for (const Shortcut& s : shortcuts()) {
                if (s.id == id)
                    qCWarning(lcHotKeys).noquote() << s.label + QStringLiteral(" lost after a keyboard map change (")
                            + statusText(status) + QLatin1Char(')');
            }
        }
        Q_EMIT statusChanged(id, status);
    });
}

HotKeyManager::~HotKeyManager() = default;

HotKeyManager::Report HotKeyManager::registerKeys()
{
    unregister();
    Report report;
    const qint32 handler = m_set.install();
    if (handler != HotKeyStatus::Ok) {
        // Returning with an empty map is what makes effectiveStatus() fall back to this handler
        // status.
        report.handlerStatus = handler;
        qCWarning(lcHotKeys).noquote() << "global keys could not be set up (" + statusText(report.handlerStatus)
                + QLatin1Char(')');
        return report;
    }
    for (const Shortcut& s : shortcuts()) {
        const qint32 status = m_set.grab({s.id, s.modifiers, keySym});
        report.registrationStatuses.insert(s.id, status);
        // The status must already be in the report here, since statusLine() reads it from there.
        if (status != HotKeyStatus::Ok)
            qCWarning(lcHotKeys).noquote() << statusLine(report, s);
    }
    report.handlerStatus = 0;
    return report;
}

void HotKeyManager::unregister()
{
    m_set.release();
}

QString HotKeyManager::statusLine(const Report& report, const Shortcut& shortcut)
{
    if (report.isRegistered(shortcut))
        return shortcut.label + QStringLiteral(" ready");
    return shortcut.label + QStringLiteral(" unavailable (") + statusText(report.effectiveStatus(shortcut))
        + QLatin1Char(')');
}

QString HotKeyManager::statusText(qint32 status)
{
    // X protocol errors are positive; BadAccess is the usual one: another
    // client grabbed the same combination first.
    if (status == HotKeyStatus::Taken)
        return QStringLiteral("X error %1: another program holds this key").arg(status);
    if (status > 0)
        return QStringLiteral("X error %1: %2").arg(status).arg(HotKeyStatus::describe(status));
    // Reached for a key without an entry while the handler status is 0, as in a default Report:
    // isRegistered() is false although the effective status is 0.
    if (status == HotKeyStatus::Ok)
        return QStringLiteral("status 0: not registered");
    return QStringLiteral("status %1: %2").arg(status).arg(HotKeyStatus::describe(status));
}

QString HotKeyManager::tooltip(const Report& report)
{
    QStringList entries;
    for (const Shortcut& s : shortcuts())
        entries << s.label + (report.isRegistered(s) ? QStringLiteral(" ready") : QStringLiteral(" unavailable"));
    return QStringLiteral("VANTLE Falve. ") + entries.join(QStringLiteral("; "));
}

} // namespace vantle
