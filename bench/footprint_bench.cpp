// Idle CPU and resident memory of VANTLE Falve and VANTLE Brindel, and
// Falve's memory after one picker show, Brindel's after one palette show and
// after every page of the palette was shown (each once the hidden window has
// settled), against a bare Qt window app. The
// three run side by side on one private desktop for the whole window (60 s,
// or 6 s with --quick), measured in --rounds=N slices (default 6); each
// slice is one round: the programs' CPU share of it and their memory at its
// end, and the ratio to the bare app's of the same slice. A bare app idles at
// almost no CPU: a slice where it used none has no ratio, and the row shows
// both figures.
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"

#include <QCoreApplication>
#include <QProcess>

#include <X11/keysym.h>

#include <cstdio>

using namespace vantle::bench;

namespace {

struct Sample {
    ProcessFigures bare, falve, brindel;
};

void addRound(Pair& pair, double baseline, double subject)
{
    pair.baseline.push_back(baseline);
    pair.subject.push_back(subject);
    if (baseline > 0)
        pair.ratios.push_back(subject / baseline);
}

// The palette's window of the process, by xdotool; 0 when none is shown.
QString shownWindow(qint64 pid)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    xdotool.waitForFinished(5000);
    return QString::fromLatin1(xdotool.readAllStandardOutput()).split(QLatin1Char('\n')).value(0).trimmed();
}

// A left click at (x, y) inside the process's shown window.
bool clickIn(qint64 pid, int x, int y)
{
    const QString window = shownWindow(pid);
    if (window.isEmpty())
        return false;
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                              QString::number(x), QString::number(y), QStringLiteral("click"),
                                              QStringLiteral("1")});
    const bool done = xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
    pause(60);
    return done;
}

// Shows every page of the palette once, as a person would: the home view's
// Search and Context tiles, and each button of the detail view's navigation
// (the row at the top right, clicked along its length). True when Brindel
// has by then reported all five pages laid out (each page once, on its first
// show).
bool showEveryPage(Child& brindel)
{
    const qint64 pid = brindel.pid();
    if (!pressKey({XK_Control_L, XK_Alt_L}, XK_space) || !waitUntil([&] { return hasVisibleWindow(pid); }, 10000))
        return false;
    pause(300);
    constexpr int tileRow = 24;     // the home view's top tiles
    constexpr int searchTile = 313; // "Search  /"
    constexpr int contextTile = 224; // "Context"
    constexpr int detailWidth = 500; // the detail view's width
    constexpr int navigationRow = 15;
    bool clicked = clickIn(pid, searchTile, tileRow);
    for (int x = detailWidth - 16; x > detailWidth / 2 && clicked; x -= 6)
        clicked = clickIn(pid, x, navigationRow);
    pressKey({}, XK_Escape); // back to the home view
    pause(200);
    clicked = clicked && clickIn(pid, contextTile, tileRow);
    pause(200);
    pressKey({}, XK_Escape);
    pause(200);
    pressKey({}, XK_Escape); // the home view hides
    const bool hidden = waitUntil([&] { return !hasVisibleWindow(pid); }, 5000);
    return clicked && hidden && brindel.errorOutput().count(QStringLiteral("palette page built at ")) == 5;
}

} // namespace

int main(int argc, char** argv)
{
    ensureDesktop(argc, argv, 900);
    QCoreApplication app(argc, argv);
    const bool quick = quickArgument(argc, argv);
    const int slices = roundsArgument(argc, argv, 6);
    const int sliceMs = (quick ? 6000 : 60000) / slices;
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("footprint");

    StandIn server;
    if (!server.start()) {
        table.unmeasured("idle", "the stand-in server did not start");
        return 1;
    }
    PrivateHome home;
    QProcessEnvironment env = home.environment();
    server.addTo(env);

    Child bare, falve, brindel;
    if (!startBareWindow(bare, env, false)) {
        table.unmeasured("idle", "the bare window app did not paint");
        return 1;
    }
    if (!startFalve(falve, env)) {
        table.unmeasured("idle", "VANTLE Falve did not get ready");
        std::fputs(qPrintable(falve.errorOutput()), stderr);
        return 1;
    }
    if (!brindel.start(binaryPath(QStringLiteral("palette/app/vantle-brindel")), {}, env)) {
        table.unmeasured("idle", "VANTLE Brindel did not start");
        return 1;
    }
    // Past their start-up work.
    pause(quick ? 1500 : 5000);

    const auto sample = [&]() -> std::optional<Sample> {
        const auto b = processFigures(bare.pid());
        const auto f = processFigures(falve.pid());
        const auto p = processFigures(brindel.pid());
        if (!b || !f || !p)
            return std::nullopt;
        return Sample {*b, *f, *p};
    };

    Pair falveCpu, brindelCpu, falveRss, brindelRss;
    std::optional<Sample> previous = sample();
    for (int i = 0; i < slices && previous; ++i) {
        const double start = nowMs();
        pause(sliceMs);
        const std::optional<Sample> now = sample();
        if (!now) {
            previous.reset();
            break;
        }
        const double seconds = (nowMs() - start) / 1000.0;
        const auto share = [seconds](const ProcessFigures& from, const ProcessFigures& to) {
            return (to.cpuSeconds - from.cpuSeconds) / seconds * 100.0;
        };
        const double bareCpu = share(previous->bare, now->bare);
        addRound(falveCpu, bareCpu, share(previous->falve, now->falve));
        addRound(brindelCpu, bareCpu, share(previous->brindel, now->brindel));
        addRound(falveRss, now->bare.rssMiB, now->falve.rssMiB);
        addRound(brindelRss, now->bare.rssMiB, now->brindel.rssMiB);
        previous = now;
    }
    if (!previous) {
        table.unmeasured("idle", "a program ended while idle");
        std::fputs(qPrintable(falve.errorOutput() + brindel.errorOutput()), stderr);
        return 1;
    }
    // Both figures; the ratio only over slices where the bare app used any.
    table.add("Falve idle CPU", "%", "bare window idle", falveCpu);
    table.add("Brindel idle CPU", "%", "bare window idle", brindelCpu);
    table.add("Falve idle RSS", "MiB", "bare window idle", falveRss);
    table.add("Brindel idle RSS", "MiB", "bare window idle", brindelRss);

    if (!showPicker(falve)) {
        table.unmeasured("Falve RSS after a picker show", "the picker's rows were not painted");
        std::fputs(qPrintable(falve.errorOutput()), stderr);
        return 1;
    }
    hidePicker();
    // Past the time the hidden picker keeps its window's surface.
    pause(6000);
    Pair afterShow;
    for (int i = 0; i < slices; ++i) {
        pause(quick ? 200 : 1000);
        const std::optional<Sample> now = sample();
        if (!now) {
            table.unmeasured("Falve RSS after a picker show", "a program ended");
            return 1;
        }
        addRound(afterShow, now->bare.rssMiB, now->falve.rssMiB);
    }
    table.add("Falve RSS after a picker show", "MiB", "bare window shown", afterShow);

    // The palette through its hot key (Ctrl+Alt+Space, nothing selected: the
    // home view), then Escape, which hides it once it has the keyboard.
    const std::optional<double> pressed = pressKey({XK_Control_L, XK_Alt_L}, XK_space);
    const bool shown = pressed && waitUntil([&] { return hasVisibleWindow(brindel.pid()); }, 10000);
    pause(500);
    pressKey({}, XK_Escape);
    if (!shown || !waitUntil([&] { return !hasVisibleWindow(brindel.pid()); }, 5000)) {
        table.unmeasured("Brindel RSS after a palette show", "the palette was not shown and hidden");
        std::fputs(qPrintable(brindel.errorOutput()), stderr);
        return 1;
    }
    pause(6000);
    Pair afterPalette;
    for (int i = 0; i < slices; ++i) {
        pause(quick ? 200 : 1000);
        const std::optional<Sample> now = sample();
        if (!now) {
            table.unmeasured("Brindel RSS after a palette show", "a program ended");
            return 1;
        }
        addRound(afterPalette, now->bare.rssMiB, now->brindel.rssMiB);
    }
    table.add("Brindel RSS after a palette show", "MiB", "bare window shown", afterPalette);

    if (!showEveryPage(brindel)) {
        table.unmeasured("Brindel RSS after every page", "not every page of the palette was shown");
        std::fputs(qPrintable(brindel.errorOutput()), stderr);
        return 1;
    }
    pause(6000);
    Pair afterPages;
    for (int i = 0; i < slices; ++i) {
        pause(quick ? 200 : 1000);
        const std::optional<Sample> now = sample();
        if (!now) {
            table.unmeasured("Brindel RSS after every page", "a program ended");
            return 1;
        }
        addRound(afterPages, now->bare.rssMiB, now->brindel.rssMiB);
    }
    table.add("Brindel RSS after every page", "MiB", "bare window shown", afterPages);
    return 0;
}
