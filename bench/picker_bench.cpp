// Hot key → picker rows painted: VANTLE Falve runs on a private desktop
// against the stand-in server; Ctrl+Alt+J goes out through XTest and the
// rows' first paint after the show is read from Falve's `vantle.timing`
// log, for a show soon after the last one and for a cold one (the hidden
// picker has given back its window's surface). Baseline: a bare Qt window
// app's launch → first paint, in the same run, round by round.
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

    // Shown again soon after a hide, the picker still has its window's
    // surface; hidden longer, it has given it back and makes it anew.
    const struct {
        const char* name;
        int rounds;
        int hiddenMs;
    } cases[] = {
        {"hot key -> rows painted", rounds, 250},
        {"hot key -> rows painted, cold", quickArgument(argc, argv) ? 2 : 5, 6000},
    };
    for (const auto& c : cases) {
        bool failed = false;
        const Pair pair = interleave(
            c.rounds, [&] { return bareWindowLaunchMs(env, failed); },
            [&] {
                const std::optional<double> ms = showPicker(falve);
                failed |= !ms;
                hidePicker();
                pause(c.hiddenMs);
                return ms.value_or(0);
            });
        if (failed) {
            table.note(c.name, "failed: a show or a paint was not seen");
            std::fputs(qPrintable(falve.errorOutput()), stderr);
            return 1;
        }
        table.add(c.name, "ms", "bare window launch->paint", pair);
    }
    return 0;
}
