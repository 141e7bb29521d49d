// VANTLE Brindel, the palette. With "--self-test" anywhere among the
// arguments it only checks its safety rules and exits; no display is needed.
// Otherwise it runs the palette, one per user session: a second launch shows
// the palette of the running one and exits.
#include "palette/app/AppDelegate.h"
#include "palette/app/CommandLine.h"
#include "palette/app/HotKeyManager.h"
#include "palette/policy/SelfTest.h"
#include "platform/AppInstance.h"
#include "platform/ChildProcess.h"
#include "platform/Defaults.h"
#include "platform/DisplayCheck.h"
#include "platform/KeySynth.h"
#include "platform/QuitOnSignals.h"
#include "platform/StatusItem.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// How long the launch waits at most for the tray to paint the status item
// before it builds the palette.
constexpr std::chrono::milliseconds launchWait{200};

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    using vantle::palette::CommandLine;
    const CommandLine command = CommandLine::parse(arguments);
    switch (command.mode) {
    case CommandLine::Mode::selfTest:
        return vantle::runSelfTestCommand();
    case CommandLine::Mode::help:
        print(stdout, CommandLine::usage());
        return 0;
    case CommandLine::Mode::version:
        print(stdout, CommandLine::versionLine());
        return 0;
    case CommandLine::Mode::unknown:
        print(stderr, CommandLine::unknownLine(command.unknownSwitch));
        return 2;
    case CommandLine::Mode::run:
        break;
    }

    // Qt and the palette read the home folder from HOME; without a usable one
    // the account's home is taken, or the palette refuses to start.
    if (vantle::Defaults::ensureHome().isEmpty()) {
        print(stderr, QStringLiteral("vantle-brindel: no home folder: HOME names none and the password database"
                                     " has none for this account\n"));
        return 1;
    }

    // Refuse here rather than let the platform plugin abort without a display
    // (none set, one that cannot be opened, a Wayland session without
    // XWayland). Qt's own -platform and -display count as they do for Qt.
    const vantle::DisplayChoice display = vantle::DisplayChoice::fromProcess(arguments);
    if (const QString missing = vantle::missingDisplayLine(display, QStringLiteral("use --self-test"));
        !missing.isEmpty()) {
        print(stderr, missing);
        return 1;
    }
    // Global key grabs and window activation need X11; a Wayland session runs
    // the palette through XWayland.
    if (display.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("VANTLE Brindel"));
    app.setApplicationDisplayName(QStringLiteral("VANTLE Brindel"));
    app.setApplicationVersion(QString(vantle::palette::AppDelegate::version));
    app.setDesktopFileName(QStringLiteral("vantle-brindel"));
    // An accessory app: closing its window does not end it.
    app.setQuitOnLastWindowClosed(false);
    // From here on a terminating signal ends the program through its
    // shut-down, also while it waits for another instance below.
    vantle::quitOnSignals(&app);
    // What the palette's scripts leave running (a daemon in a session of its
    // own included) comes back to it, to be ended.
    vantle::adoptOrphans();
    // The private folders of earlier runs that were killed outright (whose
    // owner process is gone) are removed; a running program's stay.
    vantle::PrivateTempDir::removeAbandoned(QStringLiteral("vantle-"));

    // A palette that is just ending is waited for rather than taken for a
    // running one.
    vantle::AppInstance instance(QStringLiteral("app.vantle.VantleBrindel"));
    switch (instance.start({})) {
    case vantle::AppInstance::Start::HandedOver:
        return 0;
    case vantle::AppInstance::Start::NoAnswer:
        print(stderr, QStringLiteral("VANTLE Brindel is already running but did not answer.\n"));
        return 1;
    case vantle::AppInstance::Start::Run:
        break;
    }
    if (vantle::quitRequested())
        return 0;
    // Keycodes a palette lent for typing and could not put back (it was
    // killed) are given back now, and again on the way out, however the
    // program ends through its shut-down.
    vantle::XTestKeySynth::giveBackLentKeys();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { vantle::XTestKeySynth::giveBackLentKeys(); });

    // The status item comes first and the hot keys right after it: the tray
    // docks and paints the item while the palette is built, once it has been
    // painted (or a moment later at the latest, or at once when a key, a
    // click or a relaunch asks for the palette before that).
    using vantle::palette::AppDelegate;
    using vantle::palette::HotKeyManager;
    using vantle::StatusItem;
    AppDelegate::Parts parts;
    auto shown = std::make_shared<std::unique_ptr<StatusItem>>(AppDelegate::showStatusItem(parts));
    StatusItem* item = shown->get();
    parts.makeStatusItem = [shown] { return std::move(*shown); };
    std::optional<AppDelegate> delegate;
    const auto launch = [&] {
        if (delegate)
            return;
        delegate.emplace(parts);
        parts.hotkeys.reset();
        QObject::connect(&app, &QGuiApplication::applicationStateChanged, &*delegate, [&delegate](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                delegate->applicationDidBecomeActive();
        });
        delegate->applicationDidFinishLaunching();
    };
    // A key pressed before the launch launches now, then acts. The launch
    // replaces the key's closure while it runs: nothing of it is used after.
    const auto launchThen = [&](void (AppDelegate::*act)()) {
        return [act, launchNow = &launch, made = &delegate] {
            const auto action = act;
            auto* const built = made;
            (*launchNow)();
            ((**built).*action)();
        };
    };
    parts.hotkeys = std::make_shared<HotKeyManager>();
    parts.hotkeys->onFalve = launchThen(&AppDelegate::falveShortcut);
    parts.hotkeys->onReturn = launchThen(&AppDelegate::returnPrevious);
    parts.hotkeys->registerKeys();
    item->whenShown(&app, launch);
    QTimer::singleShot(launchWait, &app, launch);
    QObject::connect(item, &StatusItem::clicked, &app, [&](StatusItem::Click click) {
        if (delegate)
            return; // the delegate's own
        launch();
        delegate->statusItemClicked(click);
    });
    QObject::connect(&instance, &vantle::AppInstance::activateRequested, &app, [&] {
        launch();
        delegate->applicationShouldHandleReopen();
    });
    QObject::connect(&instance, &vantle::AppInstance::openRequested, &app, [&](const QStringList&) {
        launch();
        delegate->applicationShouldHandleReopen();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&] {
        if (delegate)
            delegate->applicationWillTerminate();
        // The keys are let go: a palette started from now on runs on its own.
        instance.release();
    });
    const int code = app.exec();
    // The delegate goes before the status item it was handed.
    delegate.reset();
    return code;
}
