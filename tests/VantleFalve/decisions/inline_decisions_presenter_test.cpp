// What the inline approvals list shows and does, without any widget: the
// content table, the outcomes of approve, send-back and cancellation, the
// texts with their plurals, and the repairs (a decided or changed request's
// note, a failed cancellation's notice).
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "VantleFalve/decisions/InlineDecisionsPresenter.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace vantle;
using Content = InlineDecisionsPresenter::Content;

namespace {

template <class T> using Completion = InlineDecisionsModel::Completion<T>;
using Cards = QList<ApprovalCard>;

// A fixed present, given to the fixture's clock and to the card ages, so how old a request is
// never depends on the day the tests run.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// Builds a request last updated daysOld days before kNow. The title comes from the id, so results
// read like "Approved: Request a". Passing std::nullopt as project gives a request without one,
// and reviewed = false gives one whose details must be reviewed before approval.
ApprovalCard card(const QString& id, std::optional<QString> project = QStringLiteral("p1"),
                  qint64 daysOld = 1, bool reviewed = true)
{
    ApprovalCard c;
    c.id = id;
    c.title = QStringLiteral("Request ") + id;
    c.lane = QStringLiteral("ops");
    c.projectId = std::move(project);
    // With the default of 1 day this is 2026-03-09T12:00:00.000Z. Tests that stamp a listed card
    // with kNow therefore give it a different updatedAt, which counts as a changed request.
    c.updatedAt = kNow.addDays(-daysOld).toString(Qt::ISODateWithMs);
    c.createdAt = c.updatedAt;
    ApprovalPresentation p;
    p.onApprove = {QStringLiteral("Ship it")};
    p.needsDetailReview = !reviewed;
    c.presentation = p;
    return c;
}

// Server operations answered at once from a script the test sets.
struct Server {
    // Read at the moment of each fetch, so a test that edits it decides what the next fetch
    // returns.
    Cards listed;
    std::optional<VantleAPIError> fetchError;
    // Stays set after use: every action fails with it until the test resets it.
    std::optional<VantleAPIError> actionError;
    // Entries are added before the answer is chosen, so failed actions are listed too. An empty
    // list means that nothing was sent at all.
    QStringList sent; // "approve:id", "reject:id:note", "dismiss:id,id"
    std::function<void()> onAction; // runs as an action reaches the server

    // The lambdas hold this, so the Server must stay in place and outlive the model that uses
    // them. Each one calls its completion before it returns, which is why the tests can check
    // results right after a call without an event loop.
    InlineDecisionsModel::Operations operations()
    {
        InlineDecisionsModel::Operations ops;
        ops.fetch = [this](Completion<Cards> done) {
            if (fetchError)
                done(std::unexpected(*fetchError));
            else
                done(listed);
        };
        // The unnamed arguments are ignored: this server never finds a conflict by itself, so a
        // test scripts one through actionError.
        ops.approve = [this](const QString& id, qint64, const QString&, Completion<void> done) {
            sent << QStringLiteral("approve:") + id;
            answer(std::move(done));
        };
        ops.reject = [this](const QString& id, const QString& note, qint64, const QString&, Completion<void> done) {
            sent << QStringLiteral("reject:") + id + QLatin1Char(':') + note;
            answer(std::move(done));
        };
        ops.dismiss = [this](const QList<DecisionNavigation::ApprovalRequest>& items, Completion<void> done) {
            QStringList ids;
            for (const auto& item : items)
                ids << item.id;
            // One entry for the whole batch, such as "dismiss:o1,o2", so a test can tell one call
            // with two ids from two calls.
            sent << QStringLiteral("dismiss:") + ids.join(QLatin1Char(','));
            answer(std::move(done));
        };
        return ops;
    }
    void answer(Completion<void> done)
    {
        // Must run before the error check and the completion: a test uses it to change the list
        // while the action is under way, and whatever fetches afterwards sees the new list.
        if (onAction)
            onAction();
        if (actionError)
            done(std::unexpected(*actionError));
        else
            done({});
    }
};

// The order of the members matters. The model takes operations that point into server and a
// pointer to clock, and the presenter refers to the model and counts into changedCalls, so each is
// built after what it uses and destroyed before it.
struct Fixture {
    Server server;
    ManualClock clock{kNow};
    InlineDecisionsModel model;
    int changedCalls = 0;
    InlineDecisionsPresenter presenter;

    // The model starts with the cards, so a test has a list to show without fetching first. A
    // project of std::nullopt means no project filter.
    explicit Fixture(Cards cards, std::optional<QString> project = QStringLiteral("p1"))
        : model(cards, server.operations(), &clock)
        , presenter(model, std::move(project), [this] { ++changedCalls; }, {{QStringLiteral("p1"), "Alpha"}},
                    &clock)
    {
        // The server starts out agreeing with the model, so a fetch finds no change until a test
        // edits this list.
        server.listed = cards;
    }
};

} // namespace

// Walks one fixture through the content states, each step adding state on top of the last, to show
// which one wins when several could apply.
TEST(InlineDecisionsPresenter, ContentFollowsTheModelFirstMatchFirst)
{
    Fixture f({card("a"), card("b", QStringLiteral("p2"))});
    EXPECT_EQ(f.presenter.content(), Content::List);
    EXPECT_EQ(f.presenter.title(), "What needs your decision");
    EXPECT_FALSE(f.presenter.showsBack());

    f.presenter.select(card("a"));
    EXPECT_EQ(f.presenter.content(), Content::Card);
    EXPECT_EQ(f.presenter.title(), "Approval request");
    EXPECT_TRUE(f.presenter.showsBack());
    f.model.decision().setNote("why");
    EXPECT_FALSE(f.presenter.backEnabled());
    f.presenter.closeCard(); // "Later" with a typed note changes nothing
    EXPECT_EQ(f.model.selectedTaskID(), "a");
    // The typed note is what blocks the way back, so it has to go before back() can leave the
    // card.
    f.model.decision().setNote({});
    f.presenter.back();

    // A request decided elsewhere, as a notification may still name it.
    f.model.select(QStringLiteral("gone"));
    EXPECT_EQ(f.presenter.content(), Content::NoLongerWaiting);

    f.presenter.back();
    f.model.setRequestChanged(true); // only matters with a selection
    EXPECT_EQ(f.presenter.content(), Content::List);
    // The changed flag set above is still on, yet the confirmation shows, and a result set while
    // the confirmation is open then takes its place.
    EXPECT_TRUE(f.model.beginDismiss({card("a")}));
    EXPECT_EQ(f.presenter.content(), Content::Confirmation);
    f.model.setResult(QStringLiteral("Cancelled 1 request"));
    EXPECT_EQ(f.presenter.content(), Content::Outcome);
}

// The known request belongs to p2 while the filter is p1. The project has nothing to show, so the
// error fills the body, but the model still holds a request, so the banner appears as well. With
// no requests known only the error body remains.
TEST(InlineDecisionsPresenter, RefreshFailureShowsErrorBodyForTheProjectAndBannerOverKnownRequests)
{
    Fixture f({card("b", QStringLiteral("p2"))});
    f.server.fetchError = VantleAPIError::serverUnreachable(QStringLiteral("down"));
    f.presenter.reload();
    EXPECT_EQ(f.presenter.content(), Content::Error);
    EXPECT_TRUE(f.presenter.errorBody().startsWith("Could not load approvals: "));
    EXPECT_EQ(f.presenter.refreshBanner(), InlineDecisionsPresenter::refreshBannerText);
    EXPECT_TRUE(f.presenter.refreshEnabled());

    Fixture empty({});
    empty.server.fetchError = VantleAPIError::serverUnreachable(QStringLiteral("down"));
    empty.presenter.reload();
    EXPECT_EQ(empty.presenter.content(), Content::Error);
    EXPECT_FALSE(empty.presenter.refreshBanner());
}

TEST(InlineDecisionsPresenter, ApproveAndSendBackOutcomes)
{
    struct Case {
        const char* name;
        // std::nullopt approves; a value sends the request back with that note.
        std::optional<QString> note;
        bool changedAtServer;
        bool failsAtServer;
        // The action fails and the request has left the list by the time it is fetched again.
        bool goneAfterFailure;
        std::optional<QString> result;
        bool requestChanged;
        bool actionError;
        int changedCalls;
        // Empty for the two changed cases: the change is noticed before the action, so neither
        // approve nor reject reaches the server.
        QStringList sent;
    };
    // The send-back row also covers trimming: "  redo it\n" goes out as "reject:a:redo it". The
    // last two rows differ only in what the list holds after the failure: still listed leaves the
    // card with its error, gone turns it into a changed request that keeps the error.
    const QList<Case> cases{
        {"approve", std::nullopt, false, false, false, "Approved: Request a", false, false, 1, {"approve:a"}},
        {"send back", QStringLiteral("  redo it\n"), false, false, false, "Sent back: Request a", false, false, 1,
         {"reject:a:redo it"}},
        {"changed approve", std::nullopt, true, false, false, std::nullopt, true, false, 0, {}},
        {"changed send back", QStringLiteral("x"), true, false, false, std::nullopt, true, false, 0, {}},
        {"failure, still listed", std::nullopt, false, true, false, std::nullopt, false, true, 0, {"approve:a"}},
        {"failure, then gone", QStringLiteral("x"), false, true, true, std::nullopt, true, true, 0, {"reject:a:x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({card("a"), card("b")});
        f.presenter.select(card("a"));
        if (c.note)
            f.model.decision().setNote(*c.note);
        // Moves the listed updatedAt from a day before kNow to kNow, while the selected card keeps
        // the old one.
        if (c.changedAtServer)
            f.server.listed[0].updatedAt = kNow.toString(Qt::ISODateWithMs);
        if (c.failsAtServer)
            f.server.actionError = VantleAPIError::http(500, QStringLiteral("boom"));
        // Runs inside the failing action, so the list goes from a, b to just b before the error is
        // delivered.
        if (c.goneAfterFailure)
            f.server.onAction = [&f] { f.server.listed.removeFirst(); };
        bool done = false;
        // The callback must run on every path, also when the request changed and nothing was sent.
        f.presenter.submit(c.note, [&] { done = true; });
        EXPECT_TRUE(done);
        EXPECT_EQ(f.server.sent, c.sent);
        EXPECT_EQ(f.model.result(), c.result);
        EXPECT_EQ(f.changedCalls, c.changedCalls);
        EXPECT_EQ(f.model.requestChanged(), c.requestChanged);
        EXPECT_EQ(f.model.decision().actionError().has_value(), c.actionError);
        if (c.requestChanged) {
            EXPECT_EQ(f.presenter.content(), Content::Changed);
            // The screen has no note field, so a note kept from before would
            // lock every way out: Back, Later and another request all work.
            EXPECT_FALSE(f.model.navigationBlocked());
            EXPECT_TRUE(f.presenter.backEnabled());
            EXPECT_FALSE(f.model.decision().sendingBack());
            f.model.select(QStringLiteral("b"));
            EXPECT_EQ(f.model.selectedTaskID(), "b");
        }
        EXPECT_FALSE(f.model.decision().isSubmitting());
        if (c.result) {
            // The decided request's note no longer blocks the way back.
            EXPECT_FALSE(f.model.navigationBlocked());
            f.presenter.backToApprovals();
            EXPECT_FALSE(f.model.selectedTaskID());
            EXPECT_EQ(f.presenter.content(), Content::List);
        }
    }
}

// The request is still listed unchanged after the failure, so the card stays open with the note
// and the error, and the changed callback is not run.
TEST(InlineDecisionsPresenter, FailedSendBackKeepsTheNoteAndShowsTheError)
{
    Fixture f({card("a"), card("b")});
    f.presenter.select(card("a"));
    f.server.actionError = VantleAPIError::http(404, QStringLiteral("Update VANTLE"));
    f.model.decision().setNote(QStringLiteral("x"));
    f.presenter.submit(QStringLiteral("x"));
    EXPECT_EQ(f.model.decision().actionError(), f.server.actionError->errorDescription());
    EXPECT_EQ(f.presenter.content(), Content::Card);
    EXPECT_EQ(f.model.decision().note(), "x"); // kept for another try
    EXPECT_EQ(f.changedCalls, 0);
}

TEST(InlineDecisionsPresenter, ApproveIsRefusedUntilDetailsAreReviewedAndWhileBusy)
{
    Fixture f({card("a", QStringLiteral("p1"), 1, false)});
    f.presenter.select(card("a", QStringLiteral("p1"), 1, false));
    f.presenter.submit(std::nullopt);
    EXPECT_TRUE(f.server.sent.isEmpty());
    f.model.decision().setDetailsReviewed(true);
    // Set by hand because the scripted server answers at once, which leaves no moment when a
    // submission is really pending.
    f.model.decision().setSubmitting(true);
    f.presenter.submit(std::nullopt);
    EXPECT_TRUE(f.server.sent.isEmpty());
    f.model.decision().setSubmitting(false);
    f.presenter.submit(std::nullopt);
    // Exactly one entry after three submits: the two refused ones were dropped, not queued.
    EXPECT_EQ(f.server.sent, QStringList{"approve:a"});
}

TEST(InlineDecisionsPresenter, TextsAndPlurals)
{
    EXPECT_EQ(InlineDecisionsPresenter::cancelHeadline(1), "Cancel 1 request?");
    EXPECT_EQ(InlineDecisionsPresenter::cancelHeadline(2), "Cancel 2 requests?");
    EXPECT_EQ(InlineDecisionsPresenter::cancelledText(1), "Cancelled 1 request");
    EXPECT_EQ(InlineDecisionsPresenter::cancelledText(2), "Cancelled 2 requests");
    // 200 is worded "first 200" and 3 is not, so this text depends on the count in more than its
    // plural.
    EXPECT_EQ(InlineDecisionsPresenter::clearingTitle(200), "Review clearing first 200 earlier requests");
    EXPECT_EQ(InlineDecisionsPresenter::clearingTitle(3), "Review clearing 3 earlier requests");
    EXPECT_EQ(InlineDecisionsPresenter::earlierTitle(12), "Earlier requests (12)");

    // The fixture names only p1. A request without a project reads "General", and an id without a
    // known name, such as zz, falls back to "Project" rather than showing the raw id.
    Fixture f({});
    EXPECT_EQ(f.presenter.projectLabel(card("a", std::nullopt)), "General");
    EXPECT_EQ(f.presenter.projectLabel(card("a", QStringLiteral("p1"))), "Alpha");
    EXPECT_EQ(f.presenter.projectLabel(card("a", QStringLiteral("zz"))), "Project");
}

TEST(InlineDecisionsPresenter, ClearingIsOfferedOnlyWithAProjectFilter)
{
    Cards cards;
    // Ages of 10, 11 and 12 days make all three count as earlier requests; the default age of one
    // day is used for current ones.
    for (int i = 0; i < 3; ++i)
        cards << card(QStringLiteral("old%1").arg(i), QStringLiteral("p1"), 10 + i);
    Fixture f(cards);
    EXPECT_EQ(f.presenter.clearingTitle(), "Review clearing 3 earlier requests");
    Fixture all(cards, std::nullopt);
    EXPECT_FALSE(all.presenter.clearingTitle());
}

TEST(InlineDecisionsPresenter, CancellationOutcomesAndTheFailureNoticeGoesWithKeepRequests)
{
    Cards cards{card("o1", QStringLiteral("p1"), 10), card("o2", QStringLiteral("p1"), 11)};
    {
        Fixture f(cards);
        f.presenter.beginClearing();
        ASSERT_EQ(f.model.dismissItems().size(), 2);
        f.presenter.confirmDismiss();
        EXPECT_EQ(f.model.result(), "Cancelled 2 requests");
        EXPECT_EQ(f.server.sent, QStringList{"dismiss:o1,o2"});
        // Once for the batch, not once per cancelled request.
        EXPECT_EQ(f.changedCalls, 1);
    }
    {
        Fixture f(cards);
        f.server.actionError = VantleAPIError::http(500, QStringLiteral("nope"));
        f.presenter.beginDismissOne(cards[0]);
        f.presenter.confirmDismiss();
        EXPECT_FALSE(f.model.result());
        // A failed cancellation stays on the confirmation with its notice, and only keepRequests()
        // clears both.
        EXPECT_EQ(f.presenter.content(), Content::Confirmation);
        EXPECT_EQ(f.model.dismissalNotice(), VantleAPIError::http(500, "nope").errorDescription());
        EXPECT_EQ(f.changedCalls, 0);
        f.presenter.keepRequests();
        EXPECT_FALSE(f.model.dismissalNotice());
        EXPECT_EQ(f.presenter.content(), Content::List);
    }
    {
        Fixture f(cards);
        f.presenter.beginDismissOne(cards[0]);
        // cards[0] and the model still hold the old attempts, so the confirmation has to compare
        // with a fresh list before it sends; nothing reaches the server.
        f.server.listed[0].attempts = 4; // changed at the server
        f.presenter.confirmDismiss();
        EXPECT_EQ(f.model.dismissalNotice(), InlineDecisionsModel::changedNotice);
        EXPECT_FALSE(f.model.result());
        EXPECT_TRUE(f.server.sent.isEmpty());
    }
}

// A reload that brings the same request back must not rebuild the decision and lose what was
// typed. The second fixture opens an id that is not listed.
TEST(InlineDecisionsPresenter, ReloadKeepsATypedNoteAndOpensAListedSelection)
{
    Fixture f({card("a"), card("b")});
    f.presenter.appear(QStringLiteral("a"));
    ASSERT_EQ(f.presenter.content(), Content::Card);
    f.model.decision().setNote(QStringLiteral("half typed"));
    f.presenter.reload();
    EXPECT_EQ(f.model.decision().note(), "half typed");

    Fixture g({card("a")});
    g.presenter.appear(QStringLiteral("gone"));
    EXPECT_EQ(g.presenter.content(), Content::NoLongerWaiting);
}

TEST(InlineDecisionsPresenter, ANoteThatCouldNotGoIsKeptForTheUpdatedRequest)
{
    // The three ways a note can fail to go: noticed before sending, refused with a conflict, or
    // the server becoming unreachable during the send. All must end on the same screen with the
    // note kept.
    enum class Road { ChangedBeforeSending, Conflict, ServerGoneMidSend };
    const QList<std::pair<const char*, Road>> roads{{"changed before sending", Road::ChangedBeforeSending},
                                                    {"409 from the server", Road::Conflict},
                                                    {"server gone mid-send", Road::ServerGoneMidSend}};
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        Fixture f({card("a"), card("b")});
        f.presenter.select(card("a"));
        f.model.decision().setSendingBack(true);
        const QString note = QStringLiteral("Use the March figures, not February's");
        f.model.decision().setNote(note);
        // Alters both attempts and updatedAt of the listed a. Run before submit it is caught
        // before sending; run through onAction it comes too late for that, so the failure path has
        // to find it.
        const auto change = [&f] {
            f.server.listed[0].attempts = 1;
            f.server.listed[0].updatedAt = kNow.toString(Qt::ISODateWithMs);
        };
        if (road == Road::ChangedBeforeSending) {
            change();
        } else {
            f.server.actionError = road == Road::Conflict
                ? VantleAPIError::http(409, QStringLiteral("Request changed"))
                : VantleAPIError::serverUnreachable(QStringLiteral("Connection closed"));
            f.server.onAction = change; // the server answers again with the changed request
        }
        f.presenter.submit(note);
        ASSERT_EQ(f.presenter.content(), Content::Changed);
        EXPECT_EQ(f.model.result(), std::nullopt);
        // Shown on the changed-request screen, not thrown away.
        EXPECT_EQ(f.presenter.unsentNote(), note);
        EXPECT_FALSE(f.model.navigationBlocked()) << "the screen has no note field: the ways out stay open";

        // "Review updated request": the note is back, ready to send again.
        const auto updated = f.presenter.listedSelectedCard();
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->attempts, 1);
        // Selecting the updated card moves the note from unsentNote() back into the decision, with
        // sending back switched on again.
        f.presenter.select(*updated);
        EXPECT_EQ(f.presenter.content(), Content::Card);
        EXPECT_EQ(f.model.decision().note(), note);
        EXPECT_TRUE(f.model.decision().sendingBack());
        EXPECT_TRUE(f.presenter.unsentNote().isEmpty());
        // The script must be cleared, or the second try would fail like the first.
        f.server.actionError.reset();
        f.server.onAction = {};
        f.presenter.submit(f.model.decision().note());
        // The last entry is checked because two of the roads already recorded a first attempt,
        // while the road changed before sending has only this one.
        EXPECT_EQ(f.server.sent.last(), QStringLiteral("reject:a:") + note);
        EXPECT_EQ(f.model.result(), "Sent back: Request a");
    }
}
