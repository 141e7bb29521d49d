#include "palette/app/HotKeyManager.h"

#include <QLoggingCategory>

namespace vantle::palette {

Q_LOGGING_CATEGORY(lcHotKeys, "vantle.palette.hotkeys", QtWarningMsg)

namespace {
constexpr quint32 kSpace = 0x20;      // XK_space
constexpr quint32 kBackSpace = 0xff08; // XK_BackSpace
} // namespace

const HotKeyManager::Shortcut HotKeyManager::falve{
    1, HotKeyModifier::Control | HotKeyModifier::Alt, kSpace, QStringLiteral("Ctrl+Alt+Space")};
const HotKeyManager::Shortcut HotKeyManager::giveBack{
    2, HotKeyModifier::Control | HotKeyModifier::Alt, kBackSpace, QStringLiteral("Ctrl+Alt+BackSpace")};

HotKeyManager::HotKeyManager(std::unique_ptr<GlobalHotKeys> keys, OptionsReader options)
    : m_set(HotKeySet::Acts::onRelease, std::move(keys)),
      m_options(options ? std::move(options) : OptionsReader([] { return readXkbRulesNames(); }))
{
    // A key acts once it is let go: while it is held, X gives every key to
    // us and a GTK source window counts itself unfocused, so its selection
    // could not be captured.
    m_set.onKey = [this](quint32 id) { letGo(id); };
    // The moment the open key goes down is told at once, inside the key's
    // delivery: its grab takes the keyboard from the source from then on.
    connect(&m_set.keys(), &GlobalHotKeys::activated, this, [this](quint32 id) {
        if (id == falve.id && m_set.holds(id) && onFalveDown)
            onFalveDown();
    });
    connect(&m_set, &HotKeySet::statusChanged, this,
            [this](quint32 id, qint32 status) { grabStatusChanged(id, status); });
}

void HotKeyManager::grabStatusChanged(quint32 id, qint32 status)
{
    // The layer grabs the held keys again after a keyboard map change.
    if (id == falve.id) {
        m_falveStatus = status;
        m_falveRegistered = status == HotKeyStatus::Ok;
    } else {
        m_returnStatus = status;
        m_returnRegistered = status == HotKeyStatus::Ok;
    }
    Q_EMIT statusChanged();
}

HotKeyManager::~HotKeyManager() = default;

void HotKeyManager::letGo(quint32 id)
{
    // A key released in the meantime (closed) no longer acts.
    if (!m_set.holds(id))
        return;
    // The closure is copied: it may replace itself while it runs.
    const std::function<void()> run = id == falve.id ? onFalve : onReturn;
    if (run)
        run();
}

void HotKeyManager::registerKeys()
{
    close();
    m_falveRegistered = m_returnRegistered = false;
    const qint32 handler = m_set.install();
    if (handler != HotKeyStatus::Ok) {
        m_falveStatus = m_returnStatus = handler;
        qCWarning(lcHotKeys, "global keys unavailable: %s", qPrintable(HotKeyStatus::describe(handler)));
        return;
    }

    auto grab = [this](const Shortcut& s) {
        const qint32 status = m_set.grab({s.id, s.modifiers, s.keysym});
        if (status != HotKeyStatus::Ok)
            qCWarning(lcHotKeys, "%s: %s", qPrintable(s.label), qPrintable(reason(status)));
        return status;
    };
    m_falveStatus = grab(falve);

    const auto names = m_options();
    if (names && names->hasOption(QLatin1String(terminateSessionOption))) {
        m_returnStatus = HotKeyStatus::ServerAction;
        qCWarning(lcHotKeys, "%s: %s", qPrintable(giveBack.label), qPrintable(reason(m_returnStatus)));
    } else {
        m_returnStatus = grab(giveBack);
    }

    m_falveRegistered = m_falveStatus == HotKeyStatus::Ok;
    m_returnRegistered = m_returnStatus == HotKeyStatus::Ok;
}

void HotKeyManager::close()
{
    m_set.release();
}

QString HotKeyManager::reason(qint32 status)
{
    if (status == HotKeyStatus::Taken)
        return QStringLiteral("(X error %1: another program holds this key)").arg(status);
    if (status == HotKeyStatus::ServerAction)
        return QStringLiteral("(the keyboard option %1 ends the X session with this key)")
            .arg(QLatin1String(terminateSessionOption));
    if (status > 0)
        return QStringLiteral("(X error %1: the X server refused the key)").arg(status);
    return QLatin1Char('(') + HotKeyStatus::describe(status) + QLatin1Char(')');
}

QString HotKeyManager::status() const
{
    auto line = [](const Shortcut& s, bool registered, qint32 status, const char* menu) {
        if (registered)
            return s.label + QStringLiteral(": registered");
        return s.label + QStringLiteral(": collision/unavailable; use menu ") + QLatin1String(menu)
            + QLatin1Char(' ') + reason(status);
    };
    return line(falve, m_falveRegistered, m_falveStatus, "Show") + QLatin1Char('\n')
        + line(giveBack, m_returnRegistered, m_returnStatus, "Return");
}

} // namespace vantle::palette
