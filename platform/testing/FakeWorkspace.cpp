/*
 * Answers workspace queries from public lists that a test fills, and records open and activate
 * calls beside them. openApplication and openURLs store their request and then share answer, which
 * settles the outcome at once but delivers it through the event loop. So running and frontmost may
 * change before the completion runs.
 */
#include "platform/testing/FakeWorkspace.h"

namespace vantle {

bool FakeWorkspace::activate(const RunningApplication& app)
{
    if (terminated.contains(app.pid))
        return false;
    activated << app;
    frontmost = app;
    return true;
}

// Entries with noDisplay are left out here, yet application and applicationAt still find them.
QList<InstalledApplication> FakeWorkspace::installedApplications()
{
    QList<InstalledApplication> out;
    for (const InstalledApplication& app : installed) {
        if (!app.noDisplay)
            out << app;
    }
    return out;
}

std::optional<InstalledApplication> FakeWorkspace::application(const QString& desktopId)
{
    for (const InstalledApplication& app : installed) {
        if (app.desktopId == desktopId)
            return app;
    }
    return std::nullopt;
}

std::optional<InstalledApplication> FakeWorkspace::applicationAt(const QUrl& url)
{
    for (const InstalledApplication& app : installed) {
        if (app.url() == url)
            return app;
    }
    return std::nullopt;
}

// The URL plays no part; an id that is not in installed also gives none.
std::optional<InstalledApplication> FakeWorkspace::defaultApplication(const QUrl&)
{
    return defaultBrowserId ? application(*defaultBrowserId) : std::nullopt;
}

RunningApplication FakeWorkspace::runningFrom(const InstalledApplication& app, qint64 pid)
{
    RunningApplication running;
    running.pid = pid;
    running.startTime = 1;
    running.name = app.name;
    running.desktopId = app.desktopId;
    running.url = app.url();
    running.windowClass = app.startupWMClass;
    // The pid doubles as window id, so different pids get different windows.
    running.window = static_cast<quint32>(pid);
    return running;
}

void FakeWorkspace::answer(const QUrl& application, OpenCompletion completion)
{
    OpenResult result = std::unexpected(QStringLiteral("The application is not installed."));
    // A set error wins even for an installed application and leaves running and frontmost alone.
    if (openError) {
        result = std::unexpected(*openError);
    } else if (const auto app = applicationAt(application)) {
        std::optional<RunningApplication> found;
        for (const RunningApplication& r : running) {
            // No early exit: of several matches the last one is used.
            if (r.desktopId == app->desktopId)
                found = r;
        }
        if (!found) {
            // With two applications running, the new one gets pid 1002.
            found = runningFrom(*app, 1000 + running.size());
            running << *found;
        }
        if (openMakesFrontmost)
            frontmost = found;
        result = *found;
    }
    // Queued, so the completion cannot run inside the open call; it needs an event loop and is
    // dropped if this object dies first.
    QMetaObject::invokeMethod(this, [completion, result] { completion(result); }, Qt::QueuedConnection);
}

void FakeWorkspace::openApplication(const QUrl& application, OpenCompletion completion)
{
    requests << OpenRequest{{}, application};
    answer(application, std::move(completion));
}

void FakeWorkspace::openURLs(const QList<QUrl>& urls, const QUrl& application, OpenCompletion completion)
{
    requests << OpenRequest{urls, application};
    answer(application, std::move(completion));
}

bool FakeWorkspace::openURL(const QUrl& url)
{
    requests << OpenRequest{{url}, {}};
    return !defaultHandlerRefuses;
}

} // namespace vantle
