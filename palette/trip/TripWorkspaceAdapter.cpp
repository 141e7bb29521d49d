/*
 * Carries out a trip's desktop requests through the workspace layer and the clipboard.
 * Applications that were captured or opened are kept by process id, and both activate and
 * applicationUrl look there first through runningApplication. Opening goes through remembering,
 * which records the result before the caller's completion runs.
 */
#include "palette/trip/TripWorkspaceAdapter.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vantle::palette {

TripWorkspaceAdapter::TripWorkspaceAdapter(Workspace& workspace) : m_workspace(workspace) {}

void TripWorkspaceAdapter::remember(const RunningApplication& app)
{
    // The 65th entry is still added; the next new process id empties the table first. A known
    // process id just replaces its entry, without clearing the others.
    if (m_known.size() > 64 && !m_known.contains(app.pid))
        m_known.clear(); // only the recent ones matter
    m_known.insert(app.pid, app);
}

std::optional<RunningApplication> TripWorkspaceAdapter::runningApplication(const AxApplication& app)
{
    // The remembered entry wins because it carries the window. One whose process has ended is
    // passed over, and the running list decides.
    const auto known = m_known.constFind(app.pid);
    if (known != m_known.cend() && !m_workspace.isTerminated(*known))
        return *known;
    for (const RunningApplication& running : m_workspace.runningApplications()) {
        if (running.pid == app.pid)
            return running;
    }
    return std::nullopt;
}

// The returned closure holds a bare this, so the adapter must still exist when the open completes.
OpenCompletion TripWorkspaceAdapter::remembering(Opened done)
{
    // The opened application is remembered with its window, for the way back
    // and for telling where it was opened from.
    return [this, done = std::move(done)](const OpenResult& result) {
        if (!result) {
            done(std::unexpected(result.error()));
            return;
        }
        remember(*result);
        done(result->accessibility());
    };
}

void TripWorkspaceAdapter::openApplication(const AppTarget& target, Opened done)
{
    m_workspace.openApplication(target.url, remembering(std::move(done)));
}

std::optional<QUrl> TripWorkspaceAdapter::defaultBrowser(const QUrl& url)
{
    const auto app = m_workspace.defaultApplication(url);
    if (!app)
        return std::nullopt;
    return app->url();
}

void TripWorkspaceAdapter::openUrl(const QUrl& url, const QUrl& browser, Opened done)
{
    m_workspace.openURLs({url}, browser, remembering(std::move(done)));
}

std::optional<QUrl> TripWorkspaceAdapter::applicationUrl(const AxApplication& app)
{
    const auto running = runningApplication(app);
    if (!running || running->url.isEmpty())
        return std::nullopt;
    return running->url;
}

void TripWorkspaceAdapter::activate(const AxApplication& app)
{
    if (const auto running = runningApplication(app))
        m_workspace.activate(*running);
}

void TripWorkspaceAdapter::copyText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

} // namespace vantle::palette
