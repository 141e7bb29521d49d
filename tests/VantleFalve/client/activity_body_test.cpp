// Reading the body of GET /api/activity straight from its bytes: what the
// reader answers on odd input, which member's error is reported, and that a
// large realistic report reads exactly as Qt's own parser reads it.

#include "VantleFalve/client/ActivityModels.h"
#include "VantleFalve/client/records_test_support.h"
#include "bench/ActivityReportGenerator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>

using namespace vantle;

namespace {

const QString kInvalid = QStringLiteral("The data isn't valid JSON.");

// A report of one item; `itemExtra` and `reportExtra` are spliced in as
// further members (they may repeat a member or hold odd values).
QByteArray body(const QByteArray& itemExtra = {}, const QByteArray& reportExtra = {})
{
    return R"({"generated_at": "2026-01-10T12:00:00Z",
      "counts": {"running": 1, "waiting": 0, "review": 0, "done": 0, "failed": 0},
      "total": 1, "truncated": false,)"
        + reportExtra + R"(
      "items": [{"id": "j1", "project_name": "Atlas", "state": "running", "state_label": "Running",
                 "updated_at": "2026-01-10T11:59:00Z", "latest_update": "Working", "outputs": [],)"
        + itemExtra + R"( "title": "Docs"}]})";
}

} // namespace

// Where bytes could be read more than one way, the answer is pinned here.
TEST(ActivityBodyTest, OddInput)
{
    struct Case {
        const char* name;
        QByteArray text;
        // The error, or empty when the body decodes; then `title` is the
        // item's title and `total` the report's total.
        QString error;
        QString title = QStringLiteral("Docs");
        qint64 total = 1;
    };
    const QString lone = QString(QChar(0xD800)) + QLatin1Char('x');
    const Case cases[] = {
        {"plain", body(), {}},
        {"whitespace after", body() + " \r\n\t", {}},
        {"bytes after", body() + " x", kInvalid},
        {"a second value after", body() + "{}", kInvalid},
        {"NUL after", body() + QByteArray(1, '\0'), kInvalid},
        {"byte order mark", "\xEF\xBB\xBF" + body(), kInvalid},
        {"empty body", "", kInvalid},
        {"only whitespace", " \n ", kInvalid},
        {"an array", "[]", QStringLiteral(": expected an object, found array")},
        {"a bare string", "\"x\"", QStringLiteral(": expected an object, found string")},
        // Duplicate members: the last one counts, also over an error.
        {"duplicate, last valid", body({}, R"("total": "x", "total": 7,)"), {}, QStringLiteral("Docs"), 7},
        {"duplicate, last invalid", body({}, R"("total": 7, "total": "x",)"),
         QStringLiteral("total: expected an integer, found string")},
        {"duplicate, last null", body({}, R"("total": 7, "total": null,)"),
         QStringLiteral("total: required member is missing")},
        {"escaped key", body(R"("t\u0069tle": "Escaped",)").replace(R"(, "title": "Docs")", ""), {},
         QStringLiteral("Escaped")},
        // Text: UTF-8 only, control characters escaped, escapes as written.
        {"UTF-8 text", body(R"("title": "Ærø 北 👩‍💻 é",)").replace(R"(, "title": "Docs")", ""), {},
         QString::fromUtf8("Ærø 北 👩‍💻 é")},
        {"escapes", body(R"("title": "a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00",)").replace(R"(, "title": "Docs")", ""),
         {}, QString::fromUtf8("a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80")},
        {"lone surrogate escape", body(R"("title": "\ud800x",)").replace(R"(, "title": "Docs")", ""), {}, lone},
        {"invalid UTF-8", body("\"x_note\": \"\xFF\","), kInvalid},
        {"truncated UTF-8", body("\"x_note\": \"\xC3\","), kInvalid},
        {"overlong UTF-8", body("\"x_note\": \"\xC0\xAF\","), kInvalid},
        {"surrogate in UTF-8", body("\"x_note\": \"\xED\xA0\x80\","), kInvalid},
        {"beyond U+10FFFF", body("\"x_note\": \"\xF4\x90\x80\x80\","), kInvalid},
        {"raw tab in a text", body("\"x_note\": \"a\tb\","), kInvalid},
        {"unknown escape", body(R"("x_note": "\x",)"), kInvalid},
        {"short \\u escape", body(R"("x_note": "\u12",)"), kInvalid},
        // Numbers: the grammar strictly; integers exactly, within 64 bits.
        {"integer beyond 2^53", body({}, R"("total": 9007199254740993,)"), {}, QStringLiteral("Docs"),
         9007199254740993LL},
        {"largest integer", body({}, R"("total": 9223372036854775807,)"), {}, QStringLiteral("Docs"),
         9223372036854775807LL},
        {"smallest integer", body({}, R"("total": -9223372036854775808,)"), {}, QStringLiteral("Docs"),
         std::numeric_limits<qint64>::min()},
        {"2^63", body({}, R"("total": 9223372036854775808,)"),
         QStringLiteral("total: expected an integer, found a number that is not one")},
        {"below -2^63", body({}, R"("total": -9223372036854775809,)"),
         QStringLiteral("total: expected an integer, found a number that is not one")},
        {"whole number with exponent", body({}, R"("total": 1.5e2,)"), {}, QStringLiteral("Docs"), 150},
        {"fraction", body({}, R"("total": 1.5,)"),
         QStringLiteral("total: expected an integer, found a number that is not one")},
        {"too large for a double", body({}, R"("x_big": 1e400,)"), kInvalid},
        {"too small for a double", body({}, R"("total": 1e-400,)"), {}, QStringLiteral("Docs"), 0},
        {"too small, without exponent", body({}, "\"total\": 0." + QByteArray(400, '0') + "1,"), {},
         QStringLiteral("Docs"), 0},
        {"too large, without exponent", body({}, "\"x_big\": 1" + QByteArray(400, '0') + ".5,"), kInvalid},
        {"trailing point", body({}, R"("total": 1.,)"), kInvalid},
        {"leading point", body({}, R"("total": .5,)"), kInvalid},
        {"plus sign", body({}, R"("total": +1,)"), kInvalid},
        {"leading zero", body({}, R"("total": 01,)"), kInvalid},
        {"trailing comma", body({}, R"("x_list": [1,],)"), kInvalid},
        // Nesting: deep values in ignored members read, beyond the bound fail.
        {"nested 1,000 deep", body(QByteArray("\"x_deep\": ") + QByteArray(1000, '[') + QByteArray(1000, ']') + ","),
         {}},
        {"nested 100,000 deep", body(QByteArray("\"x_deep\": ") + QByteArray(100000, '[') + QByteArray(100000, ']') + ","),
         kInvalid},
    };
    for (const Case& c : cases) {
        const auto decoded = ActivityResponse::decodeBody(c.text);
        if (!c.error.isEmpty()) {
            EXPECT_FALSE(decoded) << c.name;
            if (!decoded) {
                EXPECT_EQ(decoded.error(), c.error) << c.name;
            }
            continue;
        }
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().toStdString();
        EXPECT_EQ(decoded->items.at(0).title, c.title) << c.name;
        EXPECT_EQ(decoded->total, c.total) << c.name;
    }
}

// Members are checked in the order the record lists them, wherever they
// stand in the body, and a body that is not JSON anywhere is only that.
TEST(ActivityBodyTest, FirstListedMemberGivesTheError)
{
    // `title` is wrong and `id` is missing: `id` comes first in the list.
    QByteArray text = body();
    text.replace(R"("id": "j1", )", "").replace(R"("title": "Docs")", R"("title": 5)");
    auto decoded = ActivityResponse::decodeBody(text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "items[0].id: required member is missing");

    // An error inside an array names the element and the member path.
    decoded = ActivityResponse::decodeBody(body(R"("governance": {"lead": "c", "state": "held", "attempt": 1,
        "max_revisions": 2, "revisions": 0, "authorized_fixes": [{"id": "f", "kind": "k", "summary": "s"},
        {"id": "g", "kind": "k"}]},)"));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "items[0].governance.authorized_fixes[1].summary: required member is missing");

    // A syntax error after a member that fails is still a syntax error.
    decoded = ActivityResponse::decodeBody(body(R"("stale": "no",)") + ",");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), kInvalid);
    decoded = ActivityResponse::decodeBody(body(R"("stale": "no", "x_note": "a)" "\x01" R"(",)"));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), kInvalid);
}

// Every member of a large realistic report reads as Qt's parser reads it,
// with its text as UTF-8 and as \u escapes.
class GeneratedReport : public ::testing::TestWithParam<bench::NonAscii> {};
INSTANTIATE_TEST_SUITE_P(ActivityBodyTest, GeneratedReport,
                         ::testing::Values(bench::NonAscii::raw, bench::NonAscii::escaped));

TEST_P(GeneratedReport, ReadsAsQtReadsIt)
{
    const QByteArray text = bench::generatedActivityReport(400, 7, GetParam());
    const auto decoded = ActivityResponse::decodeBody(text);
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    const QJsonObject tree = QJsonDocument::fromJson(text).object();
    const QJsonArray items = tree.value("items").toArray();
    ASSERT_EQ(decoded->items.size(), items.size());
    EXPECT_EQ(decoded->counts.running, tree.value("counts").toObject().value("running").toInteger());

    const auto optional = [](const QJsonObject& o, const char* key) {
        return o.value(key).isString() ? std::optional<QString>(o.value(key).toString()) : std::nullopt;
    };
    for (qsizetype n = 0; n < items.size(); ++n) {
        const QJsonObject o = items.at(n).toObject();
        const ActivityItem& item = decoded->items.at(n);
        SCOPED_TRACE(item.id.toStdString());
        EXPECT_EQ(item.id, o.value("id").toString());
        EXPECT_EQ(item.project_id, optional(o, "project_id"));
        EXPECT_EQ(item.project_name, o.value("project_name").toString());
        EXPECT_EQ(item.title, o.value("title").toString());
        EXPECT_EQ(item.agent, optional(o, "agent"));
        EXPECT_EQ(item.state, o.value("state").toString());
        EXPECT_EQ(item.state_label, o.value("state_label").toString());
        EXPECT_EQ(item.stale, o.value("stale").isBool() ? std::optional<bool>(o.value("stale").toBool()) : std::nullopt);
        EXPECT_EQ(item.updated_at, o.value("updated_at").toString());
        EXPECT_EQ(item.latest_update, o.value("latest_update").toString());
        EXPECT_EQ(item.chat_url, optional(o, "chat_url"));
        ASSERT_EQ(item.outputs.size(), o.value("outputs").toArray().size());
        for (qsizetype i = 0; i < item.outputs.size(); ++i) {
            const QJsonObject output = o.value("outputs").toArray().at(i).toObject();
            EXPECT_EQ(item.outputs[i].label, output.value("label").toString());
            EXPECT_EQ(item.outputs[i].asset_id, optional(output, "asset_id"));
        }
        EXPECT_EQ(item.dependencies.has_value(), o.contains("dependencies"));
        if (item.dependencies) {
            ASSERT_EQ(item.dependencies->size(), o.value("dependencies").toArray().size());
            for (qsizetype i = 0; i < item.dependencies->size(); ++i) {
                const QJsonObject d = o.value("dependencies").toArray().at(i).toObject();
                EXPECT_EQ(item.dependencies->at(i).title, d.value("title").toString());
                EXPECT_EQ(item.dependencies->at(i).available, d.value("available").toBool());
            }
        }
        EXPECT_EQ(item.governance.has_value(), o.contains("governance"));
        if (item.governance) {
            const QJsonObject g = o.value("governance").toObject();
            EXPECT_EQ(item.governance->state, g.value("state").toString());
            EXPECT_EQ(item.governance->attempt, g.value("attempt").toInteger());
            EXPECT_EQ(item.governance->hold_reason, optional(g, "hold_reason"));
            EXPECT_EQ(item.governance->review.has_value(), g.contains("review"));
            if (item.governance->review) {
                const QJsonArray findings = g.value("review").toObject().value("findings").toArray();
                ASSERT_EQ(item.governance->review->findings.size(), findings.size());
                for (qsizetype i = 0; i < findings.size(); ++i) {
                    EXPECT_EQ(item.governance->review->findings[i].summary,
                              findings.at(i).toObject().value("summary").toString());
                    EXPECT_EQ(item.governance->review->findings[i].requirement,
                              optional(findings.at(i).toObject(), "requirement"));
                }
            }
            if (item.governance->verdict) {
                QStringList selected;
                for (const QJsonValue& id :
                     g.value("verdict").toObject().value("selected_finding_ids").toArray())
                    selected.append(id.toString());
                EXPECT_EQ(item.governance->verdict->selected_finding_ids, selected);
            }
        }
    }
}

// Only the first 180 clusters of an update are shown; they are cut where a
// walk over the whole collapsed text would cut them, also where a cluster
// spans far more code units than usual.
TEST(ActivityBodyTest, LatestReportCutsAsAWholeTextWalkDoes)
{
    const auto expected = [](const QString& text) -> std::optional<QString> {
        const QString collapsed = text.simplified();
        if (collapsed.isEmpty() || collapsed == QLatin1String("No recent update reported."))
            return std::nullopt;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, collapsed);
        qsizetype cut = 0;
        for (int n = 0; n < 180; ++n) {
            cut = finder.toNextBoundary();
            if (cut < 0)
                return collapsed;
        }
        return cut >= collapsed.size() ? collapsed : collapsed.left(cut) + QChar(0x2026);
    };
    const auto actual = [](const QString& text) {
        ActivityItem item;
        item.latest_update = text;
        return item.latestReport();
    };

    QStringList texts;
    const QString marks = QString(QChar(0x0301)).repeated(700);
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
    const QString flags = QString::fromUtf8("🇩🇪🇯🇵");
    texts << QString(179, 'a') + QLatin1Char('e') + marks + QStringLiteral(" tail")
          << QString(150, 'a') + QLatin1Char('e') + marks + QString(100, 'b')
          << QString(179, 'a') + QChar(0x0301) + QString(40, 'c')
          << QString(180, 'a') + QChar(0x0301) << QString(181, 'a') + QChar(0x200D) + QStringLiteral("x")
          << family.repeated(200) << QStringLiteral("x") + flags.repeated(150) << flags.repeated(90)
          << QStringLiteral("a\u00A0\u2003b ").repeated(120) << QStringLiteral("\t") + family.repeated(179) + QStringLiteral(" z");
    // And every update text of a generated report.
    const auto report = ActivityResponse::decodeBody(bench::generatedActivityReport(300, 3));
    ASSERT_TRUE(report);
    for (const ActivityItem& item : report->items)
        texts << item.latest_update;
    for (const QString& text : texts)
        EXPECT_EQ(actual(text), expected(text)) << text.left(40).toStdString();
}

// A report is kept for as long as it is the last one: its texts and lists
// hold no room beyond what they hold (texts of letters beyond ASCII or with
// escapes were first written into room for their bytes, lists grew by
// doubling, report lines were collapsed into room for a longer prefix).
TEST(ActivityBodyTest, ADecodedReportHoldsNoSpareRoom)
{
    for (const auto nonAscii : {bench::NonAscii::raw, bench::NonAscii::escaped}) {
        const auto report = ActivityResponse::decodeBody(bench::generatedActivityReport(400, 5, nonAscii));
        ASSERT_TRUE(report);
        const auto spare = [](const auto& value) { return value.capacity() - value.size(); };
        EXPECT_EQ(spare(report->items), 0);
        qsizetype textSpare = 0, reportSpare = 0, listSpare = 0;
        for (const ActivityItem& item : report->items) {
            textSpare = std::max({textSpare, spare(item.latest_update), spare(item.title)});
            listSpare = std::max(listSpare, spare(item.outputs));
            if (item.dependencies)
                listSpare = std::max(listSpare, spare(*item.dependencies));
            if (item.governance && item.governance->review) {
                listSpare = std::max(listSpare, spare(item.governance->review->findings));
                for (const ActivityFinding& finding : item.governance->review->findings)
                    textSpare = std::max(textSpare, spare(finding.summary));
            }
            if (const auto line = item.display().latestReport)
                reportSpare = std::max(reportSpare, spare(*line));
        }
        EXPECT_LE(textSpare, 8);
        EXPECT_EQ(reportSpare, 0);
        EXPECT_EQ(listSpare, 0);
    }
}

// A report read against the last one holds each unchanged job once: the
// job's texts and review are the last report's own, found at the job's place
// or, when jobs moved, by its id; new and changed jobs hold their own. What
// is read is exactly what a plain read gives.
TEST(ActivityBodyTest, AReportReadAgainstTheLastOneHoldsUnchangedJobsOnce)
{
    const QByteArray lastBody = bench::generatedActivityReport(300, 9);
    const auto last = ActivityResponse::decodeBody(lastBody);
    ASSERT_TRUE(last);

    // The same body again: the last report's list and index, whole.
    const auto same = ActivityResponse::decodeBody(lastBody, *last);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->items.constData(), last->items.constData());
    EXPECT_EQ(same->cachedIndex, last->cachedIndex);

    // A new job on top (every other job one place down) and one renamed.
    QJsonObject tree = QJsonDocument::fromJson(lastBody).object();
    QJsonArray items = tree.value("items").toArray();
    QJsonObject renamed = items.at(10).toObject();
    renamed.insert("title", "Renamed");
    items.replace(10, renamed);
    QJsonObject added = items.at(5).toObject();
    added.insert("id", "job-new");
    items.prepend(added);
    tree.insert("items", items);
    const QByteArray body = QJsonDocument(tree).toJson(QJsonDocument::Compact);

    const auto plain = ActivityResponse::decodeBody(body);
    const auto now = ActivityResponse::decodeBody(body, *last);
    ASSERT_TRUE(plain && now);
    ASSERT_EQ(now->items.size(), 301);
    EXPECT_EQ(now->items, plain->items);
    const auto keys = [](const ActivityResponse& r) {
        QStringList out;
        for (const ActivityProject& p : r.projects())
            out << p.id + QString::number(p.items.size());
        return out;
    };
    EXPECT_EQ(keys(*now), keys(*plain));
    EXPECT_EQ(now->item("job-new")->title, plain->item("job-new")->title);

    for (qsizetype i = 1; i < now->items.size(); ++i) {
        SCOPED_TRACE(i);
        const ActivityItem& job = now->items.at(i);
        const ActivityItem& before = last->items.at(i - 1);
        ASSERT_EQ(job.id, before.id);
        if (i - 1 == 10) {
            EXPECT_EQ(job.title, "Renamed");
            EXPECT_NE(job.id.constData(), before.id.constData());
            continue;
        }
        EXPECT_EQ(job.title.constData(), before.title.constData());
        EXPECT_EQ(job.latest_update.constData(), before.latest_update.constData());
        EXPECT_EQ(job.cachedDisplay, before.cachedDisplay);
        EXPECT_EQ(job.governance.has_value(), before.governance.has_value());
        if (job.governance) {
            EXPECT_EQ(&*job.governance, &*before.governance);
        }
    }
    // The new job, though equal to another but for its id, is its own.
    EXPECT_NE(now->items.at(0).title.constData(), last->items.at(5).title.constData());
}

// A packed report holds the figures the status item reads, takes far less
// room than its body, and reads back as the body reads; a body that does not
// read is not packed, with the reader's own error.
TEST(ActivityBodyTest, APackedReportHoldsItsFiguresAndReadsBackAsTheBody)
{
    const QByteArray jobs = R"({"generated_at": "2026-01-10T12:00:00Z",
      "counts": {"running": 3, "waiting": 2, "review": 0, "done": 0, "failed": 0},
      "total": 4, "truncated": false, "items": [
      {"id": "a", "project_name": "P", "title": "Access", "state": "waiting", "state_label": "Needs app access",
       "updated_at": "2026-01-10T11:59:00Z", "latest_update": "", "outputs": []},
      {"id": "s", "project_name": "P", "title": "Stale access", "state": "waiting", "stale": true,
       "state_label": "Needs app access", "updated_at": "", "latest_update": "", "outputs": []},
      {"id": "d", "project_name": "P", "title": "Decision", "state": "waiting", "state_label": "Needs approval",
       "approval_task_id": "t1", "updated_at": "", "latest_update": "", "outputs": []},
      {"id": "r", "project_name": "P", "title": "Run", "state": "running", "state_label": "Working",
       "updated_at": "", "latest_update": "", "outputs": []}]})";
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<ActivityReportFigures> figures; // when known by hand
        bool large = false;                           // packs to under a third of its size
    };
    const Case cases[] = {
        {"access, stale access, decision, running", jobs, ActivityReportFigures{"2026-01-10T12:00:00Z", 3, 1, 4}},
        {"no jobs", R"({"generated_at": "", "counts": {"running": 0, "waiting": 0, "review": 0, "done": 0,
           "failed": 0}, "total": 0, "truncated": true, "items": []})",
         ActivityReportFigures{"", 0, 0, 0}},
        {"generated, UTF-8", bench::generatedActivityReport(400, 3), std::nullopt, true},
        {"generated, escaped", bench::generatedActivityReport(400, 4, bench::NonAscii::escaped), std::nullopt, true},
        {"not JSON", body() + "x", std::nullopt},
        {"a member of the wrong type", body(R"("stale": "no",)"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = ActivityResponse::decodeBody(c.text);
        const auto packed = PackedActivityReport::pack(c.text);
        ASSERT_EQ(packed.has_value(), decoded.has_value());
        if (!decoded) {
            EXPECT_EQ(packed.error(), decoded.error());
            continue;
        }
        EXPECT_EQ(packed->figures(), decoded->figures());
        if (c.figures) {
            EXPECT_EQ(packed->figures(), *c.figures);
        }
        if (c.large) {
            EXPECT_LT(packed->packedSize() * 3, c.text.size());
        }
        const auto unpacked = packed->unpack();
        ASSERT_TRUE(unpacked);
        EXPECT_EQ(unpacked->items, decoded->items);
        EXPECT_EQ(unpacked->generated_at, decoded->generated_at);
        EXPECT_EQ(unpacked->counts, decoded->counts);
        EXPECT_EQ(unpacked->total, decoded->total);
        EXPECT_EQ(unpacked->coverage, decoded->coverage);
        EXPECT_EQ(unpacked->projects().size(), decoded->projects().size());
    }
}
