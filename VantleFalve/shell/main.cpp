// VANTLE Falve: either one offscreen render of a view into a PNG file, or the
// running tray companion (one instance per user session).
#include "VantleFalve/activity/ActivityController.h"
#include "VantleFalve/client/VantleAPI.h"
#include "VantleFalve/render/ActivityPreview.h"
#include "VantleFalve/activity/ConnectionsController.h"
#include "VantleFalve/render/ConnectionsPreview.h"
#include "VantleFalve/decisions/ApprovalNotifier.h"
#include "VantleFalve/decisions/DecisionPanelController.h"
#include "VantleFalve/render/DecisionPreviewRender.h"
#include "VantleFalve/shell/AppDelegate.h"
#include "VantleFalve/shell/LaunchArguments.h"
#include "VantleFalve/render/RenderPreview.h"
#include "VantleFalve/update/UpdateController.h"
#include "platform/AppInstance.h"
#include "platform/Defaults.h"
#include "platform/DisplayCheck.h"
#include "platform/QuitOnSignals.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Writes one line on standard error and gives status 1 (also used for the
// missing display).
int renderFailure(const char* line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
    return 1;
}

int runRender(const vantle::RenderRequest& render)
{
    using Kind = vantle::RenderRequest::Kind;
    switch (render.kind) {
    case Kind::Picker:
        return vantle::runRenderPreview(render.outputPath, render.appearance.value_or(QString()));
    case Kind::Decision:
        return vantle::runRenderDecisionPreview(render.outputPath, render.appearance);
    case Kind::Activity:
        return vantle::runRenderActivityPreview(render.outputPath, render.appearance, render.fixture);
    case Kind::Connections:
        return vantle::runRenderConnectionsPreview(render.outputPath,
                                                   render.fixture.value_or(QStringLiteral("unavailable")));
    }
    return 1;
}

// A render prints exactly one line on standard error when it fails. It needs
// no runtime directory, so Qt's note that XDG_RUNTIME_DIR is unset (or
// unusable) is not passed on; every other message is.
QtMessageHandler previousMessageHandler = nullptr;

void renderMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: ")))
        return;
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    const QString program = QStringLiteral("vantle-falve");
    switch (const vantle::CommandLineAction action = vantle::commandLineAction(arguments); action.kind) {
    case vantle::CommandLineAction::Kind::Help:
        std::fputs(qPrintable(vantle::usageText(program)), stdout);
        return 0;
    case vantle::CommandLineAction::Kind::Version:
        std::fputs("VANTLE Falve " VANTLE_VERSION "\n", stdout);
        return 0;
    case vantle::CommandLineAction::Kind::Unknown:
    case vantle::CommandLineAction::Kind::MissingValue:
        std::fprintf(stderr, "%s\n%s\n", qPrintable(vantle::refusalLine(program, action)),
                     qPrintable(vantle::usageLine(program)));
        return 2;
    case vantle::CommandLineAction::Kind::Run:
        break;
    }

    // Qt and this program read the home folder from HOME; without a usable
    // one the account's home is taken. A render needs none; the tray app,
    // which writes its defaults and reads the server's token there, does.
    const bool hasHome = !vantle::Defaults::ensureHome().isEmpty();

    const vantle::LaunchArguments launch = vantle::parseLaunchArguments(arguments);

    if (launch.render) {
        // Renders never need a display; the platform is chosen before the
        // application object exists.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        previousMessageHandler = qInstallMessageHandler(renderMessageHandler);
        QApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("VANTLE Falve"));
        const int status = runRender(*launch.render);
#if !defined(__SANITIZE_ADDRESS__)
        // The picture is written and its line printed: the process ends
        // here rather than taking the application down piece by piece.
        // (A sanitizer build returns, for its leak check.)
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
#else
        return status;
#endif
    }

    // Said once here; the server client keeps to its rule and fails every
    // call with "Bad URL".
    if (const QString port = vantle::VantleAPI::Environment::fromProcess().portProblem(); !port.isEmpty())
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(port));

    if (!hasHome)
        return renderFailure("vantle-falve: no home folder: HOME names none and the password database has none"
                             " for this account\n");
    // Without a display Qt would abort inside QApplication; say why instead.
    // Qt's own -platform and -display count as they do for Qt.
    const vantle::DisplayChoice display = vantle::DisplayChoice::fromProcess(arguments);
    if (const QString missing = vantle::missingDisplayLine(display, QStringLiteral("use a render switch"));
        !missing.isEmpty())
        return renderFailure(missing.toLocal8Bit().constData());

    // Global key grabs and window activation need X11; a Wayland session runs
    // the app through XWayland.
    if (display.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("VANTLE Falve"));
    // No display name of its own: on X11 Qt appends it to every window
    // title ("VANTLE Connections — VANTLE Falve"); the tray's title falls
    // back to the application name anyway.
    app.setDesktopFileName(QStringLiteral("vantle-falve"));
    // An accessory app: its windows are tool windows without a taskbar entry,
    // and closing the last one does not end it.
    app.setQuitOnLastWindowClosed(false);
    // From here on a terminating signal ends the program through its
    // shut-down, also while it waits for another instance below.
    vantle::quitOnSignals(&app);

    // A copy that is just ending is waited for rather than taken for a
    // running one.
    vantle::AppInstance instance(QStringLiteral("app.vantle.VantleFalve"));
    switch (instance.start(launch.urls)) {
    case vantle::AppInstance::Start::HandedOver:
        return 0;
    case vantle::AppInstance::Start::NoAnswer:
        std::fputs("VANTLE Falve is already running but did not answer.\n", stderr);
        return 1;
    case vantle::AppInstance::Start::Run:
        break;
    }
    if (vantle::quitRequested())
        return 0;

    vantle::AppDelegateParts parts;
    // Present only when the app runs from an installed main app and an
    // updater can be made; otherwise no "Check for Updates…" and no guard.
    parts.makeUpdateController = [] { return vantle::UpdateController::make(); };
    parts.makeConnections = [] { return std::make_unique<vantle::ConnectionsController>(); };
    parts.makeApprovalNotifier = [] { return std::make_unique<vantle::ApprovalNotifier>(); };
    // The one decision panel, made on first use; while the Activity window
    // exists, decisions open inline there.
    parts.decisionPanel = []() -> vantle::DecisionPanelService* { return &vantle::DecisionPanelController::shared(); };
    parts.makeActivity = [] {
        vantle::ActivityController::Options options;
        options.decisionPanel = [] { return &vantle::DecisionPanelController::shared(); };
        return std::make_unique<vantle::ActivityController>(std::move(options));
    };
    vantle::AppDelegate delegate(std::move(parts));
    QObject::connect(&instance, &vantle::AppInstance::activateRequested, &delegate, &vantle::AppDelegate::reopen);
    QObject::connect(&instance, &vantle::AppInstance::openRequested, &delegate, &vantle::AppDelegate::openUrls);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate, &instance] {
        delegate.applicationWillTerminate();
        // The keys and the readiness file are let go: a copy started from now
        // on runs on its own.
        instance.release();
    });
    delegate.applicationDidFinishLaunching();
    delegate.openUrls(launch.urls);
    app.exec();
    return 0;
}
