// Capture -> palette shown with the selection: VANTLE Brindel and a source
// application with a selection in its focused field run on a private
// desktop with its accessibility bus; Ctrl+Alt+Space goes out through XTest,
// Brindel reads the selection through AT-SPI and shows its palette, and its
// `vantle.timing` log marks the moment the shown palette has been painted.
// Escape hides the palette before the next round.
//
// Two rows: the key pressed and let go at once over the Qt helper
// application of the tests (a text area), timed from the press; and the key
// held for 100 ms, as a person holds it, over the GTK 3 helper's one-line
// entry, timed from the release (GTK counts its field unfocused while the
// held key's grab gives the keyboard to another client, and reports it
// focused again after the release).
//
// Baseline, in the same run, round by round, the key stroked the same way:
// the bare hot-key app doing the same work on Ctrl+Alt+S (Brindel holds
// Ctrl+Alt+Space): when the key is let go it reads the focused field's
// selection through AT-SPI and shows it in a small window, until that
// window's first paint; Escape hides it.
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <X11/keysym.h>

#include <cstdio>

using namespace vantle::bench;

namespace {

// A helper application of the tests, driven through its standard input
// ("focus area", "select area 6 4", ... answered "ok").
class Helper {
public:
    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
    {
        m_process.setProcessEnvironment(env);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000) && readLine(20000).startsWith("ready ");
    }

    bool command(const QByteArray& line)
    {
        m_process.write(line + '\n');
        return readLine(10000) == "ok";
    }

private:
    QByteArray readLine(int timeoutMs)
    {
        QDeadlineTimer deadline(loadScaledMs(timeoutMs));
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return {};
        }
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
};

} // namespace

int main(int argc, char** argv)
{
    ensureDesktop(argc, argv, 900);
    QCoreApplication app(argc, argv);
    // Each round's ratio spreads widely on a loaded machine (from about 0.6
    // to 2.5); 60 rounds hold the median of two runs within a few
    // hundredths of each other.
    const int rounds = roundsArgument(argc, argv, quickArgument(argc, argv) ? 5 : 60);
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("palette");
    const struct {
        std::string name;
        const char* field; // of the helper
        int holdMs;        // 0: let go at once, timed from the press
    } cases[] = {
        {"capture -> palette with selection", "area", 0},
        {"capture -> palette with selection, key held 100 ms", "line", 100},
    };
    const auto unmeasuredAll = [&](const std::string& why) {
        for (const auto& c : cases)
            table.unmeasured(c.name, why);
        return table.status();
    };

    PrivateHome home;
    const QProcessEnvironment env = home.environment();
    const QByteArray text = QByteArrayLiteral("alpha beta gamma").toBase64();
    Helper notes;
    if (!notes.start(binaryPath(QStringLiteral("tests/a11y_helper_app")),
                     {QStringLiteral("--name"), QStringLiteral("vantle-notes")}, env)
        || !notes.command("set area " + text))
        return unmeasuredAll("the Qt helper application did not start");
    Helper gtk;
    if (!gtk.start(QStringLiteral("/usr/bin/python3"), {sourcePath(QStringLiteral("tests/palette/trip/a11y_gtk_helper.py"))},
                   env)
        || !gtk.command("set line " + text))
        return unmeasuredAll("the GTK helper application did not start");
    Child brindel;
    if (!brindel.start(binaryPath(QStringLiteral("palette/app/vantle-brindel")), {}, env))
        return unmeasuredAll("VANTLE Brindel did not start");
    Child bare;
    if (!startBareHotKey(bare, env, QStringLiteral("s"), true)) {
        std::fputs(qPrintable(bare.errorOutput()), stderr);
        return unmeasuredAll("the bare hot-key app did not grab its key");
    }
    // Its hot keys and its accessibility layer in place.
    pause(loadScaledMs(3000));

    // Escape hides a shown window once it has the keyboard.
    const auto escape = [&](qint64 pid) {
        pause(200);
        pressKey({}, XK_Escape);
        return waitUntil([&] { return !hasVisibleWindow(pid); }, 5000);
    };

    for (const auto& c : cases) {
        Helper& source = c.holdMs > 0 ? gtk : notes;
        const QByteArray field(c.field);
        std::string why;
        // The source's field focused anew with a new selection, its window
        // brought forward again after the last window hid; the focus event
        // reaches both readers meanwhile.
        const auto focusSelection = [&] {
            if (!source.command("select " + field + " 6 4") || !source.command("focus " + field)) {
                why = "the source application did not focus its field";
                return false;
            }
            pause(loadScaledMs(100));
            return true;
        };
        const Pair pair = interleave(
            rounds,
            [&] {
                if (!focusSelection())
                    return -1.0;
                const std::optional<double> ms
                    = bareHotKeyMs(bare, XK_s, QStringLiteral("window painted with the selection"), c.holdMs);
                if (!ms)
                    why = "the bare hot-key app did not show the selection";
                if (!escape(bare.pid())) {
                    why = "the bare hot-key app's window did not hide on Escape";
                    return -1.0;
                }
                return ms.value_or(-1);
            },
            [&] {
                if (!focusSelection())
                    return -1.0;
                brindel.discardMarks();
                const std::optional<KeyStroke> stroke = strokeKey({XK_Control_L, XK_Alt_L}, XK_space, c.holdMs);
                const std::optional<double> shown
                    = brindel.waitForMark(QStringLiteral("palette shown with the selection"), 10000);
                if (!stroke || !shown)
                    why = "VANTLE Brindel did not show the palette with the selection";
                // Escape on the home view hides the palette.
                if (!escape(brindel.pid())) {
                    why = "the palette did not hide on Escape";
                    return -1.0;
                }
                if (!stroke || !shown)
                    return -1.0;
                return *shown - (c.holdMs > 0 ? stroke->released : stroke->pressed);
            });
        if (!pair.complete()) {
            table.unmeasured(c.name, why + " (" + std::to_string(pair.failedRounds) + " rounds failed)");
            std::fputs(qPrintable(brindel.errorOutput() + bare.errorOutput()), stderr);
            continue;
        }
        table.add(c.name, "ms", "bare hot-key AT-SPI read", pair);
    }
    return table.status();
}
