// Capture -> palette shown with the selection: VANTLE Brindel and a Qt
// helper application (a text area with a selection, focused) run on a
// private desktop with its accessibility bus; Ctrl+Alt+Space goes out
// through XTest, Brindel reads the selection through AT-SPI and shows its
// palette, and its `vantle.timing` log marks the moment the shown palette
// has been painted. Escape hides the palette before the next round.
// Baseline, in the same run, round by round: the bare hot-key app doing the
// same work on Ctrl+Alt+S (Brindel holds Ctrl+Alt+Space): when the key is let
// go it reads the focused field's selection through AT-SPI and shows it in a
// small window, until that window's first paint; Escape hides it.
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <X11/keysym.h>

#include <cstdio>

using namespace vantle::bench;

namespace {

// The accessibility helper application of the tests, driven through its
// standard input ("focus area", "select area 6 4", ... answered "ok").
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

    bool start(const QProcessEnvironment& env)
    {
        m_process.setProcessEnvironment(env);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(binaryPath(QStringLiteral("tests/a11y_helper_app")),
                        {QStringLiteral("--name"), QStringLiteral("vantle-notes")});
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
        QDeadlineTimer deadline(timeoutMs);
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
    ensureDesktop(argc, argv, 600);
    QCoreApplication app(argc, argv);
    const int rounds = roundsArgument(argc, argv, quickArgument(argc, argv) ? 5 : 20);
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("palette");
    const std::string caseName = "capture -> palette with selection";

    PrivateHome home;
    const QProcessEnvironment env = home.environment();
    Helper notes;
    if (!notes.start(env) || !notes.command("set area " + QByteArrayLiteral("alpha beta gamma").toBase64())) {
        table.note(caseName, "failed: the helper application did not start");
        return 1;
    }
    Child brindel;
    if (!brindel.start(binaryPath(QStringLiteral("palette/app/vantle-brindel")), {}, env)) {
        table.note(caseName, "failed: VANTLE Brindel did not start");
        return 1;
    }
    Child bare;
    if (!startBareHotKey(bare, env, QStringLiteral("s"), true)) {
        table.note(caseName, "failed: the bare hot-key app did not grab its key");
        std::fputs(qPrintable(bare.errorOutput()), stderr);
        return 1;
    }
    // Its hot keys and its accessibility layer in place.
    pause(3000);

    // The helper's field focused anew with a new selection, its window
    // brought forward again after the last window hid.
    const auto focusSelection = [&] {
        if (!notes.command("select area 6 4") || !notes.command("focus area"))
            return false;
        pause(100);
        return true;
    };
    // Escape hides a shown window once it has the keyboard.
    const auto escape = [&](qint64 pid) {
        pause(200);
        pressKey({}, XK_Escape);
        return waitUntil([&] { return !hasVisibleWindow(pid); }, 5000);
    };

    bool failed = false;
    const Pair pair = interleave(
        rounds,
        [&] {
            if (!focusSelection()) {
                failed = true;
                return 0.0;
            }
            const std::optional<double> ms
                = bareHotKeyMs(bare, XK_s, QStringLiteral("window painted with the selection"));
            failed |= !ms || !escape(bare.pid());
            return ms.value_or(0);
        },
        [&] {
            if (!focusSelection()) {
                failed = true;
                return 0.0;
            }
            brindel.discardMarks();
            const std::optional<double> pressed = pressKey({XK_Control_L, XK_Alt_L}, XK_space);
            const std::optional<double> shown
                = brindel.waitForMark(QStringLiteral("palette shown with the selection"), 10000);
            failed |= !pressed || !shown;
            // Escape on the home view hides the palette.
            failed |= !escape(brindel.pid());
            return pressed && shown ? *shown - *pressed : 0;
        });
    if (failed) {
        table.note(caseName, "failed: a capture or its palette was not seen");
        std::fputs(qPrintable(brindel.errorOutput() + bare.errorOutput()), stderr);
        return 1;
    }
    table.add(caseName, "ms", "bare hot-key AT-SPI read", pair);
    return 0;
}
