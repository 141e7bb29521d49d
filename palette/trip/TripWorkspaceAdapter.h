#pragma once
// The trip's view of the desktop over the workspace layer and the clipboard.
// Running applications are known by process id; the ones the palette has
// captured or opened are remembered with the window they had then, so a
// return activates that very window instead of starting the application
// again.

#include "palette/trip/ContextTrip.h"
#include "platform/Workspace.h"

#include <QHash>

namespace vantle::palette {

class TripWorkspaceAdapter final : public TripWorkspace {
public:
    explicit TripWorkspaceAdapter(Workspace& workspace);

    // Remembers an application as captured (its window is the one to bring back).
    void remember(const RunningApplication& app);
    // The remembered application of a process, else the running one.
    std::optional<RunningApplication> runningApplication(const AxApplication& app);

    void openApplication(const AppTarget& target, Opened done) override;
    std::optional<QUrl> defaultBrowser(const QUrl& url) override;
    void openUrl(const QUrl& url, const QUrl& browser, Opened done) override;
    std::optional<QUrl> applicationUrl(const AxApplication& app) override;
    void activate(const AxApplication& app) override;
    void copyText(const QString& text) override;

private:
    OpenCompletion remembering(Opened done);

    Workspace& m_workspace;
    QHash<qint64, RunningApplication> m_known;
};

} // namespace vantle::palette
