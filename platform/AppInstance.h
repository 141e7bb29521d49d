#pragma once
// One running instance per user session. The first instance owns a
// well-known name on the session bus and implements org.freedesktop.Application
// there; a later launch hands its URLs (Open) or a plain reopen (Activate) to
// it and exits. Without a session bus every launch runs on its own.

#include <QDBusConnection>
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

Q_SIGNALS:
    // Requests that reached the primary, on the main thread.
    void activateRequested();
    void openRequested(const QStringList& urls);

private:
    friend class ApplicationAdaptor;

    QString m_service;
    QDBusConnection m_bus;
    Role m_role = Role::Standalone;
    QObject* m_exported = nullptr;
};

} // namespace vantle
