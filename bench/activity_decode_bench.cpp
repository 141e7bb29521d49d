// Decode + derive of the activity report against QJsonDocument::fromJson of
// the same bytes. Both sides start from the body's bytes and end with their
// result destroyed, inside the timing.
//
//   activity_decode_bench [--no-header] [--rounds=N]

#include "bench/ActivityReportGenerator.h"
#include "bench/BenchTable.h"

#include "VantleFalve/client/ActivityModels.h"

#include <QJsonDocument>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vantle;

namespace {

// What the client does with the body of GET /api/activity.
qsizetype decodeAsClient(const QByteArray& body)
{
    const auto report = ActivityResponse::decodeBody(body);
    return report ? report->items.size() : -1;
}

qsizetype parseOnly(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? 1 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    struct Size {
        int items;
        int rounds;
        bench::NonAscii nonAscii = bench::NonAscii::raw;
    };
    const Size sizes[] = {{500, 31}, {5000, 11}, {29000, 7}, {5000, 11, bench::NonAscii::escaped}};
    const int roundsOverride = bench::roundsArgument(argc, argv, 0);

    if (bench::wantsHeader(argc, argv))
        std::printf("%s\n", bench::Table::header().c_str());
    bench::Table table("activity decode");
    for (const Size& size : sizes) {
        const QByteArray body = bench::generatedActivityReport(size.items, 1, size.nonAscii);
        if (decodeAsClient(body) != size.items) {
            std::fprintf(stderr, "the generated report of %d items does not decode\n", size.items);
            return EXIT_FAILURE;
        }
        const bench::Pair pair = bench::interleave(
            roundsOverride > 0 ? roundsOverride : size.rounds,
            [&] { return bench::timeMs([&] { parseOnly(body); }); },
            [&] { return bench::timeMs([&] { decodeAsClient(body); }); });
        const std::string name = std::to_string(size.items) + " items ("
            + (size.nonAscii == bench::NonAscii::escaped ? "\\u escapes, " : "")
            + std::to_string(body.size() / 1024) + " KiB)";
        table.add(name, "ms", "QJsonDocument::fromJson", pair);
    }
    return EXIT_SUCCESS;
}
