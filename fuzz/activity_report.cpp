// The activity report. Besides surviving any body: the bytes decode as a
// parsed tree of them does; read against an earlier report (the same one, or
// one with its jobs in another order and some gone), they decode to the same
// report; every display value cached at decode time
// equals the one derived afresh from the item's members; the report's index
// (projects, lookup by id, staleness) equals the one derived afresh; packed,
// it keeps its figures and reads back the same.

#include "FuzzCheck.h"

#include "VantleFalve/client/ActivityModels.h"
#include "VantleFalve/client/JsonDecode.h"

#include <algorithm>

using namespace vantle;

namespace {

void checkDisplay(const ActivityItem& cached)
{
    FUZZ_CHECK(cached.cachedDisplay, cached.id);
    ActivityItem fresh = cached;
    fresh.cachedDisplay.reset();
    const ActivityItemDisplay& a = *cached.cachedDisplay;
    const ActivityItemDisplay b = fresh.display();
    FUZZ_CHECK(a.projectKey == b.projectKey && fresh.projectKey() == a.projectKey, cached.id);
    FUZZ_CHECK(a.hasCurrentDecision == b.hasCurrentDecision, cached.id);
    FUZZ_CHECK(a.requiresUserAction == b.requiresUserAction, cached.id);
    FUZZ_CHECK(a.section == b.section && fresh.section() == cached.section(), cached.id);
    FUZZ_CHECK(a.displayStatus == b.displayStatus, cached.id);
    FUZZ_CHECK(a.latestReport == b.latestReport, cached.id);
    FUZZ_CHECK(a.assistantName == b.assistantName, cached.id);
    FUZZ_CHECK(a.nextStep == b.nextStep, cached.id);
    FUZZ_CHECK(a.updatedAt == b.updatedAt, cached.updated_at);
    const QDateTime now(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC);
    FUZZ_CHECK(cached.updatedLabel(now) == fresh.updatedLabel(now), cached.updated_at);

    // What the rules promise about the values themselves.
    if (a.latestReport) {
        FUZZ_CHECK(!a.latestReport->isEmpty() && a.latestReport->trimmed() == *a.latestReport, *a.latestReport);
        FUZZ_CHECK(a.latestReport->size() <= cached.latest_update.size() + 1, *a.latestReport);
    }
    if (const auto url = cached.chatURL())
        FUZZ_CHECK(url->scheme().toLower() == QLatin1String("codex") && !url->hasQuery(), url->toString());
    if (a.hasCurrentDecision)
        FUZZ_CHECK(cached.approval_task_id && !cached.approval_task_id->isEmpty(), cached.id);
    FUZZ_CHECK((a.section == ActivitySection::needsYou) == a.requiresUserAction
                   || a.section == ActivitySection::finished,
               cached.id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The client reads the bytes straight into the records. Where Qt's parser
    // reads the same bytes too, the tree, written out and read back, decodes
    // to the same answer (Qt also takes some bodies that are not JSON, and
    // reads integer literals below -2^63 as -2^63).
    const QByteArray body = fuzz::bytes(data, size);
    const auto report = ActivityResponse::decodeBody(body);
    const auto value = json::parseBody(body);
    if (value && (report || report.error() != QLatin1String("The data isn't valid JSON."))) {
        const auto tree = ActivityResponse::decode(*value);
        const bool clampedInteger =
            !report && tree && report.error().endsWith(QLatin1String("found a number that is not one"));
        if (!clampedInteger) {
            FUZZ_CHECK(report.has_value() == tree.has_value(), report ? tree.error() : report.error());
            if (!report)
                FUZZ_CHECK(report.error() == tree.error(), report.error());
            else
                FUZZ_CHECK(report->items == tree->items && report->counts == tree->counts
                               && report->total == tree->total && report->generated_at == tree->generated_at
                               && report->coverage == tree->coverage,
                           QString());
        }
    }
    // Packed for while nothing shows it, the report keeps the figures the
    // status item reads and reads back as it was read; a body that does not
    // read is not packed, with the same error.
    const auto packed = PackedActivityReport::pack(body);
    FUZZ_CHECK(packed.has_value() == report.has_value(), report ? packed.error() : report.error());
    if (!report) {
        FUZZ_CHECK(packed.error() == report.error(), packed.error());
        return 0;
    }
    FUZZ_CHECK(packed->figures() == report->figures(), report->generated_at);
    const auto unpacked = packed->unpack();
    FUZZ_CHECK(unpacked && unpacked->items == report->items && unpacked->counts == report->counts
                   && unpacked->generated_at == report->generated_at && unpacked->coverage == report->coverage,
               QString());

    // Jobs taken over from an earlier report change nothing of the answer,
    // whether they stand at their own place there, elsewhere, or not at all.
    ActivityResponse shuffled = *report;
    std::reverse(shuffled.items.begin(), shuffled.items.end());
    for (qsizetype i = shuffled.items.size() - 1; i >= 0; i -= 3)
        shuffled.items.removeAt(i);
    shuffled.refreshDisplay();
    for (const ActivityResponse* earlier : {&*report, static_cast<const ActivityResponse*>(&shuffled)}) {
        const auto again = ActivityResponse::decodeBody(body, *earlier);
        FUZZ_CHECK(again.has_value(), again ? QString() : again.error());
        FUZZ_CHECK(again->items == report->items && again->counts == report->counts && again->total == report->total
                       && again->generated_at == report->generated_at && again->coverage == report->coverage,
                   QString());
        const QList<ActivityProject> projects = again->projects();
        const QList<ActivityProject> expected = report->projects();
        FUZZ_CHECK(projects.size() == expected.size(), QString());
        for (qsizetype i = 0; i < projects.size() && i < expected.size(); ++i)
            FUZZ_CHECK(projects[i].id == expected[i].id && projects[i].items == expected[i].items, projects[i].id);
    }

    for (const ActivityItem& item : report->items)
        checkDisplay(item);

    ActivityResponse fresh = *report;
    fresh.cachedIndex.reset();
    for (ActivityItem& item : fresh.items)
        item.cachedDisplay.reset();
    const QList<ActivityProject> cachedProjects = report->projects();
    const QList<ActivityProject> freshProjects = fresh.projects();
    FUZZ_CHECK(cachedProjects.size() == freshProjects.size(), QString());
    qsizetype itemCount = 0;
    for (qsizetype i = 0; i < cachedProjects.size(); ++i) {
        FUZZ_CHECK(cachedProjects[i].id == freshProjects[i].id && cachedProjects[i].name == freshProjects[i].name
                       && cachedProjects[i].items == freshProjects[i].items,
                   cachedProjects[i].id);
        itemCount += cachedProjects[i].items.size();
    }
    FUZZ_CHECK(itemCount == report->items.size(), QString());
    for (const ActivityItem& item : report->items) {
        const auto cachedFind = report->item(item.id);
        const auto freshFind = fresh.item(item.id);
        FUZZ_CHECK(cachedFind && freshFind && *cachedFind == *freshFind, item.id);
        for (ActivitySection section : allActivitySections)
            FUZZ_CHECK(report->itemsInProject(item.projectKey(), section)
                           == fresh.itemsInProject(item.projectKey(), section),
                       item.id);
    }
    const QDateTime now(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC);
    FUZZ_CHECK(report->isStale(now) == fresh.isStale(now), report->generated_at);
    return 0;
}
