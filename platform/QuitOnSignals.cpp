#include "platform/QuitOnSignals.h"

#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vantle {

namespace {

int signalPipe[2] = {-1, -1};
bool quitAsked = false; // main thread only

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void quitNow()
{
    quitAsked = true;
    // exit(), not quit(): quit() first asks every window to close and gives
    // up when one refuses (the palette only hides), or when a nested loop of
    // a menu or dialog runs. exit() ends every running loop of the main
    // thread; aboutToQuit and the normal shut-down still follow.
    QCoreApplication::exit(0);
    // Asked before the main loop runs (during launch, perhaps inside a local
    // loop that exit() ends): the main loop ends as soon as it starts.
    if (auto* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [] { QCoreApplication::exit(0); });
}

bool quitRequested()
{
    return quitAsked;
}

void quitOnSignals(QObject* context)
{
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    // However the program quits (a signal, a menu, a key), no child of it
    // outlives it and no private directory stays behind. Connected first, so
    // that it runs before any other shut-down work: whatever waits for a
    // child (a page's worker) is released at once.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { endChildProcesses(); });
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        quitNow();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

} // namespace vantle
