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
    // rounds of the warm show and 120 of the cold one keep the medians of
    // two runs close.
    const int rounds = roundsArgument(argc, argv, quick ? 5 : 80);
    // Falve is told to hand its spare heap back one second after a hide
    // instead of five, and the cold show follows its mark of having done so:
    // the state is the same, and a round takes a second instead of six.
    constexpr int heapKeptMs = 1000;
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("picker");

    // Shown again soon after a hide, and once the picker has handed its
    // spare heap back (it keeps its window and surface). The cold show waits
    // for Falve's mark of the hand-back, then follows it at once: a longer
    // wait after it doubles the spread of a round's ratio on a loaded
    // machine (the caches the other processes took back) and adds nothing of
    // the picker's own.
    const struct {
        const char* name;
        int rounds;
        int hiddenMs;
        bool cold;
    } cases[] = {
        {"hot key -> rows painted", rounds, 250, false},
        {"hot key -> rows painted, cold", quick ? 2 : rounds * 3 / 2, heapKeptMs + 100, true},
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
    env.insert(QStringLiteral("VANTLE_PICKER_HEAP_KEPT_MS"), QString::number(heapKeptMs));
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
                if (c.cold && !falve.waitForMark(QStringLiteral("picker heap handed back"), 10000)) {
                    why = "the picker did not hand its spare heap back";
                    return -1.0;
                }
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
