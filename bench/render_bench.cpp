// Each offscreen render of VANTLE Falve's command line (a process writing a
// PNG file) against a bare Qt program that renders a plain widget of the same
// pixel size offscreen and writes it as PNG, round by round in the same run.
#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace vantle::bench;

namespace {

// Width and height from a PNG file's header.
std::optional<std::pair<int, int>> pngSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n"))
        return std::nullopt;
    const auto be32 = [&head](int at) {
        return int((uchar(head[at]) << 24) | (uchar(head[at + 1]) << 16) | (uchar(head[at + 2]) << 8)
                   | uchar(head[at + 3]));
    };
    return std::pair {be32(16), be32(20)};
}

// Milliseconds a program takes from its start to its end; nothing when it fails.
std::optional<double> runTimed(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    Child child;
    const double start = nowMs();
    if (!child.start(program, args, env) || !child.waitForExit(loadScaledMs(60000)))
        return std::nullopt;
    const double ms = nowMs() - start;
    return child.exitCode() == 0 ? std::optional(ms) : std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Each round is a whole process against another: on a loaded machine a
    // round's ratio ranges from about 0.4 to 2.9, and the median of 10 rounds
    // moved by 0.15 from one run to the next. 30 rounds hold it within a few
    // hundredths.
    const int rounds = roundsArgument(argc, argv, quickArgument(argc, argv) ? 3 : 30);
    if (wantsHeader(argc, argv))
        std::puts(Table::header().c_str());
    Table table("render");

    QTemporaryDir out;
    PrivateHome home;
    QProcessEnvironment env = home.environment();
    env.remove(QStringLiteral("DISPLAY"));
    const QString falve = binaryPath(QStringLiteral("VantleFalve/shell/vantle-falve"));
    const QString bare = binaryPath(QStringLiteral("bench/bare_render_app"));

    const struct {
        const char* name;
        QStringList args;
    } renders[] = {
        // The default scheme is the dark one.
        {"picker dark", {QStringLiteral("--render-preview")}},
        {"picker light", {QStringLiteral("--render-preview"), QStringLiteral("--appearance"), QStringLiteral("light")}},
        {"decision card", {QStringLiteral("--render-decision-preview")}},
        {"activity window", {QStringLiteral("--render-activity-preview")}},
        {"connections window", {QStringLiteral("--render-connections-preview")}},
    };
    for (const auto& render : renders) {
        if (!out.isValid()) {
            table.unmeasured(render.name, "no folder for the pictures: " + out.errorString().toStdString());
            continue;
        }
        const QString picture = out.filePath(QStringLiteral("subject.png"));
        const QString plain = out.filePath(QStringLiteral("bare.png"));
        const QStringList subjectArgs = QStringList {render.args.first(), picture} + render.args.mid(1);
        // One run first: it tells the picture's size for the baseline.
        const std::optional<double> first = runTimed(falve, subjectArgs, env);
        const std::optional<std::pair<int, int>> size = pngSize(picture);
        if (!first || !size) {
            table.unmeasured(render.name, "the render did not write its picture");
            continue;
        }
        const QStringList bareArgs {QString::number(size->first), QString::number(size->second), plain};
        std::string why;
        const Pair pair = interleave(
            rounds,
            [&] {
                const std::optional<double> ms = runTimed(bare, bareArgs, env);
                if (!ms)
                    why = "the bare render ended with an error";
                return ms.value_or(-1);
            },
            [&] {
                const std::optional<double> ms = runTimed(falve, subjectArgs, env);
                if (!ms)
                    why = "the render ended with an error";
                return ms.value_or(-1);
            },
            0);
        if (!pair.complete()) {
            table.unmeasured(render.name, why + " (" + std::to_string(pair.failedRounds) + " rounds failed)");
            continue;
        }
        table.add(std::string(render.name) + " " + std::to_string(size->first) + "x" + std::to_string(size->second),
                  "ms", "bare render + PNG", pair);
    }
    return table.status();
}
