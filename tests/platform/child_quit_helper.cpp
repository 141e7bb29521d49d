// A program that runs children the way the palette does, for the quitting
// tests: it adopts orphans, quits on signals, runs a script that leaves a
// daemon in a session of its own, then keeps two stubborn scripts running
// (one asynchronous, one blocking a worker thread as a page's script does),
// each ignoring SIGTERM, keeping a grandchild and writing into its private
// directory. It prints what it started, then waits to be told to quit:
//   child_quit_helper REPORT_DIR [quit-after-ms]
// and prints "exited <ms>" as it ends, with the time its own quit took.
#include "platform/ChildProcess.h"
#include "platform/QuitOnSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace vantle;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Ignores SIGTERM, keeps a grandchild in its group, says who they are, and
// writes into its working directory for ever.
const char* const kStubborn = R"SH(
trap '' TERM
sleep 1000 &
echo "$! $$ $(pwd)" > "$1.tmp" && mv "$1.tmp" "$1"
while :; do echo line >> work.txt; sleep 0.02; done
)SH";

// Leaves a daemon in a session of its own behind, once it runs.
const char* const kDaemonizing = R"SH(
setsid sh -c 'echo $$ > "$1.tmp" && mv "$1.tmp" "$1"; exec sleep 1000' sh "$1" &
while [ ! -s "$1" ]; do sleep 0.01; done
)SH";

ProcessSpec shell(const char* script, const QString& report)
{
    ProcessSpec spec;
    spec.program = QStringLiteral("/bin/sh");
    spec.arguments = {QStringLiteral("-c"), QString::fromLatin1(script), QStringLiteral("sh"), report};
    spec.endGroupAtExit = true;
    spec.killGrace = std::chrono::milliseconds(1000);
    return spec;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const QDir report(args.at(1));
    quitOnSignals(&app);
    if (!adoptOrphans())
        return 3;

    // A run that leaves a daemon: over before anything else starts.
    const ProcessResult daemonRun = runProcess(shell(kDaemonizing, report.filePath(QStringLiteral("daemon"))));
    std::printf("daemon %s exit %d\n", readFile(report.filePath(QStringLiteral("daemon"))).constData(),
                daemonRun.exitCode);

    ChildProcess async;
    ProcessSpec first = shell(kStubborn, report.filePath(QStringLiteral("async")));
    first.privateDirectoryPrefix = QStringLiteral("vantle-quit-test-");
    async.start(first);

    // A page's worker blocked in a script that never answers, in a named
    // private directory of the page's own.
    std::optional<PrivateTempDir> named = PrivateTempDir::create(QStringLiteral("vantle-quit-named-"));
    ProcessSpec second = shell(kStubborn, report.filePath(QStringLiteral("blocking")));
    second.workingDirectory = named->path();
    second.deadline = std::chrono::milliseconds(10000);
    QThread* worker = QThread::create([second] { runProcess(second); });
    worker->start();

    QElapsedTimer quitAsked;
    auto* ready = new QTimer(&app);
    QObject::connect(ready, &QTimer::timeout, &app, [&] {
        const QByteArray a = readFile(report.filePath(QStringLiteral("async")));
        const QByteArray b = readFile(report.filePath(QStringLiteral("blocking")));
        if (a.isEmpty() || b.isEmpty())
            return;
        ready->stop();
        std::printf("async %s\nblocking %s\nready\n", a.constData(), b.constData());
        std::fflush(stdout);
        if (args.size() > 2)
            QTimer::singleShot(args.at(2).toInt(), &app, [&quitAsked] {
                quitAsked.start();
                QCoreApplication::quit();
            });
    });
    ready->start(10);
    const int code = app.exec();
    // How long the program's own quit took, from asking to here.
    std::printf("exited %lld\n", quitAsked.isValid() ? quitAsked.elapsed() : -1LL);
    std::fflush(stdout);
    // Gone at once, workers and all: whatever the quit left is left for good.
    std::_Exit(code);
}
