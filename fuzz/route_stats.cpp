// The model routes' statistics the palette keeps in its defaults file as a
// JSON text (brindelRouteStats), which anyone can edit. The input is that
// text. What is read is either nothing or an object of objects of numbers;
// written back and read again it is the same; a route's result recorded into
// it stays readable, with its counts grown by one and a finite time.

#include "FuzzCheck.h"

#include "palette/routes/ModelRoutes.h"
#include "platform/Defaults.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace vantle;

namespace {

// The same routes with the same numbers. QJsonValue's own == tells a whole
// number read from text past 2^53 from the double it was written from.
bool sameStats(const QJsonObject& a, const QJsonObject& b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto record = a.begin(); record != a.end(); ++record) {
        const QJsonObject x = record->toObject();
        const QJsonObject y = b.value(record.key()).toObject();
        if (x.keys() != y.keys())
            return false;
        for (auto entry = x.begin(); entry != x.end(); ++entry) {
            if (entry->toDouble() != y.value(entry.key()).toDouble())
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::usePrivateConfigHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    Defaults defaults(QStringLiteral("route-stats"));
    defaults.setString(QString(palette::routeStatsKey), QString::fromUtf8(input));
    const QJsonObject stats = palette::readRouteStats(defaults);
    for (auto record = stats.begin(); record != stats.end(); ++record) {
        FUZZ_CHECK(record->isObject(), fuzz::show(input));
        const QJsonObject entries = record->toObject();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry)
            FUZZ_CHECK(entry->isDouble(), fuzz::show(input));
    }

    palette::writeRouteStats(defaults, stats);
    const QJsonObject again = palette::readRouteStats(defaults);
    FUZZ_CHECK(sameStats(again, stats), fuzz::show(input));

    const QString name = stats.isEmpty() ? QStringLiteral("route") : stats.begin().key();
    const QJsonObject recorded = palette::recordedStats(stats, name, true, 2.5);
    palette::writeRouteStats(defaults, recorded);
    const QJsonObject read = palette::readRouteStats(defaults);
    FUZZ_CHECK(sameStats(read, recorded), fuzz::show(input) + QLatin1String("\n  recorded ")
                                     + QString::fromUtf8(QJsonDocument(recorded).toJson(QJsonDocument::Compact))
                                     + QLatin1String("\n  read ")
                                     + QString::fromUtf8(QJsonDocument(read).toJson(QJsonDocument::Compact)));
    const QJsonObject record = read.value(name).toObject();
    const QJsonValue before = stats.value(name).toObject().value(QLatin1String("passed"));
    const double passedBefore = before.isDouble() ? before.toDouble() : 0;
    if (std::isfinite(passedBefore) && std::abs(passedBefore) < 1e15)
        FUZZ_CHECK(record.value(QLatin1String("passed")).toDouble() == passedBefore + 1, fuzz::show(input));
    return 0;
}
