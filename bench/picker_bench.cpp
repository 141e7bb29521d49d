// Hot key → picker rows painted: VANTLE Falve runs on a private desktop
// against the stand-in server; Ctrl+Alt+J goes out through XTest and the
// rows' first paint after the show is read from Falve's `vantle.timing`
// log. Baseline: a bare Qt window app's launch → first paint, in the same
// run, round by round.
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"

#include <QCoreApplication>

#include <cstdio>

using namespace vantle::bench;

int main(int argc, char** argv)
{
    ensureDesktop(argc, argv, 600);
    QCoreApplication app(argc, argv);
    const int rounds = roundsArgument(argc, argv, quickArgument(argc, argv) ? 5 : 20);
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("picker");

    StandIn server;
    if (!server.start()) {
        table.note("hot key -> rows painted", "failed: the stand-in server did not start");
        return 1;
    }
    PrivateHome home;
    QProcessEnvironment env = home.environment();
    server.addTo(env);
    Child falve;
    if (!startFalve(falve, env)) {
        table.note("hot key -> rows painted", "failed: VANTLE Falve did not get ready");
        std::fputs(qPrintable(falve.errorOutput()), stderr);
        return 1;
    }

    bool failed = false;
    const Pair pair = interleave(
        rounds,
        [&] { return bareWindowLaunchMs(env, failed); },
        [&] {
            const std::optional<double> ms = showPicker(falve);
            failed |= !ms;
            hidePicker();
            return ms.value_or(0);
        });
    if (failed) {
        table.note("hot key -> rows painted", "failed: a show or a paint was not seen");
        std::fputs(qPrintable(falve.errorOutput()), stderr);
        return 1;
    }
    table.add("hot key -> rows painted", "ms", "bare window launch->paint", pair);
    return 0;
}
