#pragma once
// A workspace for tests: running and installed applications, the frontmost
// one and the default browser are set by the test; every open request is
// recorded, and answered at once (queued) with the outcome the test chose.

#include "platform/Workspace.h"

#include <QSet>

namespace vantle {

class FakeWorkspace : public Workspace {
    Q_OBJECT
public:
    using Workspace::Workspace;

    struct OpenRequest {
        QList<QUrl> urls;      // empty for openApplication
        QUrl application;      // empty for openURL (default handler)
    };

    QList<RunningApplication> running;
    QList<InstalledApplication> installed;   // also looked up by application()/applicationAt()
    std::optional<RunningApplication> frontmost;
    std::optional<QString> defaultBrowserId; // desktop id of the default https handler
    bool defaultHandlerRefuses = false;      // openURL returns false
    std::optional<QString> openError;        // openApplication/openURLs report this error
    bool openMakesFrontmost = true;          // a successful open makes the opened app frontmost
    QList<OpenRequest> requests;
    QList<RunningApplication> activated;
    QSet<qint64> terminated;                 // pids that count as ended
    qint64 ownPid = 4242;

    QList<RunningApplication> runningApplications() override { return running; }
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    bool activate(const RunningApplication& app) override;
    bool isTerminated(const RunningApplication& app) override { return terminated.contains(app.pid); }
    QList<InstalledApplication> installedApplications() override;
    std::optional<InstalledApplication> application(const QString& desktopId) override;
    std::optional<InstalledApplication> applicationAt(const QUrl& url) override;
    std::optional<InstalledApplication> defaultApplication(const QUrl& url) override;
    void openApplication(const QUrl& application, OpenCompletion completion) override;
    void openURLs(const QList<QUrl>& urls, const QUrl& application, OpenCompletion completion) override;
    bool openURL(const QUrl& url) override;
    qint64 ownProcessId() const override { return ownPid; }

    // A running application made from an installed one.
    static RunningApplication runningFrom(const InstalledApplication& app, qint64 pid);

private:
    void answer(const QUrl& application, OpenCompletion completion);
};

} // namespace vantle
