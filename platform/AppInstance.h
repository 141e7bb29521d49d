#pragma once
// One running instance per user session. The first instance owns a
// well-known name on the session bus and implements org.freedesktop.Application
// there; a later launch hands its URLs (Open) or a plain reopen (Activate) to
// it and exits. Without a session bus every launch runs on its own.

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace vantle {

class AppInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,    // this process owns the name and receives requests
        Secondary,  // another process owns it: forward and exit
        Standalone, // no session bus, or the name could not be taken
    };

    // serviceName, e.g. "app.vantle.VantleFalve"; the object path is derived
    // from it ("/app/vantle/VantleFalve").
    explicit AppInstance(QString serviceName, QDBusConnection bus = QDBusConnection::sessionBus(),
                         QObject* parent = nullptr);
    ~AppInstance() override;

    Role claim();
    Role role() const { return m_role; }
    QString serviceName() const { return m_service; }
    QString objectPath() const;

    // From a secondary launch: asks the primary to reopen (no URLs) or to
    // open urls. True when the primary answered within timeoutMs; the wait
    // runs a local event loop.
    bool forward(const QStringList& urls, int timeoutMs = 5000);

    // What a launch does: claim the name, or hand urls to its owner. An
    // owner that does not answer may be ending (it released nothing yet, or
    // its loop no longer runs): the name is waited for, up to waitMs, and
    // taken once free. NoAnswer only when an owner neither answered nor let
    // the name go in that time.
    enum class Start { Run, HandedOver, NoAnswer };
    Start start(const QStringList& urls, int waitMs = 10000);

    // Gives the name up now (a primary that is shutting down), so that a
    // launch that comes meanwhile starts on its own instead of waiting for
    // this process to end. Safe to call more than once.
    void release();

Q_SIGNALS:
    // Requests that reached the primary, on the main thread.
    void activateRequested();
    void openRequested(const QStringList& urls);

private:
    friend class ApplicationAdaptor;

    // Until nobody owns the name (true) or the deadline passes (false).
    bool waitForRelease(const QDeadlineTimer& deadline);

    QString m_service;
    QDBusConnection m_bus;
    Role m_role = Role::Standalone;
    QObject* m_exported = nullptr;
};

} // namespace vantle
