// VANTLE Brindel, the palette. With "--self-test" anywhere among the
// arguments it only checks its safety rules and exits; no display is needed.
// Otherwise it runs the palette, one per user session: a second launch shows
// the palette of the running one and exits.
#include "palette/shell/AppDelegate.h"
#include "palette/shell/CommandLine.h"
#include "palette/shell/SelfTest.h"
#include "platform/AppInstance.h"
#include "platform/QuitOnSignals.h"

#include <QApplication>
#include <cstdio>

namespace {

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

    // Refuse here rather than let the platform plugin abort without a display.
    if (!CommandLine::hasDisplay(qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY"),
                                 qEnvironmentVariable("WAYLAND_DISPLAY"))) {
        print(stderr, QStringLiteral("no display: set DISPLAY or use --self-test\n"));
        return 1;
    }
    // Global key grabs and window activation need X11; a Wayland session runs
    // the palette through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("VANTLE Brindel"));
    app.setApplicationDisplayName(QStringLiteral("VANTLE Brindel"));
    app.setApplicationVersion(QString(vantle::palette::AppDelegate::version));
    app.setDesktopFileName(QStringLiteral("vantle-brindel"));
    // An accessory app: closing its window does not end it.
    app.setQuitOnLastWindowClosed(false);

    vantle::AppInstance instance(QStringLiteral("app.vantle.VantleBrindel"));
    if (instance.claim() == vantle::AppInstance::Role::Secondary) {
        if (instance.forward({}))
            return 0;
        print(stderr, QStringLiteral("VANTLE Brindel is already running but did not answer.\n"));
        return 1;
    }

    vantle::palette::AppDelegate delegate;
    QObject::connect(&instance, &vantle::AppInstance::activateRequested, &delegate,
                     &vantle::palette::AppDelegate::applicationShouldHandleReopen);
    QObject::connect(&instance, &vantle::AppInstance::openRequested, &delegate,
                     [&delegate](const QStringList&) { delegate.applicationShouldHandleReopen(); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            delegate.applicationDidBecomeActive();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    vantle::quitOnSignals(&app);

    delegate.applicationDidFinishLaunching();
    return app.exec();
}
