// Hot key → picker rows painted: VANTLE Falve runs on a private desktop
// against the stand-in server; Ctrl+Alt+J goes out through XTest and the
// rows' first paint after the show is read from Falve's `vantle.timing`
// log, for a show soon after the last one and for a cold one (hidden past
// the time after which the picker hands its spare heap back). Baseline, in the same run,
// round by round: the bare hot-key app doing the same work, a global key
// (Ctrl+Alt+K, since Falve holds Ctrl+Alt+J) that shows a window of the
// panel's size, until that window's first paint after the show; hidden
// again by the key for as long as the picker.
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"

#include <QCoreApplication>

#include <X11/keysym.h>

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
    Child bare;
    if (!startBareHotKey(bare, env, QStringLiteral("k"), false)) {
        table.note("hot key -> rows painted", "failed: the bare hot-key app did not grab its key");
        std::fputs(qPrintable(bare.errorOutput()), stderr);
        return 1;
    }

    // Shown again soon after a hide, and after a longer hide, when the picker
    // has handed its spare heap back (it keeps its window and surface).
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
            c.rounds,
            [&] {
                const std::optional<double> ms = bareHotKeyMs(bare, XK_k, QStringLiteral("window painted"));
                failed |= !ms;
                pressKey({XK_Control_L, XK_Alt_L}, XK_k);
                pause(c.hiddenMs);
                return ms.value_or(0);
            },
            [&] {
                const std::optional<double> ms = showPicker(falve);
                failed |= !ms;
                hidePicker();
                pause(c.hiddenMs);
                return ms.value_or(0);
            });
        if (failed) {
            table.note(c.name, "failed: a show or a paint was not seen");
            std::fputs(qPrintable(falve.errorOutput() + bare.errorOutput()), stderr);
            return 1;
        }
        table.add(c.name, "ms", "bare hot-key window", pair);
    }
    return 0;
}
