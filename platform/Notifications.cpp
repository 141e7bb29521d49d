/*
 * Shows notifications through the desktop's D-Bus notification service and turns that service's
 * signals back into responses for the program. Adding one first asks for the server's
 * capabilities, fits text, actions and hints to them, sends Notify, and on success records the
 * returned id with the unique bus name of the process that gave it. Replacing, withdrawing and
 * matching signals go by that pair, because an id has meaning only for the server that numbered
 * it. Answers arrive through callbacks from the event loop, so one has to be running.
 */
#include "platform/Notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcNotifications, "vantle.notifications", QtWarningMsg)

namespace vantle {

namespace {

constexpr int callTimeoutMs = 5000;
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

NotificationCenter* g_current = nullptr;

// Values of the NotificationClosed signal's reason. Any other number is handled like ClosedByCall:
// the record goes and no response is sent.
enum CloseReason : quint32 { Expired = 1, DismissedByUser = 2, ClosedByCall = 3 };

} // namespace

NotificationCenter& NotificationCenter::current()
{
    if (g_current)
        return *g_current;
    // Lives until the process ends, like the app's other shared services.
    static auto* center = new FreedesktopNotificationCenter();
    return *center;
}

// Only the pointer is kept, so the center must stay alive while it is set; nullptr brings the
// default one back.
void NotificationCenter::setCurrent(NotificationCenter* center)
{
    g_current = center;
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus, QString appName,
                                                             QString desktopEntry, QObject* parent)
    : NotificationCenter(parent)
    , m_bus(std::move(bus))
    , m_appName(std::move(appName))
    , m_desktopEntry(std::move(desktopEntry))
{
    qRegisterMetaType<vantle::NotificationResponse>();
    // Without a bus nothing is subscribed, but the object stays usable: add and authorization
    // check the connection themselves and report failure.
    if (!m_bus.isConnected()) {
        qCWarning(lcNotifications) << "no session bus; notifications cannot be shown";
        return;
    }
    // Both slots end in a QDBusMessage, which Qt fills with the signal itself; its sender tells
    // which server process spoke.
    m_bus.connect(service, path, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(quint32, QString, QDBusMessage)));
    m_bus.connect(service, path, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(quint32, quint32, QDBusMessage)));
    m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &FreedesktopNotificationCenter::onOwnerChanged);
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() = default;

void FreedesktopNotificationCenter::setCategories(const QHash<QString, QList<NotificationAction>>& categories)
{
    m_categories = categories;
}

// Asked anew for each use, so list and owner describe the server that answers now. The watcher is
// a child of this object: if the center is destroyed first, done is not called.
void FreedesktopNotificationCenter::capabilities(
    std::function<void(std::optional<QStringList>, const QString& owner)> done)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            qCDebug(lcNotifications) << "no notification server:" << reply.error().name();
            done(std::nullopt, QString());
            return;
        }
        // A reply's sender is the answering process's unique name.
        done(reply.value(), reply.reply().service());
    });
}

// No permission is requested: a server that answers GetCapabilities counts as Authorized, an error
// or the 5 second timeout as Denied.
void FreedesktopNotificationCenter::authorization(std::function<void(Authorization)> done)
{
    if (!m_bus.isConnected()) {
        // Still answered later, like every other answer.
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(Authorization::Denied); },
                                  Qt::QueuedConnection);
        return;
    }
    capabilities([done = std::move(done)](std::optional<QStringList> caps, const QString&) {
        done(caps ? Authorization::Authorized : Authorization::Denied);
    });
}

void FreedesktopNotificationCenter::add(const NotificationRequest& request,
                                        std::function<void(std::optional<QString>)> done)
{
    if (!m_bus.isConnected()) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(QStringLiteral("no session bus")); }, Qt::QueuedConnection);
        return;
    }
    QPointer<FreedesktopNotificationCenter> self(this);
    capabilities([self, request, done = std::move(done)](std::optional<QStringList> caps, const QString& owner) {
        if (!self)
            return;
        if (!caps) {
            done(QStringLiteral("no notification server"));
            return;
        }
        const bool markup = caps->contains(QStringLiteral("body-markup"));
        // The subtitle becomes the body's first line: "Inbox" and "Hello" give two lines. Escaping
        // is only for a server that reads markup; another would show the entities literally.
        QString body = request.subtitle.isEmpty() ? request.body : request.subtitle + QLatin1Char('\n') + request.body;
        if (markup)
            body = body.toHtmlEscaped();

        QStringList actions;
        if (caps->contains(QStringLiteral("actions"))) {
            // A click on the notification itself is its default action.
            actions << defaultActionIdentifier << QString();
            // The list alternates key and label. Categories are read when the capabilities arrive,
            // not when add was called; an unknown category adds no buttons.
            for (const NotificationAction& action : self->m_categories.value(request.categoryIdentifier))
                actions << action.identifier << action.title;
        }
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), self->m_desktopEntry);
        hints.insert(QStringLiteral("x-vantle-identifier"), request.identifier);
        if (request.sound && caps->contains(QStringLiteral("sound")))
            hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));

        // Replace in place only on the server that numbered it; to another
        // server that id is somebody else's notification.
        const auto known = self->m_delivered.constFind(request.identifier);
        // 0 asks for a new notification. With id 7 recorded from ":1.20", 7 is sent while ":1.20"
        // answers, but 0 once ":1.45" does.
        const quint32 replaces = known != self->m_delivered.cend() && known->owner == owner ? known->id : 0;
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("Notify"));
        // Order and integer types follow Notify's signature: name, replaced id, icon (none),
        // title, body, actions, hints, timeout. The -1 leaves the expiry time to the server.
        call << self->m_appName << replaces << QString() << request.title << body << actions << hints
             << qint32(-1);
        auto* watcher = new QDBusPendingCallWatcher(self->m_bus.asyncCall(call, callTimeoutMs), self);
        connect(watcher, &QDBusPendingCallWatcher::finished, self,
                [self, request, done](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    const QDBusPendingReply<quint32> reply = *w;
                    if (reply.isError()) {
                        qCWarning(lcNotifications) << "notification refused:" << reply.error().name();
                        done(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
                        return;
                    }
                    // An identifier that is added again keeps its first place in the order; only
                    // its record is overwritten.
                    if (!self->m_delivered.contains(request.identifier))
                        self->m_order << request.identifier;
                    // The owner is taken from the Notify reply, not from the capabilities answer,
                    // as the server may have changed between the two calls.
                    self->m_delivered.insert(request.identifier,
                                             Delivered{reply.value(), reply.reply().service(), request.userInfo});
                    done(std::nullopt);
                });
    });
}

QStringList FreedesktopNotificationCenter::deliveredIdentifiers() const
{
    return m_order;
}

quint32 FreedesktopNotificationCenter::serverId(const QString& identifier) const
{
    return m_delivered.value(identifier).id;
}

QString FreedesktopNotificationCenter::identifierOf(quint32 id, const QString& owner) const
{
    for (auto it = m_delivered.cbegin(); it != m_delivered.cend(); ++it)
        if (it->id == id && it->owner == owner)
            return it.key();
    return {};
}

// Both containers must lose the identifier together, or deliveredIdentifiers would list one that
// has no record.
void FreedesktopNotificationCenter::forget(const QString& identifier)
{
    m_delivered.remove(identifier);
    m_order.removeAll(identifier);
}

void FreedesktopNotificationCenter::removeDelivered(const QStringList& identifiers)
{
    for (const QString& identifier : identifiers) {
        const auto it = m_delivered.constFind(identifier);
        if (it == m_delivered.cend())
            continue;
        // Copied because forget removes the entry the iterator points to. With the record gone
        // before the call is sent, the server's closing signal matches nothing and brings no
        // response, and a repeated identifier is skipped.
        const Delivered delivered = *it;
        forget(identifier);
        // To the process that numbered it: should another server hold the
        // name by now, the id would close one of its notifications.
        QDBusMessage call = QDBusMessage::createMethodCall(delivered.owner, path, interfaceName,
                                                           QStringLiteral("CloseNotification"));
        call << delivered.id;
        m_bus.asyncCall(call, callTimeoutMs);
    }
}

void FreedesktopNotificationCenter::onActionInvoked(quint32 id, const QString& actionKey,
                                                    const QDBusMessage& message)
{
    const QString identifier = identifierOf(id, message.service());
    if (identifier.isEmpty())
        return; // another program's notification, or another server's
    // The record is kept here, so a NotificationClosed signal that follows still finds its
    // notification.
    Q_EMIT responded(NotificationResponse{actionKey, identifier, m_delivered.value(identifier).userInfo});
}

void FreedesktopNotificationCenter::onNotificationClosed(quint32 id, quint32 reason, const QDBusMessage& message)
{
    const QString identifier = identifierOf(id, message.service());
    if (identifier.isEmpty())
        return;
    // An expired notification may still stand in the server's history, so it
    // stays withdrawable; one the user or a call closed is gone.
    if (reason == Expired)
        return;
    // Taken before forget, which drops the record holding it; the response needs it afterwards.
    const QVariantMap userInfo = m_delivered.value(identifier).userInfo;
    forget(identifier);
    if (reason == DismissedByUser)
        Q_EMIT responded(NotificationResponse{dismissActionIdentifier, identifier, userInfo});
}

// When the service leaves the bus newOwner is empty, so no record matches and all are forgotten;
// after a handover, records already made by the new server stay. No responses are sent for the
// lost ones.
void FreedesktopNotificationCenter::onOwnerChanged(const QString&, const QString& oldOwner, const QString& newOwner)
{
    // The notifications of a server that left went with it; a new server
    // knows nothing of our ids.
    QStringList gone;
    // Names are gathered first because forget changes the container being walked.
    for (auto it = m_delivered.cbegin(); it != m_delivered.cend(); ++it)
        if (it->owner != newOwner)
            gone << it.key();
    if (gone.isEmpty())
        return;
    qCDebug(lcNotifications) << "notification server changed from" << oldOwner << "to" << newOwner << "; forgetting"
                             << gone.size() << "notifications";
    for (const QString& identifier : std::as_const(gone))
        forget(identifier);
}

} // namespace vantle
