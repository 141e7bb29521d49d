// Text recognition of a reference image as the palette runs it (the reader
// program, OpenMP limited to one thread) against the same reading with
// OpenMP's default threads. Both read one fixed 1000 x 300 PNG of text in a
// fresh reader process, so each round includes the recogniser's start.
//
//   reference_bench [--no-header] [--quick] [--rounds=N]

#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"

#include "palette/reader/ReferenceText.h"
#include "palette/routes/ProjectContext.h"
#include "platform/ChildProcess.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace vantle;

namespace {

// Milliseconds of one reading; a negative figure, and why, when it did not
// read the text. A reading cut at the reader's own time limit (a machine so
// busy that OpenMP's threads spend it waiting for each other) counts at the
// time it was cut, and `cut` says so.
double readOnce(const ProcessSpec& spec, QString* why, bool* cut)
{
    ProcessResult result;
    const double ms = bench::timeMs([&] { result = runProcess(spec); });
    const auto read = palette::ProjectContext::referenceFinish(QStringLiteral("bench.png"), result);
    *cut = false;
    if (read && read->contains(QStringLiteral("ROUTE")))
        return ms;
    *why = read ? QStringLiteral("it read \"%1\"").arg(read->left(80)) : read.error().description();
    *why += QStringLiteral(" after %1 ms").arg(qRound(ms));
    using namespace std::chrono;
    if (!read && ms >= double(duration_cast<milliseconds>(palette::ReferenceText::timeLimit).count()) - 500) {
        *cut = true;
        return ms;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (bench::wantsHeader(argc, argv))
        std::printf("%s\n", bench::Table::header().c_str());

    QTemporaryDir dir;
    QImage image(1000, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(34);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(30, 20, 940, 260), Qt::AlignLeft | Qt::TextWordWrap,
                         QStringLiteral("ROUTE STATISTICS for the quarterly plan: three requests passed, "
                                        "one failed, average eleven seconds per answer."));
    }
    const QString path = dir.filePath(QStringLiteral("bench.png"));
    const std::string caseName = "1000x300 PNG, OpenMP default threads";
    bench::Table table("reference reading");
    if (!dir.isValid() || !image.save(path, "PNG")) {
        table.unmeasured(caseName, "the benchmark image could not be written");
        return table.status();
    }
    // The palette's 15 s limit would cut the slow side short on a busy
    // machine. The reader's own limit (20 s) still holds: a reading cut there
    // counts at that time, and the row says the ratio is then at least what
    // it shows.
    const ProcessSpec limited = palette::ProjectContext::referenceCommand(
        path, {QStringLiteral(READER_PROGRAM), std::chrono::minutes(2)});
    ProcessSpec unbounded = limited;
    QProcessEnvironment environment = *limited.environment;
    environment.remove(QStringLiteral("OMP_THREAD_LIMIT"));
    unbounded.environment = environment;
    // Why the last reading that did not read the text failed, and how many
    // were cut at the limit.
    QString why;
    int cutReadings = 0;
    int readings = 0;
    const auto reading = [&](const ProcessSpec& spec) {
        bool cut = false;
        const double ms = readOnce(spec, &why, &cut);
        if (ms < 0 || cut)
            std::fprintf(stderr, "a reading of the benchmark image %s: %s\n", cut ? "was cut" : "failed",
                         qPrintable(why));
        readings += &spec == &unbounded ? 1 : 0;
        cutReadings += cut ? 1 : 0;
        return ms;
    };
    // Both ways read the image before any is timed (one thread within the
    // limit); a reading that failed is tried again.
    const auto readsAtAll = [&](const ProcessSpec& spec, bool cutCounts) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int cutBefore = cutReadings;
            if (reading(spec) >= 0 && (cutCounts || cutReadings == cutBefore))
                return true;
        }
        return false;
    };
    if (!readsAtAll(limited, false) || !readsAtAll(unbounded, true)) {
        table.unmeasured(caseName, "the reader did not recognise the benchmark image: " + why.toStdString());
        return table.status();
    }
    cutReadings = readings = 0;

    const int rounds = bench::roundsArgument(argc, argv, bench::quickArgument(argc, argv) ? 3 : 9);
    const bench::Pair pair = bench::interleave(
        rounds, [&] { return reading(limited); }, [&] { return reading(unbounded); });
    if (!pair.complete()) {
        table.unmeasured(caseName, "readings failed (" + std::to_string(pair.failedRounds)
                                       + " rounds), the last: " + why.toStdString());
        return table.status();
    }
    table.add(caseName, "ms", "one thread (as the palette reads)", pair);
    if (cutReadings > 0) {
        table.note(caseName + ", cut", std::to_string(cutReadings) + " readings (of " + std::to_string(readings)
                                           + " with default threads) reached the reader's 20 s limit and count at "
                                             "it: the ratio is at least the one shown");
    }
    return table.status();
}
