/*
 * Checks the rules that turn activity records into what a user reads: section, status, next step,
 * report text, assistant, chat link, age, governance labels, project groups and staleness. Most
 * tests take baseItem() or reportOf(), change a few members per table row and compare the
 * accessors' results. Where derived values can be stored, the expectations run before and after
 * refreshDisplay(), and both passes must agree. The last test goes through
 * ActivityResponse::decode instead, to show that a decoded report follows the same rules.
 */
#include "VantleFalve/client/ActivityModels.h"
#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/client/records_test_support.h"

#include <functional>

using namespace vantle;
using vantle::testing::parseJson;

namespace {

// Unchanged, this item is in the working section with status "Waiting". It has no approval,
// governance, dependencies or report text, and the table rows count on that when they name only
// the members they change.
ActivityItem baseItem()
{
    ActivityItem item;
    item.id = QStringLiteral("j");
    item.project_name = QStringLiteral("Atlas");
    item.title = QStringLiteral("Job");
    item.state = QStringLiteral("waiting");
    item.state_label = QStringLiteral("Waiting");
    item.updated_at = QStringLiteral("2025-03-01T10:00:00Z");
    return item;
}

// Without a second argument the hold reason stays absent. The row "held with an empty reason"
// passes an empty string instead, and gets the general sentence as its next step.
ActivityGovernance governance(const QString& state, std::optional<QString> holdReason = std::nullopt)
{
    ActivityGovernance g;
    g.lead = QStringLiteral("codex");
    g.state = state;
    g.hold_reason = std::move(holdReason);
    return g;
}

QString sectionName(ActivitySection s)
{
    return rawValue(s);
}

} // namespace

// One row per line of the status and next-step tables (and the combinations
// that decide between them).
TEST(ActivityRulesTest, SectionStatusAndNextStep)
{
    struct Case {
        const char* name;
        std::function<void(ActivityItem&)> setup;
        // Blocked, outdated and waiting work all stays in the working section. Only a decision or
        // a request for app access moves an item to needsYou.
        ActivitySection section;
        const char* status;
        // Derived apart from the status: a dependency that is unfinished or unavailable changes
        // the next step but leaves the status at "Working" or "Waiting". It also takes precedence
        // over the latest report.
        const char* nextStep;
    };
    using S = ActivitySection;
    // Rows that meet several conditions fix which one wins. Done beats stale. Failed, stopped and
    // held each beat a pending decision, and so does stale, so an item with an approval id can
    // still be "Blocked" or "Update needed". A request for app access beats an approval of another
    // category. The latest report appears only in some next steps: "Queued" is shown for a waiting
    // item, while "Busy" is not shown for a running one.
    const Case cases[] = {
        {"done", [](ActivityItem& i) { i.state = "done"; i.stale = true; }, S::finished, "Finished", "This task is finished."},
        {"failed with a report", [](ActivityItem& i) { i.state = "failed"; i.latest_update = "  Disk\n full "; },
         S::working, "Blocked", "Latest report: Disk full"},
        {"failed without a report", [](ActivityItem& i) { i.state = "failed"; i.latest_update = "No recent update reported."; },
         S::working, "Blocked", "The reason is unknown. The lead AI needs to report the blocker."},
        {"run stopped with a decision", [](ActivityItem& i) { i.state_label = "Run stopped"; i.approval_task_id = "t"; },
         S::working, "Blocked", "The run stopped. The lead AI needs to report what blocked it."},
        {"held with a reason and a decision",
         [](ActivityItem& i) { i.governance = governance("held", "Budget exceeded"); i.approval_task_id = "t"; i.category = "decision"; },
         S::working, "Blocked", "Budget exceeded"},
        {"held with an empty reason", [](ActivityItem& i) { i.governance = governance("held", ""); },
         S::working, "Blocked", "The lead AI needs to report why work is held."},
        {"stale waiting", [](ActivityItem& i) { i.stale = true; i.approval_task_id = "t"; },
         S::working, "Update needed", "The lead AI needs to report the current status."},
        {"no recent update", [](ActivityItem& i) { i.state = "running"; i.state_label = "No recent update"; },
         S::working, "Update needed", "The lead AI needs to report the current status."},
        {"worker finished", [](ActivityItem& i) { i.state_label = "Worker finished; task open"; },
         S::working, "Update needed", "The lead AI needs to report the current status."},
        {"decision", [](ActivityItem& i) { i.approval_task_id = "t"; i.category = "decision"; },
         S::needsYou, "Needs approval", "See decision here."},
        {"decision without category", [](ActivityItem& i) { i.approval_task_id = "t"; },
         S::needsYou, "Needs approval", "See decision here."},
        {"app access with a report",
         [](ActivityItem& i) { i.state_label = "Needs app access"; i.agent = "claude-code"; i.latest_update = "Allow Files"; },
         S::needsYou, "Needs app access", "Claude needs app access. Latest report: Allow Files"},
        {"app access with another category's approval",
         [](ActivityItem& i) { i.state_label = "Needs app access"; i.approval_task_id = "t"; i.category = "chore"; },
         S::needsYou, "Needs app access", "Not assigned needs app access. No specific access instruction has been reported."},
        {"approval of another category", [](ActivityItem& i) { i.approval_task_id = "t"; i.category = "chore"; i.latest_update = "Queued"; },
         S::working, "Waiting", "Latest report: Queued"},
        {"empty approval id is no decision", [](ActivityItem& i) { i.approval_task_id = ""; i.category = "decision"; },
         S::working, "Waiting", "Waiting for the assistant to start."},
        {"review", [](ActivityItem& i) { i.state = "review"; },
         S::working, "Waiting for lead AI review", "Waiting for lead AI review; no action is needed from you."},
        {"waiting for dependencies", [](ActivityItem& i) { i.state = "running"; i.state_label = "Waiting for dependencies"; },
         S::working, "Waiting for another task", "Waiting for another task to finish."},
        {"unavailable dependency that is done",
         [](ActivityItem& i) { i.state = "running"; i.dependencies = QList<ActivityDependency>{{"d", "x", "done", true}, {"e", "y", "done", false}}; },
         S::working, "Working", "Waiting for another task to finish."},
        {"unfinished dependency",
         [](ActivityItem& i) { i.dependencies = QList<ActivityDependency>{{"d", "x", "review", true}}; i.latest_update = "r"; },
         S::working, "Waiting", "Waiting for another task to finish."},
        {"finished dependencies", [](ActivityItem& i) { i.state = "running"; i.dependencies = QList<ActivityDependency>{{"d", "x", "done", true}}; },
         S::working, "Working", "The assistant is working on this task."},
        {"running with a report", [](ActivityItem& i) { i.state = "running"; i.latest_update = "Busy"; },
         S::working, "Working", "The assistant is working on this task."},
        {"waiting with a report", [](ActivityItem& i) { i.latest_update = "Queued"; },
         S::working, "Waiting", "Latest report: Queued"},
        {"waiting", [](ActivityItem&) {}, S::working, "Waiting", "Waiting for the assistant to start."},
        {"unknown state", [](ActivityItem& i) { i.state = "paused"; i.latest_update = "x"; },
         S::working, "Waiting", "Waiting for the assistant to start."},
        {"failed with a decision", [](ActivityItem& i) { i.state = "failed"; i.approval_task_id = "t"; },
         S::working, "Blocked", "The reason is unknown. The lead AI needs to report the blocker."},
    };
    for (const Case& c : cases) {
        ActivityItem item = baseItem();
        c.setup(item);
        // Built in code (derived on the fly) and refreshed (derived once) agree.
        for (bool cached : {false, true}) {
            // The uncached pass has to come first, because refreshDisplay() leaves the derived
            // values stored in the item, and a reversed loop would never test deriving on the fly.
            if (cached)
                item.refreshDisplay();
            EXPECT_EQ(sectionName(item.section()), sectionName(c.section)) << c.name;
            EXPECT_EQ(item.displayStatus(), c.status) << c.name;
            EXPECT_EQ(item.nextStep(), c.nextStep) << c.name;
            // Ties the flag to the section, so an item asks for the user exactly when it is listed
            // under needsYou.
            EXPECT_EQ(item.requiresUserAction(), c.section == S::needsYou) << c.name;
        }
    }
}

// An approval id counts only when it is not empty. A missing category does not stand in the way,
// but one that is present has to be exactly "decision".
TEST(ActivityRulesTest, EmptyApprovalIdIsNoCurrentDecision)
{
    ActivityItem item = baseItem();
    item.approval_task_id = QStringLiteral("");
    EXPECT_FALSE(item.hasCurrentDecision());
    item.approval_task_id = QStringLiteral("t1");
    EXPECT_TRUE(item.hasCurrentDecision());
    item.category = QStringLiteral("Decision"); // case-sensitive
    EXPECT_FALSE(item.hasCurrentDecision());
}

// The text goes through several steps: runs of white space become one space, the ends are trimmed,
// the placeholder sentence counts as no report, and what remains is cut after 180 characters as a
// reader counts them. The ellipsis is added on top of the 180.
TEST(ActivityRulesTest, LatestReportCollapsesAndCutsWholeCharacters)
{
    const auto report = [](const QString& text) {
        ActivityItem item = baseItem();
        item.latest_update = text;
        return item.latestReport();
    };
    const QString ellipsis(QChar(0x2026));

    EXPECT_EQ(report(QString(181, 'a')), QString(180, 'a') + ellipsis);
    // Exactly 180 characters fit, so there is no cut and no ellipsis.
    EXPECT_EQ(report(QString(180, 'a')), QString(180, 'a'));
    // Line breaks, tabs and the no-break space U+00A0 all count as white space.
    EXPECT_EQ(report("  Step one\n\t\tStep two\r\n   \n    Step\u00a0three  "), "Step one Step two Step three");
    EXPECT_EQ(report(" \n\t "), std::nullopt);
    // The placeholder is recognised after the white space has been collapsed, so a line break
    // inside it does not hide it.
    EXPECT_EQ(report("  No recent update\n reported. "), std::nullopt);
    // Without its full stop the sentence is no longer the placeholder and is shown like any other
    // report.
    EXPECT_EQ(report("No recent update reported"), "No recent update reported");

    // A character made of several code points is kept whole at the cut.
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // thumbs up, skin tone
    // Here 179 letters, the emoji and "bc" make 182 characters. The emoji is number 180 and stays
    // whole, and "bc" is dropped. Counting QChar units would have cut the emoji apart, as it takes
    // four of them.
    EXPECT_EQ(report(QString(179, 'a') + thumbs + "bc"), QString(179, 'a') + thumbs + ellipsis);
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // The joined sequence counts as one character, which brings the total to 180. Counted in code
    // points or QChar units the text would be over the limit.
    EXPECT_EQ(report(QString(179, 'a') + family), QString(179, 'a') + family); // exactly 180 characters
    const QString accented = QStringLiteral("e\u0301");
    // Each character is an "e" followed by a combining accent, so the 180 that are kept take up
    // 360 QChar units.
    EXPECT_EQ(report(accented.repeated(200)), accented.repeated(180) + ellipsis);
}

// A known assistant is recognised by a whole part between hyphens, in capitals or not:
// "claude-code-2" matches but "claudette" does not. Empty parts are skipped, so "--kimi-x" still
// gives "Kimi". An unknown name is shown as written, and an empty or absent one reads "Not
// assigned".
TEST(ActivityRulesTest, AssistantName)
{
    struct Case {
        std::optional<QString> agent;
        const char* expected;
    };
    const Case cases[] = {
        {QStringLiteral("claude-code-2"), "Claude"},
        {QStringLiteral("Claude"), "Claude"},
        {QStringLiteral("CODEX"), "Codex"},
        {QStringLiteral("gemini-cli"), "Gemini"},
        {QStringLiteral("kimi"), "Kimi"},
        {QStringLiteral("--kimi-x"), "Kimi"},
        {QStringLiteral("cursor-agent"), "cursor-agent"},
        {QStringLiteral("claudette"), "claudette"},
        {QStringLiteral("---"), "---"},
        {QStringLiteral(""), "Not assigned"},
        {std::nullopt, "Not assigned"},
    };
    for (const Case& c : cases) {
        ActivityItem item = baseItem();
        item.agent = c.agent;
        EXPECT_EQ(item.assistantName(), c.expected) << c.agent.value_or("<absent>").toStdString();
    }
}

// A link is offered only when the mode is exactly "chat" and the URL consists of the scheme codex,
// the host threads and one UUID as its whole path. Capitals are accepted in the URL but not in the
// mode.
TEST(ActivityRulesTest, ChatURL)
{
    const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    struct Case {
        const char* mode;
        QString url;
        bool offered;
    };
    // Near misses make up most of the table. Even a bare "?" with nothing after it rules a link
    // out. A UUID has 36 characters, so left(35) plus a space has the right length but a wrong
    // last character, while the added "0" makes it one too long.
    const Case cases[] = {
        {"chat", "codex://threads/" + uuid, true},
        {"chat", "CODEX://THREADS/" + uuid.toUpper(), true},
        {"chat", "codex://threads/" + uuid + "?x=1", false},
        {"chat", "codex://threads/" + uuid + "?", false},
        {"chat", "codex://threads/" + uuid + "#top", false},
        {"chat", "codex://threads/a/" + uuid, false},
        {"chat", "codex://threads/not-a-uuid", false},
        {"chat", "codex://threads/" + uuid + "0", false},
        {"chat", "codex://thread/" + uuid, false},
        {"chat", "https://threads/" + uuid, false},
        {"chat", "codex:threads/" + uuid, false},
        {"chat", "codex://threads/" + uuid.left(35) + " ", false},
        {"Chat", "codex://threads/" + uuid, false},
        {"", "codex://threads/" + uuid, false},
    };
    for (const Case& c : cases) {
        ActivityItem item = baseItem();
        // An empty text in the table leaves the mode unset, so that row stands for an item without
        // a mode.
        if (*c.mode)
            item.mode = QString::fromLatin1(c.mode);
        item.chat_url = c.url;
        const auto url = item.chatURL();
        EXPECT_EQ(url.has_value(), c.offered) << c.mode << " " << c.url.toStdString();
        // The path can be read only from a URL that exists; a link that is wrongly offered or
        // withheld is already reported by the check above.
        if (url && c.offered) {
            // The path starts with a slash, which mid(1) removes. Lower case is needed for the row
            // whose UUID is written in capitals.
            EXPECT_EQ(url->path().mid(1).toLower(), uuid);
        }
    }
    ActivityItem noURL = baseItem();
    noURL.mode = QStringLiteral("chat");
    EXPECT_EQ(noURL.chatURL(), std::nullopt);
}

// parse() accepts one form only: date, "T", time with seconds, an optional fraction, then "Z" or
// an offset with a colon. Anything else gives no value, including spaces around the text,
// lower-case letters and fields out of range such as 30 February, hour 24 or an offset of +24:00.
TEST(ActivityRulesTest, StrictTimeStamps)
{
    const QDateTime base(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    // Offsets are converted to UTC: 05:04:05 at +02:00 is 03:04:05, and 21:34:05 on 1 January at
    // -05:30 is 03:04:05 on 2 January. A fraction is read as a decimal, so ".5" means 500 ms, not
    // 5, and ".123456" comes out as 123 ms.
    const Case cases[] = {
        {"2025-01-02T03:04:05Z", base},
        {"2025-01-02T03:04:05.250Z", base.addMSecs(250)},
        {"2025-01-02T03:04:05.5Z", base.addMSecs(500)},
        {"2025-01-02T03:04:05.123456Z", base.addMSecs(123)},
        {"2025-01-02T05:04:05+02:00", base},
        {"2025-01-01T21:34:05-05:30", base},
        {"2025-01-02T03:04:05", std::nullopt},        // no zone
        {"2025-01-02 03:04:05Z", std::nullopt},       // no "T"
        {"2025-01-02T03:04Z", std::nullopt},          // no seconds
        {"2025-01-02", std::nullopt},
        {"2025-01-02T03:04:05+0200", std::nullopt},   // offset without colon
        {"2025-01-02T03:04:05.Z", std::nullopt},
        {"2025-02-30T03:04:05Z", std::nullopt},
        {"2025-01-02T24:00:00Z", std::nullopt},
        {"2025-01-02T03:60:05Z", std::nullopt},
        {"2025-01-02T03:04:05Z ", std::nullopt},
        {" 2025-01-02T03:04:05Z", std::nullopt},
        {"2025-01-02T03:04:05Zjunk", std::nullopt},
        {"20250102T030405Z", std::nullopt},
        {"2025-01-02t03:04:05z", std::nullopt},
        {"2025-01-02T03:04:05+24:00", std::nullopt},
        {"\xef\xbc\x92" "025-01-02T03:04:05Z", std::nullopt}, // a full-width digit
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // fromUtf8 makes the full-width digit arrive as one character. Unicode classes it as a
        // digit, so a check that accepts any Unicode digit would let it through.
        const auto parsed = ActivityDate::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        if (parsed && c.expected) {
            // Compares points in time, so it does not matter in which offset the result is held.
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch()) << c.text;
        }
    }
}

// `now` is passed in, which keeps the labels independent of the clock of the machine running the
// test.
TEST(ActivityRulesTest, UpdatedLabel)
{
    const QDateTime now(QDate(2025, 3, 1), QTime(10, 0, 0), Qt::UTC);
    struct Case {
        const char* updatedAt;
        const char* expected;
    };
    // The largest unit that fits is shown. From 15 February to 1 March 2025 is 14 days, hence "2
    // wk. ago", while 4 days stay days. A time after `now` turns into "in 2 hr.". A time without a
    // zone is refused just as in the strict parser, and the label says so instead of guessing.
    const Case cases[] = {
        {"2025-03-01T10:00:00Z", "0 sec. ago"},
        {"2025-03-01T09:59:30Z", "30 sec. ago"},
        {"2025-03-01T09:55:00Z", "5 min. ago"},
        {"2025-03-01T07:00:00+00:00", "3 hr. ago"},
        {"2025-02-28T10:00:00Z", "1 day ago"},
        {"2025-02-25T10:00:00Z", "4 days ago"},
        {"2025-02-15T10:00:00Z", "2 wk. ago"},
        {"2024-12-01T10:00:00Z", "3 mo. ago"},
        {"2023-03-01T10:00:00Z", "2 yr. ago"},
        {"2025-03-01T12:00:00Z", "in 2 hr."},
        {"2025-03-01T10:00:00", "Time unavailable"},
        {"yesterday", "Time unavailable"},
    };
    for (const Case& c : cases) {
        ActivityItem item = baseItem();
        item.updated_at = QString::fromLatin1(c.updatedAt);
        EXPECT_EQ(item.updatedLabel(now), c.expected) << c.updatedAt;
        // refreshDisplay() is given no time, so the second check holds only if the label is still
        // worked out from the `now` argument.
        item.refreshDisplay();
        EXPECT_EQ(item.updatedLabel(now), c.expected) << c.updatedAt;
    }
}

TEST(ActivityRulesTest, DependencyAndGovernanceLabels)
{
    struct Dep {
        ActivityDependency dependency;
        const char* summary;
    };
    // Availability is looked at before the status, so an unavailable task is not called done and
    // its title is left out. The status has to match exactly: "Done" with a capital counts as
    // unknown.
    const Dep deps[] = {
        {{"d", "Schema", "done", true}, "Done: Schema"},
        {{"d", "Schema", "review", true}, "In review: Schema"},
        {{"d", "Schema", "in_progress", true}, "Reported in progress: Schema"},
        {{"d", "Schema", "failed", true}, "Failed: Schema"},
        {{"d", "Schema", "todo", true}, "Not finished: Schema"},
        {{"d", "Schema", "Done", true}, "Status unknown: Schema"},
        {{"d", "Schema", "done", false}, "Linked task unavailable"},
    };
    for (const Dep& d : deps)
        EXPECT_EQ(d.dependency.summary(), d.summary);

    // The order f1, f2, f3 differs from the order in the verdict below, which lets the test tell
    // whose order is followed. The empty braces leave requirement and evidence without a value.
    const ActivityLeadReview review{"rv", "codex", 1, "s",
                                    {{"f1", "bug", "Typo", {}, {}}, {"f2", "bug", "Crash", {}, {}}, {"f3", "style", "Naming", {}, {}}}};
    // The ids "missing" and "gone" match no finding of the review and must vanish from the results
    // without an error.
    const auto verdict = [](const char* decision) {
        return ActivityLeadVerdict{decision, "sum", {"f2", "missing", "f1"}, {"f3", "gone"}, "2025-01-01T00:00:00Z"};
    };
    struct Label {
        const char* state;
        std::optional<ActivityLeadVerdict> verdict;
        std::optional<QString> label;
    };
    // With a verdict, the label appears only if state and decision agree: accepted with accept,
    // revising with revise, held with hold. Without a verdict, "held" still gets its label but
    // "accepted" gets none.
    const Label labels[] = {
        {"held", std::nullopt, QStringLiteral("Work held")},
        {"accepted", std::nullopt, std::nullopt},
        {"accepted", verdict("accept"), QStringLiteral("Accepted by lead")},
        {"revising", verdict("revise"), QStringLiteral("Fixes selected")},
        {"held", verdict("hold"), QStringLiteral("Work held")},
        {"held", verdict("revise"), std::nullopt},
        {"accepted", verdict("revise"), std::nullopt},
    };
    for (const Label& l : labels) {
        ActivityGovernance g = governance(l.state);
        g.verdict = l.verdict;
        EXPECT_EQ(g.verdictLabel(), l.label) << l.state;
    }

    ActivityGovernance g = governance("revising");
    // With neither a review nor a verdict there is nothing to look up, and both lists are empty.
    EXPECT_TRUE(g.selectedFixes().isEmpty());
    EXPECT_TRUE(g.notSelectedFindings().isEmpty());
    g.review = review;
    g.verdict = verdict("revise");
    // Ids follow the verdict's order; unknown ids are skipped.
    EXPECT_EQ(g.selectedFixes(), (QStringList{"Crash", "Typo"}));
    // The verdict declines f3 and "gone"; only f3 exists, so its summary is the one entry. Both
    // methods return summaries, not ids.
    EXPECT_EQ(g.notSelectedFindings(), QStringList{"Naming"});
    // An empty list of authorized fixes falls back to the verdict ...
    g.authorized_fixes = QList<ActivityFinding>{};
    EXPECT_EQ(g.selectedFixes(), (QStringList{"Crash", "Typo"}));
    g.authorized_fixes = QList<ActivityFinding>{{"x", "bug", "Authorized", {}, {}}};
    // A list with entries replaces the verdict's selection altogether, and its findings need not
    // occur in the review.
    EXPECT_EQ(g.selectedFixes(), QStringList{"Authorized"});
    // ... an empty list of unselected findings does not.
    g.unselected_findings = QList<ActivityFinding>{};
    EXPECT_TRUE(g.notSelectedFindings().isEmpty());
    g.unselected_findings = QList<ActivityFinding>{{"y", "bug", "Left out", {}, {}}};
    EXPECT_EQ(g.notSelectedFindings(), QStringList{"Left out"});
}

namespace {

// The result has not been refreshed, so a test starts with values derived on the fly and calls
// refreshDisplay() itself for the stored ones. The default time is readable, which isStale()
// needs.
ActivityResponse reportOf(const QList<ActivityItem>& items, const QString& generatedAt = "2025-03-01T10:00:00Z")
{
    ActivityResponse r;
    r.generated_at = generatedAt;
    r.items = items;
    return r;
}

// An absent project id and an empty one are different inputs: the first groups the item by project
// name, the second by the empty id.
ActivityItem job(const char* id, std::optional<QString> projectId, const char* projectName, const char* state = "running")
{
    ActivityItem i = baseItem();
    i.id = id;
    i.project_id = std::move(projectId);
    i.project_name = projectName;
    i.state = state;
    return i;
}

// Keeps order and repeated ids, so a comparison also catches items that were moved, dropped or
// merged.
QStringList ids(const QList<ActivityItem>& items)
{
    QStringList out;
    for (const ActivityItem& i : items)
        out.append(i.id);
    return out;
}

} // namespace

// Items are grouped by project id or, when there is none, by "legacy:" followed by the project
// name. Groups appear in the order of their first item, and that item also gives the group its
// name.
TEST(ActivityRulesTest, ProjectsAndFilters)
{
    // The six items form five groups. Both p1 items belong together although the second has
    // another project name, and the id "a" occurs twice in different projects.
    ActivityResponse r = reportOf({
        job("a", QStringLiteral("p1"), "Atlas"),
        job("b", std::nullopt, "Old"),
        job("c", QStringLiteral("p1"), "Atlas renamed", "done"),
        job("d", std::nullopt, "Other"),
        job("e", QStringLiteral(""), "Empty id"),
        job("a", QStringLiteral("p2"), "Duplicate id"),
    });
    for (bool derived : {false, true}) {
        if (derived)
            r.refreshDisplay();
        const QList<ActivityProject> projects = r.projects();
        // Has to stop the test on a wrong size, since the lines below index up to 4.
        ASSERT_EQ(projects.size(), 5);
        EXPECT_EQ(projects[0].id, "p1");
        EXPECT_EQ(projects[0].name, "Atlas");
        EXPECT_EQ(ids(projects[0].items), (QStringList{"a", "c"}));
        EXPECT_EQ(projects[1].id, "legacy:Old");
        EXPECT_EQ(projects[2].id, "legacy:Other");
        // An empty id is still an id, so this item is not moved to "legacy:Empty id".
        EXPECT_EQ(projects[3].id, "");
        EXPECT_EQ(projects[4].id, "p2");

        // Without a project there is no filter, and both items with the id "a" are kept.
        EXPECT_EQ(ids(r.itemsInProject(std::nullopt)), (QStringList{"a", "b", "c", "d", "e", "a"}));
        EXPECT_EQ(ids(r.itemsInProject(QStringLiteral("p1"))), (QStringList{"a", "c"}));
        EXPECT_EQ(ids(r.itemsInProject(QStringLiteral("legacy:Old"))), QStringList{"b"});
        // Project and section apply together: p1 holds "a" and "c", and only "c" is done.
        EXPECT_EQ(ids(r.itemsInProject(QStringLiteral("p1"), ActivitySection::finished)), QStringList{"c"});
        EXPECT_EQ(ids(r.itemsInProject(std::nullopt, ActivitySection::working)), (QStringList{"a", "b", "d", "e", "a"}));
        // An unknown project gives an empty list, not an error.
        EXPECT_TRUE(r.itemsInProject(QStringLiteral("p9")).isEmpty());

        ASSERT_TRUE(r.item("a"));
        EXPECT_EQ(r.item("a")->project_name, "Atlas"); // the first with that id
        EXPECT_EQ(r.item("zz"), std::nullopt);
    }
    EXPECT_TRUE(reportOf({}).projects().isEmpty());
}

// A report is stale when its time is more than 45 seconds from `now`. The limit itself still
// counts as fresh: 45,000 ms is not stale, 45,001 ms is. The distance counts in both directions,
// so a report dated 46 seconds ahead is stale too.
TEST(ActivityRulesTest, StaleReport)
{
    const QDateTime generated(QDate(2025, 3, 1), QTime(10, 0, 0), Qt::UTC);
    struct Case {
        qint64 offsetMs; // now - generated
        bool stale;
    };
    const Case cases[] = {{0, false}, {44'000, false}, {45'000, false}, {45'001, true}, {46'000, true},
                          {-45'000, false}, {-46'000, true}};
    ActivityResponse r = reportOf({});
    for (bool derived : {false, true}) {
        if (derived)
            r.refreshDisplay();
        for (const Case& c : cases)
            EXPECT_EQ(r.isStale(generated.addMSecs(c.offsetMs)), c.stale) << c.offsetMs;
    }

    // The time lacks a zone and cannot be read. Its age is therefore unknown, and the report
    // counts as stale even at the moment it names.
    ActivityResponse unreadable = reportOf({}, "2025-03-01T10:00:00");
    EXPECT_TRUE(unreadable.isStale(generated));

    // The switch belongs to no object of this test and would stay on for whatever runs next. The
    // result is therefore kept in a variable and the switch is turned off before anything is
    // checked.
    AppRenderMode::setPreviewRender(true);
    // Covers both causes of staleness, an unreadable time and an age of one hour. Either one would
    // make the value true, so the check below requires preview mode to suppress both.
    const bool staleWhilePreviewing = unreadable.isStale(generated) || r.isStale(generated.addSecs(3600));
    AppRenderMode::setPreviewRender(false);
    EXPECT_FALSE(staleWhilePreviewing);
    // The normal rule applies again at once, so asking during the preview left no lasting answer
    // in the report.
    EXPECT_TRUE(unreadable.isStale(generated));
}

// No refreshDisplay() is called here, because decode() already derives the stored values. The JSON
// also leaves out optional members such as "coverage" and "attention_count".
TEST(ActivityRulesTest, DecodedReportDerivesLikeBuiltOne)
{
    const auto decoded = ActivityResponse::decode(parseJson(R"({
      "generated_at": "2025-03-01T10:00:00.000Z",
      "counts": {"running": 0, "waiting": 1, "review": 0, "done": 0, "failed": 0},
      "total": 1, "truncated": true,
      "items": [{"id": "j", "project_name": "Atlas", "title": "t", "state": "waiting", "category": "decision",
                 "approval_task_id": "t7", "state_label": "Waiting", "updated_at": "2025-03-01T09:59:00Z",
                 "latest_update": "Ready", "outputs": [], "agent": "gemini-2"}]})"));
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    const ActivityItem& item = decoded->items.at(0);
    // The approval id "t7" together with the category "decision" makes this an open decision,
    // which outranks the report text "Ready".
    EXPECT_EQ(item.section(), ActivitySection::needsYou);
    EXPECT_EQ(item.displayStatus(), "Needs approval");
    EXPECT_EQ(item.assistantName(), "Gemini");
    EXPECT_EQ(item.projectKey(), "legacy:Atlas");
    EXPECT_EQ(decoded->projects().at(0).id, "legacy:Atlas");
    const QDateTime now(QDate(2025, 3, 1), QTime(10, 0, 30), Qt::UTC);
    // The update is 90 seconds old, and the label counts full minutes only, so it says 1 and does
    // not round up to 2.
    EXPECT_EQ(item.updatedLabel(now), "1 min. ago");
    // The report itself is 30 seconds old, within the limit of 45.
    EXPECT_FALSE(decoded->isStale(now));
}
