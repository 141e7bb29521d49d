// Start -> tray icon: VANTLE Falve and VANTLE Brindel are started, one
// process per round, on a private desktop with an XEmbed tray (trayer), until
// the tray has shown their icon and it has been painted (the `vantle.timing`
// mark "tray icon shown"). Baseline, round by round in the same run: a bare
// Qt tray app (bench/bare_tray_app) started the same way, to the same
// moment.
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"

#include <QCoreApplication>
#include <QFileInfo>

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
    ensureDesktop(argc, argv, 1200);
    QCoreApplication app(argc, argv);
    // A start's ratio spreads from about 0.6 to 2 on a loaded machine: 50
    // rounds hold the median of two runs within a few hundredths.
    const int rounds = roundsArgument(argc, argv, quickArgument(argc, argv) ? 4 : 50);
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("launch");

    const QString bare = binaryPath(QStringLiteral("bench/bare_tray_app"));
    const struct {
        const char* name;
        QString program;
    } programs[] = {
        {"Falve start -> tray icon", binaryPath(QStringLiteral("VantleFalve/shell/vantle-falve"))},
        {"Brindel start -> tray icon", binaryPath(QStringLiteral("palette/app/vantle-brindel"))},
    };
    const auto unmeasuredAll = [&](const std::string& why) {
        for (const auto& subject : programs)
            table.unmeasured(subject.name, why);
        return table.status();
    };

    StandIn server;
    if (!server.start())
        return unmeasuredAll("the stand-in server did not start");
    PrivateHome home;
    QProcessEnvironment env = home.environment();
    server.addTo(env);
    QProcess tray;
    if (!startTray(tray))
        return unmeasuredAll("the tray (trayer) did not start");

    for (const auto& subject : programs) {
        std::string why;
        const auto timed = [&](const QString& program) {
            const std::optional<double> ms = startToTrayIcon(program, env);
            if (!ms)
                why = "no tray icon of " + QFileInfo(program).fileName().toStdString() + " was seen";
            return ms.value_or(-1);
        };
        const Pair pair = interleave(rounds, [&] { return timed(bare); }, [&] { return timed(subject.program); });
        if (!pair.complete()) {
            table.unmeasured(subject.name, why + " (" + std::to_string(pair.failedRounds) + " rounds failed)");
            continue;
        }
        table.add(subject.name, "ms", "bare tray app", pair);
    }
    stopTray(tray);
    return table.status();
}
