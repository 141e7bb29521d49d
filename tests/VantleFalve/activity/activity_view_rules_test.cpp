// The Activity rules without any widget: the poll gate, the tray badge and
// tooltip, what each section counts and lists, the content area's screen,
// the state colours, and the view model's project names.
#include "VantleFalve/activity/ActivityRules.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "activity_fixtures.h"

#include <gtest/gtest.h>

using namespace vantle;
using namespace activityfixtures;
namespace rules = vantle::activityrules;
using std::chrono::milliseconds;

namespace {

// A fixed noon in UTC with whole seconds, because the fixture's stamps drop fractions; ages such
// as 46 seconds then come out exact.
const QDateTime kNow(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

} // namespace

TEST(ActivityRules, PollGate)
{
    struct Case {
        bool active, shown, force;
        int sinceMs;
        bool due;
    };
    // Either active or shown gives a 5 second interval, neither gives 15 seconds. A poll at 4960
    // ms is due while one at 4900 ms is not, so the tolerance is at least 40 ms and less than 100
    // ms.
    const Case cases[] = {
        {true, false, false, 4900, false},  {true, false, false, 5000, true},
        {true, false, false, 4960, true}, // a tick a few milliseconds short of the interval
        {false, true, false, 4900, false},  {false, true, false, 5000, true},
        {false, false, false, 5000, false}, {false, false, false, 14900, false},
        {false, false, false, 15000, true}, {false, false, true, 0, true},
    };
    for (const Case& c : cases) {
        // The interval is worked out first and handed to pollDue. A forced poll is due even with 0
        // ms elapsed against the 15 second interval.
        const auto interval = rules::pollInterval(c.active, c.shown);
        EXPECT_EQ(rules::pollDue(c.force, milliseconds(c.sinceMs), interval), c.due)
            << "active " << c.active << " shown " << c.shown << " since " << c.sinceMs;
    }
}

TEST(ActivityRules, BadgeAndTooltip)
{
    const QString stale = QStringLiteral("VANTLE activity stale");
    const auto counts = [](int running, int decisions) {
        return QStringLiteral("VANTLE: %1 reported active tasks, %2 recent decisions. Other chats may be working.")
            .arg(running)
            .arg(decisions);
    };
    // Holds a running job while its running count is 0. The badge expected for it is empty, which
    // shows that the figure comes from the report's counts and not from its items.
    const ActivityResponse quiet = report(kNow, 0, {job("a", "running", "Working")});
    // Ages of 44 and 46 seconds stand on either side of the staleness limit; the report dated
    // ahead shows that the distance counts in both directions.
    const ActivityResponse old46 = report(kNow.addSecs(-46), 0, {});
    const ActivityResponse old44 = report(kNow.addSecs(-44), 0, {});
    const ActivityResponse future46 = report(kNow.addSecs(46), 0, {});
    const ActivityResponse two = report(kNow, 2, {});
    const ActivityResponse access = report(kNow, 0, {accessJob("x")});
    // A decision job alone raises no mark. Decisions reach the badge through the separate number
    // of cards, so a job whose card is not there adds nothing.
    const ActivityResponse decisionWithoutCard = report(kNow, 0, {decisionJob("d", "t1")});
    const ActivityResponse runningAndAccess = report(kNow, 3, {accessJob("x"), accessJob("y")});

    struct Case {
        const char* name;
        rules::BadgeInputs inputs;
        QString title, toolTip;
    };
    // The inputs are, in order: server down, approvals failed, the report, the number of cards,
    // the time now and the figures of a packed report. Both failure flags win over a fresh report,
    // but they differ in the tooltip: unavailable for the server, stale for the approvals. An
    // access job sets the exclamation mark without entering the tooltip's decisions, so "3 !" goes
    // with 3 tasks and 0 decisions.
    const Case cases[] = {
        {"no report yet", {false, false, nullptr, 0, kNow, {}}, " ?", stale},
        {"server down", {true, false, &quiet, 0, kNow, {}}, " ?", "VANTLE activity unavailable"},
        {"approvals failed", {false, true, &quiet, 0, kNow, {}}, " ?", stale},
        {"46 s old", {false, false, &old46, 0, kNow, {}}, " ?", stale},
        {"46 s ahead", {false, false, &future46, 0, kNow, {}}, " ?", stale},
        {"44 s old", {false, false, &old44, 0, kNow, {}}, "", counts(0, 0)},
        {"quiet", {false, false, &quiet, 0, kNow, {}}, "", counts(0, 0)},
        {"2 running, 1 card", {false, false, &two, 1, kNow, {}}, " 2 !", counts(2, 1)},
        {"2 running", {false, false, &two, 0, kNow, {}}, " 2", counts(2, 0)},
        {"access job", {false, false, &access, 0, kNow, {}}, " !", counts(0, 0)},
        {"decision job without a card", {false, false, &decisionWithoutCard, 0, kNow, {}}, "", counts(0, 0)},
        {"running and access jobs", {false, false, &runningAndAccess, 0, kNow, {}}, " 3 !", counts(3, 0)},
        // A report held packed: its figures stand for it.
        {"figures, running and access", {false, false, nullptr, 0, kNow, runningAndAccess.figures()}, " 3 !",
         counts(3, 0)},
        {"figures, 46 s old", {false, false, nullptr, 0, kNow, old46.figures()}, " ?", stale},
        {"figures, server down", {true, false, nullptr, 0, kNow, quiet.figures()}, " ?",
         "VANTLE activity unavailable"},
    };
    for (const Case& c : cases) {
        const rules::StatusBadge badge = rules::statusBadge(c.inputs);
        EXPECT_EQ(badge.title, c.title) << c.name;
        // The title carries a leading space and the badge does not: " 2 !" becomes "2 !".
        EXPECT_EQ(badge.badge, c.title.trimmed()) << c.name;
        EXPECT_EQ(badge.toolTip, c.toolTip) << c.name;
    }
}

TEST(ActivityRules, SectionCountsFollowTheProjectAndCountDecisionsOnce)
{
    // Four jobs belong to p1, one to p2, and the last has a null project id, so that its name has
    // to identify the project.
    const ActivityResponse r = report(
        kNow, 1,
        {job("run", "running", "Working"), accessJob("acc"), decisionJob("dec", "t1"),
         job("done", "done", "Done"), job("other", "running", "Working", {{"project_id", "p2"}}),
         job("legacy", "done", "Done", {{"project_id", QJsonValue::Null}, {"project_name", "Old"}})});
    // The decision job is counted through its card, never as an access job.
    auto all = rules::sectionCounts(&r, std::nullopt, 2);
    // One access job plus the 2 cards passed in; the decision job itself adds nothing, or this
    // would be 4.
    EXPECT_EQ(all.needsYou, 3);
    // The running jobs of p1 and p2. The two waiting jobs that need the user are not counted here
    // a second time.
    EXPECT_EQ(all.working, 2);
    EXPECT_EQ(all.finished, 2);
    auto p1 = rules::sectionCounts(&r, QStringLiteral("p1"), 0);
    // With 0 cards passed in, the access job is left as the one entry, although p1 also holds a
    // decision job.
    EXPECT_EQ(p1.needsYou, 1);
    EXPECT_EQ(p1.working, 1);
    EXPECT_EQ(p1.finished, 1);
    // Jobs without a project id are filtered by a key made of "legacy:" and the project name.
    auto legacy = rules::sectionCounts(&r, QStringLiteral("legacy:Old"), 0);
    EXPECT_EQ(legacy.finished, 1);
    EXPECT_EQ(legacy.working, 0);
    // Without a report the cards still count, so decisions stay visible before the first poll has
    // answered.
    auto none = rules::sectionCounts(nullptr, std::nullopt, 1);
    EXPECT_EQ(none.needsYou, 1);
    EXPECT_EQ(none.working + none.finished, 0);
}

TEST(ActivityRules, ListContentInOrder)
{
    // Five jobs of p1 and two of p2, with the report marked as truncated so that the note appears.
    const ActivityResponse r = report(
        kNow, 1,
        {job("run", "running", "Working"), job("failed", "failed", "Failed"),
         job("stale", "running", "No recent update"), job("waiting", "waiting", "Waiting for dependencies"),
         job("done", "done", "Done"), job("p2run", "running", "Working", {{"project_id", "p2"}}),
         job("p2failed", "failed", "Failed", {{"project_id", "p2"}})},
        true);

    const rules::ListContent working = rules::listContent(r, QStringLiteral("p1"), ActivitySection::working, false);
    EXPECT_FALSE(working.showAllWork);
    EXPECT_EQ(working.introduction, "Your assistants' work. Select a job to see what happens next.");
    EXPECT_FALSE(working.emptyText);
    QStringList ids;
    for (const ActivityItem& item : working.jobs)
        ids << item.id;
    // The report's order is kept. Failed jobs belong to the working section, the done job goes to
    // finished, and the p2 jobs are filtered out.
    EXPECT_EQ(ids, QStringList({"run", "failed", "stale", "waiting"}));
    // The note counts every job of the report, whatever the filter.
    EXPECT_EQ(working.truncationNote, "Showing the most recent 7 jobs. Some projects may not appear here.");

    // Blockers: every blocked job of the project, whatever its section.
    const rules::ListContent blocked = rules::listContent(r, QStringLiteral("p1"), ActivitySection::working, true);
    EXPECT_TRUE(blocked.showAllWork);
    ids.clear();
    for (const ActivityItem& item : blocked.jobs)
        ids << item.id;
    // Blocked means failed or without a recent update. Waiting for dependencies does not count,
    // and p2's failed job stays out because the project filter still applies.
    EXPECT_EQ(ids, QStringList({"failed", "stale"}));
    // Noun and verb both change with the number: "1 job needs" but "2 jobs need".
    EXPECT_EQ(rules::blockersText(1), "1 job needs a status check");
    EXPECT_EQ(rules::blockersText(2), "2 jobs need a status check");

    // Not truncated and without jobs, so the empty text appears and the note does not.
    const ActivityResponse empty = report(kNow, 0, {});
    const rules::ListContent finished = rules::listContent(empty, std::nullopt, ActivitySection::finished, false);
    EXPECT_EQ(finished.introduction, "Finished work and its results.");
    EXPECT_EQ(finished.emptyText, "No recent results for this project.");
    EXPECT_FALSE(finished.truncationNote);
    EXPECT_EQ(rules::listContent(empty, std::nullopt, ActivitySection::needsYou, false).emptyText,
              "No work reported here right now.");
}

TEST(ActivityRules, ContentScreen)
{
    const ActivityResponse fresh = report(kNow, 0, {});
    const ActivityResponse old = report(kNow.addSecs(-60), 0, {});
    using C = rules::ContentCase;
    struct Case {
        const char* name;
        rules::ContentInputs inputs;
        C expected;
    };
    const auto in = [&](ActivitySection s, bool preview, bool previewSelects, bool modelSelects, bool error,
                        const ActivityResponse* r) {
        return rules::ContentInputs{s, preview, previewSelects, modelSelects, error, r, kNow};
    };
    // The cases fix an order of precedence. Needs you comes first unless the model or the preview
    // selects a job; then a connection error, then a missing or stale report, and the jobs last.
    // The error rows use a 60 second old report and a null one, which would otherwise give Stale
    // and Checking.
    const Case cases[] = {
        {"needs you regardless of errors", in(ActivitySection::needsYou, false, false, false, true, nullptr),
         C::NeedsYou},
        {"a selected job leaves needs you", in(ActivitySection::needsYou, false, false, true, false, &fresh), C::Jobs},
        {"preview selection leaves needs you", in(ActivitySection::needsYou, true, true, false, false, &fresh),
         C::Jobs},
        {"error wins over stale", in(ActivitySection::working, false, false, false, true, &old), C::ConnectionError},
        {"error wins over checking", in(ActivitySection::working, false, false, false, true, nullptr),
         C::ConnectionError},
        {"stale", in(ActivitySection::working, false, false, false, false, &old), C::Stale},
        {"checking", in(ActivitySection::finished, false, false, false, false, nullptr), C::Checking},
        {"jobs", in(ActivitySection::finished, false, false, false, false, &fresh), C::Jobs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules::contentCase(c.inputs), c.expected) << c.name;
}

TEST(ActivityRules, StateColours)
{
    const ActivityResponse r = report(
        kNow, 1,
        {job("failed", "failed", "Failed"), accessJob("access"), decisionJob("decision", "t1"),
         job("running", "running", "Working"), job("review", "review", "Ready for review"),
         job("deps", "waiting", "Waiting for dependencies")});
    using S = rules::StateColor;
    // Matched to the jobs above by position, so a job added there needs its colour at the same
    // place here. The waiting state alone does not decide: access and decision jobs get the
    // accent, a job waiting for dependencies the secondary colour.
    const S expected[] = {S::Failed, S::Accent, S::Accent, S::Running, S::Secondary, S::Secondary};
    for (qsizetype i = 0; i < r.items.size(); ++i)
        EXPECT_EQ(rules::stateColor(r.items[i]), expected[i]) << r.items[i].id.toStdString();

    const QColor grey(128, 128, 128);
    // Running has its own lime for one value of the flag and falls back to the accent colour for
    // the other.
    EXPECT_EQ(rules::color(S::Running, true, grey), rules::lime());
    EXPECT_EQ(rules::color(S::Running, false, grey), rules::accentColor(false));
    EXPECT_EQ(rules::color(S::Accent, true, grey), rules::accentColor(true));
    // The secondary colour is whatever the caller passes in, handed back unchanged.
    EXPECT_EQ(rules::color(S::Secondary, true, grey), grey);
    // fromRgbF stores 16 bits per channel and the comparison is exact, so the 8-bit colour 99, 48,
    // 181, though it looks the same, would not be equal.
    EXPECT_EQ(rules::accentColor(false), QColor::fromRgbF(0.3882f, 0.1882f, 0.7098f));
}

TEST(ActivityRules, LatestUpdateShownOnlyWhenItAddsSomething)
{
    const ActivityResponse r = report(
        kNow, 0,
        {job("new", "running", "Working"), job("none", "running", "Working", {{"latest_update", "No recent update reported."}}),
         job("empty", "running", "Working", {{"latest_update", ""}}),
         // A failed job's next step already quotes its report.
         job("quoted", "failed", "Failed", {{"latest_update", "Disk full"}})});
    // The fixture's default text, "Update of new", is real news; the server's placeholder sentence
    // and an empty text are not.
    EXPECT_TRUE(rules::showsLatestUpdate(r.items[0]));
    EXPECT_FALSE(rules::showsLatestUpdate(r.items[1]));
    EXPECT_FALSE(rules::showsLatestUpdate(r.items[2]));
    // Checks the premise first: the update is hidden because the next step already contains it, so
    // the last check would mean little without this one.
    ASSERT_TRUE(r.items[3].nextStep().contains("Disk full"));
    EXPECT_FALSE(rules::showsLatestUpdate(r.items[3]));
}

TEST(ActivityViewModel, ProjectNamesPreferTheCatalogAndAddLegacyKeys)
{
    ActivityViewModel model;
    // A new model, with neither catalog nor report, has no projects and starts on Needs you.
    EXPECT_TRUE(model.projectNames().isEmpty());
    EXPECT_TRUE(model.availableProjects().isEmpty());
    EXPECT_EQ(model.section(), ActivitySection::needsYou);

    // The id "a" appears twice, and the first entry's name is the one expected below.
    model.setProjectCatalog({FalveProject{"a", "Alpha", "/a", {}, {}}, FalveProject{"b", "Beta", "/b", {}, {}},
                             FalveProject{"a", "Alpha again", "/a2", {}, {}}});
    model.setResponse(report(kNow, 0,
                             {job("1", "running", "Working", {{"project_id", "b"}, {"project_name", "Report B"}}),
                              job("2", "running", "Working",
                                  {{"project_id", QJsonValue::Null}, {"project_name", "Old"}})}));
    // Catalog entries come first in their own order. Project b keeps "Beta" over the report's
    // "Report B", and the job without a project id adds its legacy key at the end.
    const QList<QPair<QString, QString>> expected{{"a", "Alpha"}, {"b", "Beta"}, {"legacy:Old", "Old"}};
    EXPECT_EQ(model.projectNames(), expected);
    QStringList sorted;
    for (const ActivityProject& p : model.availableProjects())
        sorted << p.name;
    EXPECT_EQ(sorted, QStringList({"Alpha", "Beta", "Old"}));
}

TEST(ActivitySurfaceSize, ThePanelsSizeWhereItFitsElseTheScreensHeightWithRoomForTheScrollBar)
{
    const QSize panel(440, 620);
    const QMargins frame(1, 24, 1, 1);
    struct Case {
        const char* name;
        QRect available;
        QMargins frame;
        QSize expected;
    };
    // The frame takes 2 points of width and 25 of height, so 620 + 25 = 645 is the lowest screen
    // that fits the panel. On 509 points the height is 509 - 25 = 484, and the width grows by 14
    // for the scroll bar to 454. The narrow screen caps the width at 400 - 2 = 398. On the
    // smallest, 98 x 75 would remain, and both sides are raised to 160.
    const Case cases[] = {
        {"1280 x 1024 screen", QRect(0, 0, 1280, 1024), frame, QSize(440, 620)},
        {"exactly room for it", QRect(0, 0, 1280, 645), frame, QSize(440, 620)},
        // 1280 x 800 pixels at a scale factor of 1.5, a 24-point panel on top.
        {"1280 x 800 at 1.5", QRect(0, 24, 853, 509), frame, QSize(454, 484)},
        {"no frame (the popover)", QRect(0, 0, 853, 533), QMargins(), QSize(454, 533)},
        {"a narrow screen", QRect(0, 0, 400, 500), frame, QSize(398, 475)},
        {"a scrap of a screen", QRect(0, 0, 100, 100), frame, QSize(160, 160)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(activityrules::fittedSurfaceSize(panel, c.available, c.frame, 14), c.expected) << c.name;
}
