#pragma once
// A notification server for tests: serves org.freedesktop.Notifications on
// its own connection to the session bus, records what it is asked to show
// and close, and sends the signals a real server sends when the user clicks,
// picks an action or dismisses a notification.

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace vantle::test {

class TestNotificationServer final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Posted {
        quint32 id = 0;
        quint32 replacesId = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        // The identifier our programs put into their hints.
        QString identifier() const { return hints.value(QStringLiteral("x-vantle-identifier")).toString(); }
    };

    explicit TestNotificationServer(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")},
                                    QObject* parent = nullptr);
    ~TestNotificationServer() override;

    // Takes the service name on a connection of its own; false when taken.
    bool registerOnSessionBus();
    void unregister();

    QList<Posted> posted;
    QList<quint32> closed;
    QStringList capabilities;
    bool refuseNext = false;

    // As the user would: a click ("default"), an action, or dismissal.
    void invokeAction(quint32 id, const QString& actionKey);
    void dismiss(quint32 id);

public Q_SLOTS:
    QStringList GetCapabilities();
    quint32 Notify(const QString& appName, quint32 replacesId, const QString& appIcon, const QString& summary,
                   const QString& body, const QStringList& actions, const QVariantMap& hints, qint32 timeout);
    void CloseNotification(quint32 id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

Q_SIGNALS:
    void ActionInvoked(quint32 id, const QString& actionKey);
    void NotificationClosed(quint32 id, quint32 reason);

private:
    QDBusConnection m_bus;
    quint32 m_nextId = 1;
    bool m_registered = false;
};

} // namespace vantle::test
