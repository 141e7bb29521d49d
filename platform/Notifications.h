#pragma once
// Desktop notifications: posting, withdrawing and hearing back from the
// notifications our program raises, in the terms the app uses (a string
// identifier per notification, a category with named actions, a click
// reported as the "default" action).
//
// The freedesktop implementation speaks org.freedesktop.Notifications on the
// session bus. The server's numeric ids stay inside it: each identifier is
// mapped to the id the server gave its notification, kept until the server
// reports it closed, so it can be withdrawn with CloseNotification and posted
// again in place. An id means something only to the server that gave it: the
// map remembers which process that was (its unique bus name), hears only that
// process's signals about it, sends its withdrawal only there, and forgets
// its ids once another process owns the name (a restarted or replacing
// server numbers from scratch, and its ids are other programs'
// notifications). Notifications count as allowed while a server answers
// GetCapabilities. Outside text in the body is escaped when the server
// interprets markup.
//
// Main thread only. Every answer comes back through a callback on the main
// thread, never before the call returns.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusServiceWatcher;

namespace vantle {

struct NotificationAction {
    QString identifier;
    QString title;
};

struct NotificationRequest {
    QString identifier;
    QString title;
    QString subtitle; // outside text: never interpreted as markup
    QString body;
    QString categoryIdentifier;
    QVariantMap userInfo;
    bool sound = true;
};

struct NotificationResponse {
    // "default" for a click on the notification itself, "dismiss" when the
    // user closed it, else the action's identifier.
    QString actionIdentifier;
    QString identifier;
    QVariantMap userInfo;
};

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    enum class Authorization { NotDetermined, Denied, Authorized };

    static inline const QString defaultActionIdentifier = QStringLiteral("default");
    static inline const QString dismissActionIdentifier = QStringLiteral("dismiss");

    using QObject::QObject;
    ~NotificationCenter() override = default;

    // The process-wide centre on the session bus, made on first use; a
    // centre set with setCurrent() takes its place (tests).
    static NotificationCenter& current();
    static void setCurrent(NotificationCenter* center);

    // Replaces the registered categories: the actions offered on each
    // notification of a category.
    virtual void setCategories(const QHash<QString, QList<NotificationAction>>& categories) = 0;
    virtual void authorization(std::function<void(Authorization)> done) = 0;
    // Posts now; `done` gets an error text when the server refused it.
    virtual void add(const NotificationRequest& request, std::function<void(std::optional<QString>)> done) = 0;
    // Identifiers of the notifications posted and not closed since, oldest
    // first.
    virtual QStringList deliveredIdentifiers() const = 0;
    virtual void removeDelivered(const QStringList& identifiers) = 0;

Q_SIGNALS:
    void responded(const vantle::NotificationResponse& response);
};

class FreedesktopNotificationCenter final : public NotificationCenter {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    // `appName` is the application name the server shows; `desktopEntry` the
    // desktop file id it may take the icon from.
    explicit FreedesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(),
                                           QString appName = QStringLiteral("VANTLE Falve"),
                                           QString desktopEntry = QStringLiteral("vantle-falve"),
                                           QObject* parent = nullptr);
    ~FreedesktopNotificationCenter() override;

    void setCategories(const QHash<QString, QList<NotificationAction>>& categories) override;
    void authorization(std::function<void(Authorization)> done) override;
    void add(const NotificationRequest& request, std::function<void(std::optional<QString>)> done) override;
    QStringList deliveredIdentifiers() const override;
    void removeDelivered(const QStringList& identifiers) override;

    // The server's id of a delivered notification, 0 when none.
    quint32 serverId(const QString& identifier) const;

private Q_SLOTS:
    void onActionInvoked(quint32 id, const QString& actionKey, const QDBusMessage& message);
    void onNotificationClosed(quint32 id, quint32 reason, const QDBusMessage& message);
    void onOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Delivered {
        quint32 id = 0;
        QString owner; // unique bus name of the server that gave the id
        QVariantMap userInfo;
    };
    // The server's capabilities and its unique bus name, or nothing when no
    // server answers.
    void capabilities(std::function<void(std::optional<QStringList>, const QString& owner)> done);
    QString identifierOf(quint32 id, const QString& owner) const;
    void forget(const QString& identifier);

    QDBusConnection m_bus;
    QString m_appName;
    QString m_desktopEntry;
    QHash<QString, QList<NotificationAction>> m_categories;
    QList<QString> m_order;              // delivered identifiers, oldest first
    QHash<QString, Delivered> m_delivered;
    QDBusServiceWatcher* m_watcher = nullptr;
};

} // namespace vantle
Q_DECLARE_METATYPE(vantle::NotificationResponse)
