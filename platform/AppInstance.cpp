/*
 * Lets a process either take a bus name and receive requests under it, or pass its own request to
 * the process that holds the name. start() drives the launching side: it loops over claim(),
 * forward() and waitForRelease() until this process may run, the request is answered or time is
 * up. On the receiving side, bus calls land in the slots of the adaptor, which queue the matching
 * signal on the AppInstance. m_role ties the two together: release() gives up the object and the
 * name only while it is Primary.
 */
#include "platform/AppInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <unistd.h>

namespace vantle {

Q_LOGGING_CATEGORY(lcInstance, "vantle.instance", QtWarningMsg)

namespace {

// The adaptor's Q_CLASSINFO repeats this string, since moc needs a literal there. The two must
// agree, or forward() calls an interface the primary does not export.
constexpr const char* kInterface = "org.freedesktop.Application";

// The object exported at the instance's path; the adaptor below is its
// org.freedesktop.Application interface.
class ExportedApplication final : public QObject, protected QDBusContext {
public:
    ExportedApplication(AppInstance* owner, QDBusConnection bus) : m_owner(owner), m_bus(std::move(bus)) {}
    AppInstance* owner() const { return m_owner; }
    // Only processes of this user may drive the app.
    bool callerAllowed() const
    {
        if (!calledFromDBus())
            return true;
        QDBusConnectionInterface* iface = m_bus.interface();
        if (!iface)
            return false;
        const QDBusReply<uint> uid = iface->serviceUid(message().service());
        return uid.isValid() && uid.value() == ::getuid();
    }

private:
    AppInstance* m_owner;
    QDBusConnection m_bus;
};

} // namespace

class ApplicationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}

public Q_SLOTS:
    void Activate(const QVariantMap& platformData)
    {
        Q_UNUSED(platformData);
        if (!allowed())
            return;
        qCDebug(lcInstance) << "activate requested";
        // Queued, so the slot returns and the bus reply goes out before any receiver runs. The
        // launch blocked in forward() thus does not wait for windows to open; its reply means
        // accepted, not done.
        QMetaObject::invokeMethod(owner(), [o = QPointer<AppInstance>(owner())] {
            if (o)
                Q_EMIT o->activateRequested();
        }, Qt::QueuedConnection);
    }
    void Open(const QStringList& uris, const QVariantMap& platformData)
    {
        Q_UNUSED(platformData);
        if (!allowed())
            return;
        qCDebug(lcInstance, "open requested: %s", qUtf8Printable(uris.join(QLatin1Char(' '))));
        // uris is captured by copy because the argument is gone by the time the queued call runs.
        QMetaObject::invokeMethod(owner(), [o = QPointer<AppInstance>(owner()), uris] {
            if (o)
                Q_EMIT o->openRequested(uris);
        }, Qt::QueuedConnection);
    }
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData)
    {
        // The app offers no actions.
        Q_UNUSED(name);
        Q_UNUSED(parameter);
        Q_UNUSED(platformData);
    }

private:
    // The cast holds because claim() creates the adaptor with an ExportedApplication as its
    // parent, and nothing else creates one.
    ExportedApplication* exported() const { return static_cast<ExportedApplication*>(parent()); }
    AppInstance* owner() const { return exported()->owner(); }
    bool allowed() const { return exported()->callerAllowed(); }
};

AppInstance::AppInstance(QString serviceName, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_service(std::move(serviceName)), m_bus(std::move(bus))
{
}

AppInstance::~AppInstance()
{
    // The object leaves the bus before it is deleted. It has no QObject parent, so it is deleted
    // by hand, and its adaptor goes with it as its child.
    release();
    delete m_exported;
}

void AppInstance::release()
{
    if (m_role != Role::Primary)
        return;
    m_bus.unregisterObject(objectPath());
    m_bus.unregisterService(m_service);
    // Makes a second release() a no-op. m_exported stays, so a later claim() can export it again.
    m_role = Role::Standalone;
    qCDebug(lcInstance, "released %s", qUtf8Printable(m_service));
}

QString AppInstance::objectPath() const
{
    QString path = QLatin1Char('/') + m_service;
    // D-Bus paths allow only letters, digits and underscores between slashes, so "app.my-tool"
    // becomes "/app/my_tool". Both sides derive the path here, so a launch finds the primary's
    // object from the name alone.
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

AppInstance::Role AppInstance::claim()
{
    if (m_role == Role::Primary)
        return m_role;
    if (!m_bus.isConnected() || !m_bus.interface())
        return m_role = Role::Standalone;

    // Made once and reused, as start() may claim several times.
    if (!m_exported) {
        auto* exported = new ExportedApplication(this, m_bus);
        new ApplicationAdaptor(exported);
        m_exported = exported;
    }
    // Exported before the name is requested, so that whoever sees the name owned finds the object
    // already there.
    if (!m_bus.registerObject(objectPath(), m_exported, QDBusConnection::ExportAdaptors))
        return m_role = Role::Standalone;

    // Without queueing, a taken name is refused at once, and this process cannot become its owner
    // later unnoticed.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus.interface()->registerService(m_service, QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return m_role = Role::Primary;

    // The name was not obtained, so the object is withdrawn. Secondary needs a confirmed owner to
    // forward to; a free name or a failed query gives Standalone, which start() treats as leave to
    // run.
    m_bus.unregisterObject(objectPath());
    const QDBusReply<bool> owned = m_bus.interface()->isServiceRegistered(m_service);
    return m_role = (owned.isValid() && owned.value()) ? Role::Secondary : Role::Standalone;
}

bool AppInstance::forward(const QStringList& urls, int timeoutMs)
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call;
    if (urls.isEmpty()) {
        call = QDBusMessage::createMethodCall(m_service, objectPath(), QLatin1String(kInterface),
                                              QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        call = QDBusMessage::createMethodCall(m_service, objectPath(), QLatin1String(kInterface),
                                              QStringLiteral("Open"));
        call << urls << QVariantMap();
    }
    // An error reply and a time-out both give false, so the caller cannot tell a refusal from
    // silence.
    const QDBusMessage answer = m_bus.call(call, QDBus::BlockWithGui, timeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}

AppInstance::Start AppInstance::start(const QStringList& urls, int waitMs)
{
    // One deadline covers all rounds, however often the name changes hands.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (claim() != Role::Secondary)
            return Start::Run;
        const qint64 remaining = deadline.remainingTime();
        // With 10000 ms remaining the call gets 5000, with 3200 it gets 3200, and with 120 it
        // still gets 500, so the last attempt can overrun waitMs slightly. A negative remainder
        // means no deadline.
        const int left = remaining < 0 ? 5000 : int(std::clamp<qint64>(remaining, 500, 5000));
        if (forward(urls, left))
            return Start::HandedOver;
        qCDebug(lcInstance, "the running %s did not answer; waiting for it to end", qUtf8Printable(m_service));
        // A freed name is not yet ours: the next round claims it, and if another launch was
        // quicker, forwards to that one.
        if (!waitForRelease(deadline))
            return Start::NoAnswer;
    }
}

bool AppInstance::waitForRelease(const QDeadlineTimer& deadline)
{
    QDBusConnectionInterface* iface = m_bus.interface();
    // Returning true sends start() back to claim(), which settles on Standalone without a bus.
    if (!iface)
        return true;
    QDBusServiceWatcher watcher(m_service, m_bus, QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Checked after the watch is in place, so a release in between is seen.
    const auto owned = [&] {
        const QDBusReply<bool> reply = iface->isServiceRegistered(m_service);
        return reply.isValid() && reply.value();
    };
    // Neither the signal nor the timer is taken as proof; each only ends the inner loop, and the
    // bus is asked again. With 600 ms left and no signal, the waits are about 250, 250 and 100 ms.
    // A failed query counts as free, leaving the decision to claim().
    while (owned()) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        // Looked at again now and then: a watch signal can be missed when the
        // name changes hands twice in a row.
        timeout.start(int(qMin<qint64>(left < 0 ? 250 : left, 250)));
        loop.exec();
    }
    return true;
}

} // namespace vantle

#include "AppInstance.moc"
