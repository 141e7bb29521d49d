/*
 * Stands in for the desktop's notification service on the session bus, so a test can read what was
 * posted or closed and send back the signals a user's click would cause. Each instance has its own
 * bus connection and answers calls only after registerOnSessionBus() has succeeded.
 */
#include "support/TestNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace vantle::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Connecting under a name already in use returns that same connection, so the counter keeps
// instances apart.
int g_connections = 0;
} // namespace

TestNotificationServer::TestNotificationServer(QStringList caps, QObject* parent)
    : QObject(parent)
    , capabilities(std::move(caps))
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                          QStringLiteral("vantle-test-notifications-%1").arg(++g_connections)))
{
}

TestNotificationServer::~TestNotificationServer()
{
    unregister();
    const QString name = m_bus.name();
    // Qt closes a connection only when no object refers to it any more, so this handle is let go
    // first, with the name saved beforehand.
    m_bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
}

bool TestNotificationServer::registerOnSessionBus()
{
    if (!m_bus.isConnected())
        return false;
    // The object comes before the service name, so a client that sees the name appear can call it
    // at once.
    if (!m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
        return false;
    m_registered = m_bus.registerService(kService);
    return m_registered;
}

void TestNotificationServer::unregister()
{
    if (!m_registered)
        return;
    m_bus.unregisterService(kService);
    m_bus.unregisterObject(kPath);
    m_registered = false;
}

QStringList TestNotificationServer::GetCapabilities()
{
    return capabilities;
}

quint32 TestNotificationServer::Notify(const QString& appName, quint32 replacesId, const QString&,
                                       const QString& summary, const QString& body, const QStringList& actions,
                                       const QVariantMap& hints, qint32)
{
    // Works once: the flag clears itself, and the refused notification is not added to `posted`.
    if (refuseNext) {
        refuseNext = false;
        sendErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.Refused"), QStringLiteral("refused"));
        return 0;
    }
    // Replacing 7 returns 7 and uses up no new id; 0 takes the next one.
    const quint32 id = replacesId ? replacesId : m_nextId++;
    posted << Posted{id, replacesId, appName, summary, body, actions, hints};
    return id;
}

void TestNotificationServer::CloseNotification(quint32 id)
{
    closed << id;
    Q_EMIT NotificationClosed(id, 3);
}

// Qt sends the return value first and then the three reference parameters, as four reply values.
QString TestNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("vantle tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notifications");
}

void TestNotificationServer::invokeAction(quint32 id, const QString& actionKey)
{
    Q_EMIT ActionInvoked(id, actionKey);
}

void TestNotificationServer::dismiss(quint32 id)
{
    Q_EMIT NotificationClosed(id, 2);
}

} // namespace vantle::test
