#pragma once
// The workspace of an X11 session: running applications from the window
// manager's client list (_NET_CLIENT_LIST, _NET_WM_PID, WM_CLASS), matched to
// desktop entries by application id, window class and executable; the
// frontmost application from _NET_ACTIVE_WINDOW; activation by the
// _NET_ACTIVE_WINDOW request with a server timestamp; installed applications
// and launching from desktop entries; default handlers from mimeapps.list.

#include "platform/DesktopEntries.h"
#include "platform/Workspace.h"

#include <chrono>
#include <memory>

namespace vantle {

class X11Workspace : public Workspace {
    Q_OBJECT
public:
    // dataDirs and configDirs empty: the XDG ones.
    explicit X11Workspace(QObject* parent = nullptr, QStringList dataDirs = {}, QStringList configDirs = {});
    ~X11Workspace() override;

    QList<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> frontmostApplication() override;
    void prepareRunningApplications() override;
    bool activate(const RunningApplication& app) override;
    bool isTerminated(const RunningApplication& app) override;

    QList<InstalledApplication> installedApplications() override;
    std::optional<InstalledApplication> application(const QString& desktopId) override;
    std::optional<InstalledApplication> applicationAt(const QUrl& url) override;
    std::optional<InstalledApplication> defaultApplication(const QUrl& url) override;

    void openApplication(const QUrl& application, OpenCompletion completion) override;
    void openURLs(const QList<QUrl>& urls, const QUrl& application, OpenCompletion completion) override;
    bool openURL(const QUrl& url) override;

    DesktopEntries& entries();
    // How long an open waits for a window of the application (default 30 s).
    void setOpenTimeout(std::chrono::milliseconds timeout) { m_openTimeout = timeout; }

    // The process's start time from /proc (clock ticks since boot), 0 when unknown.
    static quint64 processStartTime(qint64 pid);
    // A program that runs other programs given to it (a script, a class, a
    // module): the process of a Python, Perl, Java or shell-script
    // application has it as its executable, so the executable says nothing
    // about which application the window belongs to.
    static bool isInterpreter(const QString& executable);

private:
    void launch(const DesktopEntry& entry, const QList<QUrl>& urls, OpenCompletion completion);
    // handOver: the processes just started to pass URLs to an instance that
    // was running already; the open is complete once they have ended (or
    // shown a window of their own).
    void waitForWindow(const QString& desktopId, OpenCompletion completion, const QList<qint64>& handOver = {});

    struct Private;
    std::unique_ptr<Private> d;
    std::chrono::milliseconds m_openTimeout{30000};
};

} // namespace vantle
