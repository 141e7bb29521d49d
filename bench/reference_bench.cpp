// Text recognition of a reference image as the palette runs it (the reader
// program, OpenMP limited to one thread) against the same reading with
// OpenMP's default threads. Both read one fixed 1000 x 300 PNG of text in a
// fresh reader process, so each round includes the recogniser's start.
//
//   reference_bench [--no-header] [--quick] [--rounds=N]

#include "bench/BenchTable.h"
#include "bench/DesktopBench.h"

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

// Milliseconds of one reading; a negative figure when it did not read the text.
double readOnce(const ProcessSpec& spec)
{
    ProcessResult result;
    const double ms = bench::timeMs([&] { result = runProcess(spec); });
    const auto read = palette::ProjectContext::referenceFinish(QStringLiteral("bench.png"), result);
    return read && read->contains(QStringLiteral("ROUTE")) ? ms : -1;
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
    if (!dir.isValid() || !image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write the benchmark image\n");
        return EXIT_FAILURE;
    }

    // The palette's 15 s limit would cut the slow side short on a busy machine.
    const ProcessSpec limited = palette::ProjectContext::referenceCommand(
        path, {QStringLiteral(READER_PROGRAM), std::chrono::minutes(2)});
    ProcessSpec unbounded = limited;
    QProcessEnvironment environment = *limited.environment;
    environment.remove(QStringLiteral("OMP_THREAD_LIMIT"));
    unbounded.environment = environment;
    if (readOnce(limited) < 0 || readOnce(unbounded) < 0) {
        const auto read = palette::ProjectContext::referenceFinish(path, runProcess(limited));
        std::fprintf(stderr, "the reader did not recognise the benchmark image: %s\n",
                     qPrintable(read ? *read : read.error().description()));
        return EXIT_FAILURE;
    }

    const int rounds = bench::roundsArgument(argc, argv, bench::quickArgument(argc, argv) ? 3 : 9);
    bench::Table table("reference reading");
    const bench::Pair pair = bench::interleave(
        rounds, [&] { return readOnce(limited); }, [&] { return readOnce(unbounded); });
    table.add("1000x300 PNG, OpenMP default threads", "ms", "one thread (as the palette reads)", pair);
    return EXIT_SUCCESS;
}
