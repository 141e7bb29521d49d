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

#include <algorithm>
#include <cstdio>

using namespace vantle::bench;

int main(int argc, char** argv)
{
    ensureDesktop(argc, argv, 900);
    QCoreApplication app(argc, argv);
    const bool quick = quickArgument(argc, argv);
    // A round's ratio spreads from about 0.5 to 3 on a loaded machine: 80
    // rounds (20 of the cold show, whose rounds take 6 s each) keep the
    // medians of two runs close.
    const int rounds = roundsArgument(argc, argv, quick ? 5 : 80);
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("picker");

    // Shown again soon after a hide, and after a longer hide, when the picker
    // has handed its spare heap back (it keeps its window and surface).
    const struct {
        const char* name;
        int rounds;
        int hiddenMs;
    } cases[] = {
        {"hot key -> rows painted", rounds, 250},
        {"hot key -> rows painted, cold", quick ? 2 : std::max(5, rounds / 4), 6000},
    };
    const auto unmeasuredAll = [&](const std::string& why) {
        for (const auto& c : cases)
            table.unmeasured(c.name, why);
        return table.status();
    };

    StandIn server;
    if (!server.start())
        return unmeasuredAll("the stand-in server did not start");
    PrivateHome home;
    QProcessEnvironment env = home.environment();
    server.addTo(env);
    Child falve;
    if (!startFalve(falve, env)) {
        std::fputs(qPrintable(falve.errorOutput()), stderr);
        return unmeasuredAll("VANTLE Falve did not get ready");
    }
    Child bare;
    if (!startBareHotKey(bare, env, QStringLiteral("k"), false)) {
        std::fputs(qPrintable(bare.errorOutput()), stderr);
        return unmeasuredAll("the bare hot-key app did not grab its key");
    }

    for (const auto& c : cases) {
        std::string why;
        // Each side is shown once it has been hidden for the case's time; the
        // one hides while the other is hidden, so a round takes that time
        // once, not twice.
        double bareHidden = nowMs();
        double pickerHidden = nowMs();
        const auto hiddenLongEnough = [&](double since) {
            pause(int(std::max(0.0, since + c.hiddenMs - nowMs())));
        };
        const Pair pair = interleave(
            c.rounds,
            [&] {
                hiddenLongEnough(bareHidden);
                const std::optional<double> ms = bareHotKeyMs(bare, XK_k, QStringLiteral("window painted"));
                // The next press hides the window, shown or not (a window
                // shown late is hidden by it).
                pressKey({XK_Control_L, XK_Alt_L}, XK_k);
                bareHidden = nowMs();
                if (!ms) {
                    why = "the bare hot-key window was not painted";
                    // Shown after all: the next press would hide it.
                    bare.discardMarks();
                }
                return ms.value_or(-1);
            },
            [&] {
                hiddenLongEnough(pickerHidden);
                const std::optional<double> ms = showPicker(falve);
                hidePicker();
                pickerHidden = nowMs();
                if (!ms)
                    why = "the picker's rows were not painted";
                return ms.value_or(-1);
            });
        if (!pair.complete()) {
            table.unmeasured(c.name, why + " (" + std::to_string(pair.failedRounds) + " rounds failed)");
            std::fputs(qPrintable(falve.errorOutput() + bare.errorOutput()), stderr);
            continue;
        }
        table.add(c.name, "ms", "bare hot-key window", pair);
    }
    return table.status();
}
