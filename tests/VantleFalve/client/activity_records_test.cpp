/*
 * Checks how an activity report in JSON becomes typed records, and which departures from the
 * expected shape reject it. report() parses one fixture, edited() changes a single object inside
 * it and withExtraKeys() pads it with unknown keys; the result then goes to
 * ActivityResponse::decode. That call yields either a whole response or an error text beginning
 * with the path of the offending member. The last test uses no JSON and pins the text form of
 * sections and the identity of outputs.
 */
#include "VantleFalve/client/ActivityModels.h"
#include "VantleFalve/client/records_test_support.h"

#include <QJsonArray>

#include <functional>

using namespace vantle;
using vantle::testing::parseJson;

namespace {

// A report that uses every record and every optional member once.
const QByteArray kReport = R"({
  "generated_at": "2025-03-01T10:00:00Z",
  "counts": {"running": 1, "waiting": 2, "review": 0, "done": 3, "failed": 0},
  "total": 2, "truncated": false, "attention_count": 1, "omitted_older_count": 0,
  "coverage": {"scope": "local", "live_sessions_observed": true, "description": "All runs"},
  "items": [
    {"id": "j1", "project_id": "p1", "project_name": "Atlas", "run_id": "r1",
     "dependencies": [{"id": "d1", "title": "Schema", "status": "done", "available": true}],
     "title": "Write docs", "agent": "claude-code", "state": "running", "category": "task",
     "state_label": "Running", "stale": false, "mode": "chat",
     "updated_at": "2025-03-01T09:59:00Z", "latest_update": "Drafting",
     "chat_url": "codex://threads/0f8fad5b-d9cb-469f-a165-70867728950e",
     "outputs": [{"label": "docs.md", "asset_id": "a1"}, {"label": "notes"}],
     "approval_task_id": "t9",
     "governance": {"lead": "codex", "state": "revising", "attempt": 2, "max_revisions": 3, "revisions": 1,
       "review": {"id": "rv", "reviewer": "codex", "attempt": 2, "summary": "Two issues",
                  "findings": [{"id": "f1", "kind": "bug", "summary": "Typo", "requirement": "R1", "evidence": "l.3"}]},
       "verdict": {"decision": "revise", "summary": "Fix typo", "selected_finding_ids": ["f1"],
                   "declined_findings": [], "created_at": "2025-03-01T09:58:00Z"},
       "authorized_fixes": [], "unselected_findings": null, "hold_reason": null}},
    {"id": "j2", "project_name": "Legacy", "title": "Old job", "state": "done",
     "state_label": "Done", "updated_at": "2025-03-01T09:00:00Z", "latest_update": "", "outputs": []}
  ]
})";

// The tests address the items by position: items[0] is j1, which carries the optional members, and
// items[1] is j2, which leaves most of them out. Swapping the two would break the paths and
// expectations below.
QJsonObject report()
{
    return parseJson(kReport).toObject();
}

// Applies `edit` to the object at `path` (keys and array indexes) of `root`.
QJsonObject edited(QJsonObject root, const QStringList& path, const std::function<void(QJsonObject&)>& edit)
{
    // An empty path selects the object itself. It ends the recursion and also serves edits of
    // top-level members such as "counts".
    if (path.isEmpty()) {
        edit(root);
        return root;
    }
    const QString head = path.first();
    const QStringList rest = path.mid(1);
    // An array uses up two path entries, its key and an index, so a path must not end on an
    // array's key. For {"items", "1"} the head is "items", the index is 1 and the recursion gets
    // an empty path, which applies the edit to the second item.
    if (root.value(head).isArray()) {
        QJsonArray array = root.value(head).toArray();
        const int index = rest.first().toInt();
        array[index] = edited(array[index].toObject(), rest.mid(1), edit);
        // toArray() and toObject() hand out copies, so each level has to store the changed child
        // back into its parent, or the edit would be lost.
        root[head] = array;
    } else {
        root[head] = edited(root.value(head).toObject(), rest, edit);
    }
    return root;
}

// Rebuilds the value from the inside out and adds one unknown key to each object, including those
// inside arrays. Plain values come back unchanged.
QJsonValue withExtraKeys(const QJsonValue& value)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(withExtraKeys(v));
        return out;
    }
    if (!value.isObject())
        return value;
    QJsonObject out;
    const QJsonObject in = value.toObject();
    for (auto it = in.begin(); it != in.end(); ++it)
        out.insert(it.key(), withExtraKeys(it.value()));
    // Inserted after the loop, so the added object is not padded in turn. Its value nests an array
    // of mixed types, which a decoder must skip without trying to interpret it.
    out.insert(QStringLiteral("x_unknown"), QJsonObject{{"nested", QJsonArray{1, "two", QJsonValue::Null}}});
    return out;
}

} // namespace

TEST(ActivityRecordsTest, DecodesEveryRecord)
{
    const auto decoded = ActivityResponse::decode(report());
    // Stops the test here on failure, because the lines below dereference the result.
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    const ActivityResponse& r = *decoded;
    // The initializer is positional and stands for running 1, waiting 2, review 0, done 3 and
    // failed 0, so reordering the struct's members would change what is compared.
    EXPECT_EQ(r.counts, (ActivityCounts{1, 2, 0, 3, 0}));
    EXPECT_EQ(r.coverage, (ActivityCoverage{"local", true, "All runs"}));
    EXPECT_EQ(r.attention_count, 1);
    ASSERT_EQ(r.items.size(), 2);

    const ActivityItem& j1 = r.items[0];
    EXPECT_EQ(j1.project_id, QStringLiteral("p1"));
    ASSERT_TRUE(j1.dependencies);
    EXPECT_EQ(*j1.dependencies, (QList<ActivityDependency>{{"d1", "Schema", "done", true}}));
    // The second output has no "asset_id" in the fixture and must end up without a value, not with
    // an empty string.
    EXPECT_EQ(j1.outputs, (QList<ActivityOutput>{{"docs.md", QStringLiteral("a1")}, {"notes", std::nullopt}}));
    EXPECT_EQ(j1.stale, false);
    ASSERT_TRUE(j1.governance);
    const ActivityGovernance& g = *j1.governance;
    EXPECT_EQ(g.attempt, 2);
    ASSERT_TRUE(g.review && g.verdict);
    EXPECT_EQ(g.review->findings,
              (QList<ActivityFinding>{{"f1", "bug", "Typo", QStringLiteral("R1"), QStringLiteral("l.3")}}));
    EXPECT_EQ(g.verdict->selected_finding_ids, QStringList{"f1"});
    // An empty JSON array gives a list that is present but empty, while null on the next line
    // gives no value. notSelectedFindings() depends on that difference: an empty list is its
    // answer, a missing one sends it to the verdict.
    EXPECT_EQ(g.authorized_fixes, QList<ActivityFinding>{});
    EXPECT_EQ(g.unselected_findings, std::nullopt);

    const ActivityItem& j2 = r.items[1];
    // A key that is left out gives no value, just as null does for j1's unselected findings.
    EXPECT_EQ(j2.project_id, std::nullopt);
    EXPECT_EQ(j2.dependencies, std::nullopt);
    EXPECT_EQ(j2.governance, std::nullopt);
    EXPECT_TRUE(j2.outputs.isEmpty());

    // Derived once at decode, not on every read.
    EXPECT_TRUE(r.cachedIndex);
    EXPECT_TRUE(j1.cachedDisplay && j2.cachedDisplay);
}

// The fixture nests down to the findings of a review, so the unknown keys reach that depth as
// well. Comparing with the unpadded decode shows that they change nothing in the items or counts.
TEST(ActivityRecordsTest, ExtraKeysAtAnyDepthAreIgnored)
{
    const auto plain = ActivityResponse::decode(report());
    const auto extra = ActivityResponse::decode(withExtraKeys(report()));
    ASSERT_TRUE(plain && extra) << (extra ? "" : extra.error().toStdString());
    EXPECT_EQ(plain->items, extra->items);
    EXPECT_EQ(plain->counts, extra->counts);
}

// A single bad member, however deep, leaves no partial report. The rows that still decode mark the
// tolerant members: "stale", "coverage" and "authorized_fixes" accept null, whereas "outputs" may
// be neither null nor left out.
TEST(ActivityRecordsTest, OneBadMemberFailsTheWholeReport)
{
    struct Case {
        const char* name;
        QStringList path;
        std::function<void(QJsonObject&)> edit;
        bool decodes;
        // Start of the expected error text. The closing colon ends the path, so
        // "items[1].outputs:" does not match an error about a member below outputs. Rows that
        // decode leave it empty, as it is not looked at.
        const char* errorPath;
    };
    const auto remove = [](const char* key) { return [key](QJsonObject& o) { o.remove(key); }; };
    const auto set = [](const char* key, QJsonValue v) { return [key, v](QJsonObject& o) { o[key] = v; }; };
    // Values are not converted between types: "true" is no boolean, neither 0 nor 1 stands for
    // one, "2" is no number and 0.5 is no count.
    const Case cases[] = {
        {"item without outputs", {"items", "1"}, remove("outputs"), false, "items[1].outputs:"},
        {"outputs null", {"items", "1"}, set("outputs", QJsonValue::Null), false, "items[1].outputs:"},
        {"stale null", {"items", "0"}, set("stale", QJsonValue::Null), true, ""},
        {"stale left out", {"items", "0"}, remove("stale"), true, ""},
        {"stale as text", {"items", "0"}, set("stale", "true"), false, "items[0].stale:"},
        {"title missing", {"items", "0"}, remove("title"), false, "items[0].title:"},
        {"counts missing", {}, remove("counts"), false, "counts:"},
        {"counts with a fraction", {"counts"}, set("failed", 0.5), false, "counts.failed:"},
        {"total as text", {}, set("total", "2"), false, "total:"},
        {"truncated as 0", {}, set("truncated", 0), false, "truncated:"},
        {"coverage incomplete", {"coverage"}, remove("description"), false, "coverage.description:"},
        {"coverage null", {}, set("coverage", QJsonValue::Null), true, ""},
        {"dependency available as 1", {"items", "0", "dependencies", "0"}, set("available", 1), false,
         "items[0].dependencies[0].available:"},
        {"output without label", {"items", "0", "outputs", "1"}, remove("label"), false, "items[0].outputs[1].label:"},
        {"finding without summary", {"items", "0", "governance", "review", "findings", "0"}, remove("summary"), false,
         "items[0].governance.review.findings[0].summary:"},
        {"verdict without declined findings", {"items", "0", "governance", "verdict"}, remove("declined_findings"),
         false, "items[0].governance.verdict.declined_findings:"},
        {"verdict with a numeric finding id", {"items", "0", "governance", "verdict"},
         set("selected_finding_ids", QJsonArray{"f1", 2}), false, "items[0].governance.verdict.selected_finding_ids[1]:"},
        {"authorized fixes null", {"items", "0", "governance"}, set("authorized_fixes", QJsonValue::Null), true, ""},
        {"items as an object", {}, set("items", QJsonObject{}), false, "items:"},
    };
    for (const Case& c : cases) {
        // report() gives each row a new object, so edits do not add up from row to row.
        const auto decoded = ActivityResponse::decode(edited(report(), c.path, c.edit));
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
        // The error is read only when decoding was meant to fail and did. The other mismatches are
        // already reported by the line above.
        if (!c.decodes && !decoded) {
            EXPECT_TRUE(decoded.error().startsWith(c.errorPath)) << c.name << ": " << decoded.error().toStdString();
        }
    }
}

TEST(ActivityRecordsTest, SectionsAndIdentities)
{
    // The loop below would also pass on a short or empty list, so the size is pinned separately.
    EXPECT_EQ(allActivitySections.size(), 3u);
    for (ActivitySection s : allActivitySections)
        EXPECT_EQ(activitySectionFromRawValue(rawValue(s)), s);
    EXPECT_EQ(rawValue(ActivitySection::needsYou), "Needs you");
    // The lookup wants the exact text: other capitals, a doubled space or the enumerator's own
    // name find nothing.
    EXPECT_EQ(activitySectionFromRawValue("needs you"), std::nullopt);
    EXPECT_EQ(activitySectionFromRawValue("Needs  you"), std::nullopt);
    EXPECT_EQ(activitySectionFromRawValue("needsYou"), std::nullopt);

    // Two outputs without an asset and with one label share an identity.
    const ActivityOutput a{"notes", std::nullopt}, b{"notes", std::nullopt};
    EXPECT_EQ(a.id(), b.id());
    // An asset id that is present is used as it stands, even when empty, and the label does not
    // replace it.
    EXPECT_EQ((ActivityOutput{"notes", QStringLiteral("")}).id(), "");
    EXPECT_EQ((ActivityOutput{"notes", QStringLiteral("a7")}).id(), "a7");
}
