// Start -> tray icon: VANTLE Falve and VANTLE Brindel are started, one
// process per round, on a private desktop with an XEmbed tray (trayer), until
// the tray has shown their icon and it has been painted (the `vantle.timing`
// mark "tray icon shown"). Baseline, round by round in the same run: a bare
// Qt tray app (bench/bare_tray_app) started the same way, to the same
// moment.
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"

#include <QCoreApplication>

#include <cstdio>

using namespace vantle::bench;

namespace {

// Milliseconds from a program's start until its tray icon is shown; the
// program is ended afterwards. Nothing when no icon was seen.
std::optional<double> startToTrayIcon(const QString& program, const QProcessEnvironment& env)
{
    Child child;
    const double started = nowMs();
    if (!child.start(program, {}, env))
        return std::nullopt;
    const std::optional<double> shown = child.waitForMark(QStringLiteral("tray icon shown"), 20000);
    child.stop();
    if (!shown) {
        std::fprintf(stderr, "%s showed no tray icon:\n%s\n", qPrintable(program), qPrintable(child.errorOutput()));
        return std::nullopt;
    }
    return *shown - started;
}

} // namespace

int main(int argc, char** argv)
{
    ensureDesktop(argc, argv, 600);
    QCoreApplication app(argc, argv);
    const int rounds = roundsArgument(argc, argv, quickArgument(argc, argv) ? 4 : 15);
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("launch");

    StandIn server;
    if (!server.start()) {
        table.note("start -> tray icon", "failed: the stand-in server did not start");
        return 1;
    }
    PrivateHome home;
    QProcessEnvironment env = home.environment();
    server.addTo(env);
    QProcess tray;
    if (!startTray(tray)) {
        table.note("start -> tray icon", "failed: the tray (trayer) did not start");
        return 1;
    }

    const QString bare = binaryPath(QStringLiteral("bench/bare_tray_app"));
    const struct {
        const char* name;
        QString program;
    } programs[] = {
        {"Falve start -> tray icon", binaryPath(QStringLiteral("VantleFalve/shell/vantle-falve"))},
        {"Brindel start -> tray icon", binaryPath(QStringLiteral("palette/app/vantle-brindel"))},
    };
    int failures = 0;
    for (const auto& subject : programs) {
        bool failed = false;
        const auto timed = [&](const QString& program) {
            const std::optional<double> ms = startToTrayIcon(program, env);
            failed |= !ms;
            return ms.value_or(0);
        };
        const Pair pair = interleave(rounds, [&] { return timed(bare); }, [&] { return timed(subject.program); });
        if (failed) {
            table.note(subject.name, "failed: a tray icon was not seen");
            ++failures;
            continue;
        }
        table.add(subject.name, "ms", "bare tray app", pair);
    }
    stopTray(tray);
    return failures ? 1 : 0;
}
