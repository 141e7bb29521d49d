// The inline decisions model over fake server operations whose completions
// the test answers, in the order it chooses.
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "platform/Clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vantle;

namespace {

template <class T> using Completion = InlineDecisionsModel::Completion<T>;
using Cards = QList<ApprovalCard>;

const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// A stamp that many milliseconds before kNow; a negative value lies in the future. The format
// keeps milliseconds, as a case below depends on a tenth of a second. ago(1000) gives
// 11:59:59.000.
QString ago(qint64 ms)
{
    return kNow.addMSecs(-ms).toString(Qt::ISODateWithMs);
}

// The detail is filled in because a request without one is refused before anything is fetched; the
// test for that case removes it.
ApprovalCard card(const QString& id, std::optional<QString> updatedAt, std::optional<QString> project = {},
                  qint64 attempts = 0, std::optional<QString> createdAt = {})
{
    ApprovalCard c;
    c.id = id;
    c.title = QStringLiteral("Request ") + id;
    c.lane = QStringLiteral("ops");
    c.detail = QStringLiteral("Ship it");
    c.projectId = std::move(project);
    c.updatedAt = std::move(updatedAt);
    c.createdAt = std::move(createdAt);
    c.attempts = attempts;
    return c;
}

// Reduces a list to its ids, keeping order and duplicates, so that one comparison checks both
// content and sorting.
QStringList ids(const Cards& cards)
{
    QStringList out;
    for (const ApprovalCard& c : cards)
        out << c.id;
    return out;
}

// The four operations; every call waits until the test answers it.
struct FakeServer {
    // Pending completions in call order; an index in a test is the number of the fetch since the
    // server was last reset or this list cleared.
    QList<Completion<Cards>> fetches;
    // One record for the three kinds of action. Fields that an action does not use stay empty: a
    // dismissal fills items and leaves id and note alone.
    struct Sent {
        QString what; // "approve", "reject", "dismiss"
        QString id;
        QString note;
        qint64 attempt = 0;
        QString updatedAt;
        QList<DecisionNavigation::ApprovalRequest> items;
        Completion<void> done;
    };
    QList<Sent> sent;

    // The lambdas keep this object's address. Tests may therefore assign a new FakeServer over the
    // old one, which clears the lists in place, but must not destroy it while a model can still
    // call it.
    InlineDecisionsModel::Operations operations()
    {
        InlineDecisionsModel::Operations ops;
        ops.fetch = [this](Completion<Cards> done) { fetches << std::move(done); };
        ops.approve = [this](const QString& id, qint64 attempt, const QString& at, Completion<void> done) {
            sent << Sent{"approve", id, {}, attempt, at, {}, std::move(done)};
        };
        ops.reject = [this](const QString& id, const QString& note, qint64 attempt, const QString& at,
                            Completion<void> done) { sent << Sent{"reject", id, note, attempt, at, {}, std::move(done)}; };
        ops.dismiss = [this](const QList<DecisionNavigation::ApprovalRequest>& items, Completion<void> done) {
            sent << Sent{"dismiss", {}, {}, 0, {}, items, std::move(done)};
        };
        return ops;
    }

    // The completion is moved out of its slot before it is called, because it may start another
    // fetch and so grow the very list it was stored in.
    void answerFetch(int index, const Cards& cards) { std::exchange(fetches[index], {})(cards); }
    void failFetch(int index, const QString& message)
    {
        std::exchange(fetches[index], {})(std::unexpected(VantleAPIError::serverUnreachable(message)));
    }
    // The empty braces are a successful Result<void>; failures go through failSent().
    void answerSent(int index) { std::exchange(sent[index].done, {})({}); }
    void failSent(int index, VantleAPIError error) { std::exchange(sent[index].done, {})(std::unexpected(error)); }
};

// Catches the final answer of submit() or confirmDismiss(). True means the action was carried out,
// false that it was not, and an error that a step failed. As value starts out false, called is
// what tells an answer of false from no answer yet.
struct Outcome {
    bool called = false;
    InlineDecisionsModel::Result<bool> value = false;
    Completion<bool> sink()
    {
        return [this](InlineDecisionsModel::Result<bool> v) {
            called = true;
            value = std::move(v);
        };
    }
};

class InlineDecisionsTest : public ::testing::Test {
protected:
    ManualClock clock{kNow};
    FakeServer server;
    // The clock and the server belong to the fixture, so they outlive the models, which tests hold
    // as locals.
    std::unique_ptr<InlineDecisionsModel> make(const Cards& initial = {})
    {
        return std::make_unique<InlineDecisionsModel>(initial, server.operations(), &clock);
    }
};

} // namespace

// A card is current when its update time is at most now and less than seven days back. Everything
// else is earlier: older, future, unreadable or missing times.
TEST_F(InlineDecisionsTest, SplitsCurrentAndEarlierByUpdateTimeNewestFirst)
{
    // Seven days in milliseconds, 604,800,000. A card of exactly that age is earlier; at
    // 604,799,900 it is still current.
    const qint64 week = 604800LL * 1000;
    auto model = make({
        card("week", ago(week)),             // exactly 7 days: earlier
        card("weekless", ago(week - 100)),   // a tenth of a second later: current
        card("now", ago(0)),                 // current
        card("future", ago(-1000)),          // a second ahead: earlier
        card("words", QStringLiteral("yesterday")),
        card("none", std::nullopt),
        card("hour", ago(3600 * 1000)),
        card("hour2", ago(3600 * 1000)),     // same time: server order kept
        card("frac", QStringLiteral("2026-03-01T09:30:15.250Z")),
        card("plain", QStringLiteral("2026-03-01T09:30:15Z")),
    });
    EXPECT_EQ(ids(model->currentCards(std::nullopt, kNow)),
              (QStringList{"now", "hour", "hour2", "weekless"}));
    // Both stamp forms parse; undated cards come last in server order.
    EXPECT_EQ(ids(model->historyCards(std::nullopt, kNow)),
              (QStringList{"future", "week", "frac", "plain", "words", "none"}));
    // The clock's time is the default.
    EXPECT_EQ(model->currentCards(std::nullopt), model->currentCards(std::nullopt, kNow));
}

// A project matches only cards that carry that very id, while no project means no filter. cards()
// keeps both copies of a duplicate, hence five.
TEST_F(InlineDecisionsTest, ProjectFilterAndLaterDuplicatesOverride)
{
    auto model = make({card("a", ago(0), QStringLiteral("p1")), card("b", ago(0)),
                       card("c", ago(0), QStringLiteral("p2")), card("dup", ago(0)), card("dup", std::nullopt)});
    EXPECT_EQ(ids(model->cards(QStringLiteral("p1"))), QStringList{"a"});
    EXPECT_EQ(ids(model->cards(std::nullopt)).size(), 5);
    EXPECT_TRUE(model->currentCards(QStringLiteral("p3"), kNow).isEmpty());
    EXPECT_TRUE(model->historyCards(QStringLiteral("p1"), kNow).isEmpty());
    // The later "dup" has no date, so both copies count as undated.
    EXPECT_EQ(ids(model->historyCards(std::nullopt, kNow)), (QStringList{"dup", "dup"}));
}

// A note that is not blank blocks moving to another request, so that typed text is not lost. A
// permitted move loads the new card and clears the note, the result and the changed flag together.
TEST_F(InlineDecisionsTest, SelectionLoadsTheRequestAndRespectsTheBlock)
{
    auto model = make({card("a", ago(0)), card("b", ago(0))});
    model->select(QStringLiteral("a"));
    ASSERT_NE(model->decision().shownCard(), nullptr);
    EXPECT_EQ(model->decision().shownCard()->id, "a");

    model->setResult(QStringLiteral("Approved."));
    model->decision().setNote(QStringLiteral("needs a fix"));
    EXPECT_TRUE(model->navigationBlocked());
    model->select(QStringLiteral("b")); // blocked: nothing at all changes
    EXPECT_EQ(model->selectedTaskID(), QStringLiteral("a"));
    EXPECT_EQ(model->result(), QStringLiteral("Approved."));
    model->select(QStringLiteral("a")); // the same request keeps its note
    EXPECT_EQ(model->decision().note(), "needs a fix");

    // Spaces alone are not a note worth keeping, so they do not block.
    model->decision().setNote(QStringLiteral("  "));
    EXPECT_FALSE(model->navigationBlocked());
    model->setRequestChanged(true);
    model->select(QStringLiteral("b"));
    EXPECT_EQ(model->decision().shownCard()->id, "b");
    EXPECT_TRUE(model->decision().note().isEmpty());
    EXPECT_FALSE(model->result());
    EXPECT_FALSE(model->requestChanged());

    // An unknown id is selected, and the card shown stays.
    model->select(QStringLiteral("gone"));
    EXPECT_EQ(model->selectedTaskID(), QStringLiteral("gone"));
    EXPECT_EQ(model->decision().shownCard()->id, "b");
}

// A failed refresh sets the error and leaves the list alone. The loading state is meant for an
// empty screen: it is set only when there are no cards and nothing is selected.
TEST_F(InlineDecisionsTest, RefreshKeepsTheLastGoodListOnFailure)
{
    auto model = make();
    model->refresh();
    EXPECT_TRUE(model->loading()); // nothing to show yet
    server.answerFetch(0, {card("a", ago(0))});
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(ids(model->cards()), QStringList{"a"});

    model->refresh();
    EXPECT_FALSE(model->loading()); // there is a list on screen
    server.failFetch(1, QStringLiteral("refused"));
    EXPECT_EQ(model->error(), QStringLiteral("Can't reach the VANTLE server. refused"));
    EXPECT_EQ(ids(model->cards()), QStringList{"a"});

    model->refresh();
    EXPECT_FALSE(model->error()); // cleared when a refresh starts
    // An empty answer is a success, unlike a failure, and does replace the list.
    server.answerFetch(2, {});
    EXPECT_TRUE(model->cards().isEmpty());

    // A selected request does not set loading even with an empty list.
    model->select(QStringLiteral("x"));
    model->refresh();
    EXPECT_FALSE(model->loading());
}

// Answers can arrive out of order. Once the newer refresh has been applied, the older one has no
// effect, whether it brings a list or an error.
TEST_F(InlineDecisionsTest, AnOlderRefreshIsDroppedWhenItEndsLast)
{
    auto model = make();
    model->refresh();
    model->refresh();
    server.answerFetch(1, {card("new", ago(0))});
    server.answerFetch(0, {card("old", ago(0))});
    EXPECT_EQ(ids(model->cards()), QStringList{"new"});
    // Starts the numbering again, so the next two refreshes are 0 and 1.
    server.fetches.clear();

    // Nor does the older one's failure show beside the newer list.
    model->refresh();
    model->refresh();
    server.answerFetch(1, {card("newer", ago(0))});
    server.failFetch(0, QStringLiteral("late"));
    EXPECT_FALSE(model->error());
    EXPECT_EQ(ids(model->cards()), QStringList{"newer"});
}

TEST_F(InlineDecisionsTest, ARefreshStartedBeforeAnApprovalCannotBringItBack)
{
    const ApprovalCard a = card("a", ago(0));
    auto model = make({a, card("b", ago(0))});
    model->refresh(); // fetch 0: started before the approval
    Outcome outcome;
    // submit() fetches the list itself before sending anything, so this is the second pending
    // fetch, with the earlier one still open.
    model->submit(a, std::nullopt, outcome.sink()); // fetch 1
    server.answerFetch(1, {a, card("b", ago(0))});
    ASSERT_EQ(server.sent.size(), 1);
    server.answerSent(0);
    ASSERT_TRUE(outcome.called && outcome.value && *outcome.value);
    // The approved card is taken out of the list at once, without waiting for another fetch. That
    // is why the stale list, which still contains it, has to be ignored afterwards.
    EXPECT_EQ(ids(model->cards()), QStringList{"b"});

    server.answerFetch(0, {a, card("b", ago(0))}); // the stale list
    EXPECT_EQ(ids(model->cards()), QStringList{"b"});
    model->refresh(); // a refresh started afterwards applies
    server.answerFetch(2, {card("c", ago(0))});
    EXPECT_EQ(ids(model->cards()), QStringList{"c"});
}

// What is sent names the request, the attempt and the update time. No note means approve, a note
// means reject, and its outer white space is trimmed.
TEST_F(InlineDecisionsTest, ApproveAndSendBackSendTheExpectedTriple)
{
    const ApprovalCard a = card("a", QStringLiteral("2026-03-10T11:00:00Z"), {}, 2);
    auto model = make({a, card("b", ago(0)), card("a", ago(0))});
    QSignalSpy submitting(model.get(), &InlineDecisionsModel::isSubmittingChanged);

    Outcome approved;
    model->submit(a, std::nullopt, approved.sink());
    EXPECT_TRUE(model->isSubmitting());
    EXPECT_TRUE(model->navigationBlocked());
    Outcome second; // single flight
    // While one submission is running, another is answered at once with false; it fetches nothing
    // and does not disturb the first.
    model->submit(a, std::nullopt, second.sink());
    ASSERT_TRUE(second.called && second.value);
    EXPECT_FALSE(*second.value);
    EXPECT_EQ(server.fetches.size(), 1);

    server.answerFetch(0, {a, card("b", ago(0)), card("a", ago(0))});
    ASSERT_EQ(server.sent.size(), 1);
    EXPECT_EQ(server.sent[0].what, "approve");
    EXPECT_EQ(server.sent[0].id, "a");
    // The attempt being decided is one more than those already made: attempts is 2, so 3 is sent.
    EXPECT_EQ(server.sent[0].attempt, 3);
    EXPECT_EQ(server.sent[0].updatedAt, "2026-03-10T11:00:00Z");
    server.answerSent(0);
    EXPECT_TRUE(*approved.value);
    EXPECT_EQ(ids(model->cards()), QStringList{"b"}); // every card with that id goes
    EXPECT_FALSE(model->isSubmitting());
    // Once to true and once to false. The refused second submission must not add a change of its
    // own.
    EXPECT_EQ(submitting.count(), 2);

    const ApprovalCard b = card("b", QStringLiteral("2026-03-10T11:00:00Z"));
    Outcome sentBack;
    model->submit(b, QStringLiteral("  \n fix the intro \n"), sentBack.sink());
    server.answerFetch(1, {b});
    ASSERT_EQ(server.sent.size(), 2);
    EXPECT_EQ(server.sent[1].what, "reject");
    EXPECT_EQ(server.sent[1].note, "fix the intro");
    server.answerSent(1);
    EXPECT_TRUE(*sentBack.value);
}

// Between showing a card and deciding on it the server may have moved on. submit() compares the
// fetched card with the one decided; if it is gone, or differs in attempts or update time, the
// answer is false and nothing is sent.
TEST_F(InlineDecisionsTest, AChangedOrVanishedRequestSendsNothing)
{
    const ApprovalCard a = card("a", QStringLiteral("2026-03-10T11:00:00Z"), {}, 1);
    ApprovalCard moreAttempts = a;
    moreAttempts.attempts = 2;
    ApprovalCard newerStamp = a;
    newerStamp.updatedAt = QStringLiteral("2026-03-10T11:00:01Z");
    ApprovalCard noStamp = a;
    noStamp.updatedAt.reset();
    ApprovalCard unstamped = a;
    // An empty string is a different value from no update time at all, and both must count as a
    // mismatch.
    unstamped.updatedAt = QString("");
    const struct {
        const char* name;
        ApprovalCard decided;
        Cards fetched;
        std::optional<QString> note;
    } cases[] = {
        {"vanished", a, {card("z", ago(0))}, std::nullopt},
        {"one more attempt", a, {moreAttempts}, std::nullopt},
        {"newer update time", a, {newerStamp}, std::nullopt},
        {"fetched without update time", a, {noStamp}, std::nullopt},
        {"fetched with an empty update time", a, {unstamped}, QStringLiteral("x")},
        {"blank note", a, {a}, QStringLiteral(" \n\t ")},
    };
    for (const auto& c : cases) {
        FakeServer fresh;
        // Assigned in place, so fetch numbers start at 0 for each row. The previous row's model is
        // already gone by then.
        server = std::move(fresh);
        auto model = make({a});
        Outcome outcome;
        model->submit(c.decided, c.note, outcome.sink());
        ASSERT_EQ(server.fetches.size(), 1) << c.name;
        server.answerFetch(0, c.fetched);
        ASSERT_TRUE(outcome.called && outcome.value) << c.name;
        EXPECT_FALSE(*outcome.value) << c.name;
        EXPECT_TRUE(server.sent.isEmpty()) << c.name;
        EXPECT_FALSE(model->isSubmitting()) << c.name;
        // Although nothing was sent, the list just fetched replaces the one on screen, so the user
        // sees what changed.
        EXPECT_EQ(ids(model->cards()), ids(c.fetched)) << c.name; // the fresh list is shown
    }
}

// Three places to fail: before the fetch, during it and while sending. Each must report an error
// rather than false, and must leave the model ready for another submission.
TEST_F(InlineDecisionsTest, SubmitFailures)
{
    ApprovalCard bare = card("a", ago(0));
    bare.detail.reset(); // nothing to approve
    auto model = make({bare});
    Outcome early;
    model->submit(bare, std::nullopt, early.sink());
    ASSERT_TRUE(early.called && !early.value);
    EXPECT_EQ(early.value.error().errorDescription(),
              "Unexpected response from server: Request needs details before approval");
    // The missing detail is noticed in the card passed in, before the server is asked at all.
    EXPECT_TRUE(server.fetches.isEmpty());
    EXPECT_FALSE(model->isSubmitting());

    const ApprovalCard a = card("a", QStringLiteral("2026-03-10T11:00:00Z"));
    Outcome fetchFailed;
    model->submit(a, std::nullopt, fetchFailed.sink());
    server.failFetch(0, QStringLiteral("down"));
    ASSERT_TRUE(fetchFailed.called && !fetchFailed.value);
    EXPECT_FALSE(model->isSubmitting());

    Outcome sendFailed;
    model->submit(a, QStringLiteral("why"), sendFailed.sink());
    server.answerFetch(1, {a});
    server.failSent(0, VantleAPIError::http(404, QStringLiteral("Update VANTLE before sending changes back. Nothing was sent.")));
    ASSERT_TRUE(sendFailed.called && !sendFailed.value);
    EXPECT_EQ(sendFailed.value.error().status(), 404);
    EXPECT_FALSE(model->isSubmitting());
    EXPECT_EQ(ids(model->cards()), QStringList{"a"}); // the fetched list stays
}

// A card can be cleared when it belongs to the given project, counts as earlier and was also
// created long enough ago. "young" fails on the last point, created 36 hours before kNow.
TEST_F(InlineDecisionsTest, ClearableEarlierNeedsAProject)
{
    const QString old = QStringLiteral("2026-02-01T00:00:00Z");
    auto model = make({card("o1", ago(0), QStringLiteral("p"), 0, old),        // current: not clearable
                       card("o2", QStringLiteral("2026-02-20T00:00:00Z"), QStringLiteral("p"), 0, old),
                       card("o3", QStringLiteral("2026-02-25T00:00:00Z"), QStringLiteral("p"), 0, old),
                       card("young", QStringLiteral("2026-02-25T00:00:00Z"), QStringLiteral("p"), 0,
                            QStringLiteral("2026-03-09T00:00:00Z")),
                       card("other", QStringLiteral("2026-02-25T00:00:00Z"), QStringLiteral("q"), 0, old)});
    EXPECT_TRUE(model->clearableEarlier(std::nullopt, kNow).isEmpty());
    // Newest update first: "o3" from the 25th comes before "o2" from the 20th, whatever their
    // order in the list.
    EXPECT_EQ(ids(model->clearableEarlier(QStringLiteral("p"), kNow)), (QStringList{"o3", "o2"}));
}

// A dismissal takes 1 to 200 cards, each with an update time, and is refused as a whole otherwise:
// one unstamped card is enough. A refusal leaves no items behind.
TEST_F(InlineDecisionsTest, BeginDismissLimits)
{
    // The stamp "s" is no date. What counts here is that a stamp is present, not that it can be
    // read.
    const auto many = [](int n) {
        Cards cards;
        for (int i = 0; i < n; ++i)
            cards << card(QString::number(i), QStringLiteral("s"));
        return cards;
    };
    auto model = make();
    EXPECT_FALSE(model->beginDismiss({}));
    EXPECT_FALSE(model->beginDismiss(many(201)));
    EXPECT_FALSE(model->beginDismiss({card("a", QStringLiteral("s")), card("b", std::nullopt)}));
    EXPECT_TRUE(model->dismissItems().isEmpty());

    model->setDismissalNotice(QStringLiteral("old notice"));
    EXPECT_TRUE(model->beginDismiss(many(200)));
    EXPECT_EQ(model->dismissItems().size(), 200);
    // Starting a new list removes the notice left by an earlier one.
    EXPECT_FALSE(model->dismissalNotice());
    EXPECT_TRUE(model->navigationBlocked());
    EXPECT_FALSE(model->beginDismiss(many(1))); // one list at a time
    model->cancelDismiss();
    EXPECT_FALSE(model->navigationBlocked());

    // A note being typed blocks a dismissal just as it blocks moving to another request.
    model->decision().setNote(QStringLiteral("typing"));
    EXPECT_FALSE(model->beginDismiss(many(1)));
}

// Confirming fetches the list again and sends the selection only if each card in it is still there
// unchanged. A mismatch drops the selection with a notice; a failure keeps it, so the user can
// simply confirm again.
TEST_F(InlineDecisionsTest, ConfirmDismiss)
{
    const ApprovalCard a = card("a", QStringLiteral("s1"), {}, 1);
    const ApprovalCard b = card("b", QStringLiteral("s2"));
    const ApprovalCard c = card("c", QStringLiteral("s3"));
    const ApprovalCard keep = card("k", QStringLiteral("s4"));

    // One of three has gone: the list is invalidated, nothing is sent.
    auto model = make({a, b, c, keep});
    ASSERT_TRUE(model->beginDismiss({a, b, c}));
    Outcome changed;
    model->confirmDismiss(changed.sink());
    // "b" is missing. The other two are not dismissed on their own, because the user confirmed the
    // three together.
    server.answerFetch(0, {a, c, keep});
    ASSERT_TRUE(changed.called && changed.value);
    EXPECT_FALSE(*changed.value);
    EXPECT_EQ(model->dismissalNotice(), InlineDecisionsModel::changedNotice);
    EXPECT_TRUE(model->dismissItems().isEmpty());
    EXPECT_TRUE(server.sent.isEmpty());

    // Two unchanged items: both go, the others keep their order.
    server = FakeServer{};
    model = make({c, a, keep, b});
    ASSERT_TRUE(model->beginDismiss({a, b}));
    Outcome done;
    model->confirmDismiss(done.sink());
    server.answerFetch(0, {c, a, keep, b});
    ASSERT_EQ(server.sent.size(), 1);
    // The items follow the order given to beginDismiss(), not that of the list, where "b" and "a"
    // lie apart. Attempts are one more than made so far: 1 gives 2 for "a", 0 gives 1 for "b".
    EXPECT_EQ(server.sent[0].items, (QList<DecisionNavigation::ApprovalRequest>{{"a", 2, "s1"}, {"b", 1, "s2"}}));
    server.answerSent(0);
    EXPECT_TRUE(*done.value);
    EXPECT_EQ(ids(model->cards()), (QStringList{"c", "k"}));
    EXPECT_TRUE(model->dismissItems().isEmpty());
    EXPECT_FALSE(model->isSubmitting());

    // Failures keep the confirmation on screen.
    ASSERT_TRUE(model->beginDismiss({c}));
    Outcome failed;
    model->confirmDismiss(failed.sink());
    server.failFetch(1, QStringLiteral("down"));
    ASSERT_TRUE(failed.called && !failed.value);
    EXPECT_EQ(model->dismissItems().size(), 1);
    Outcome rejected;
    // Confirmed a second time without calling beginDismiss() again, which works because the failed
    // fetch left the selection in place.
    model->confirmDismiss(rejected.sink());
    server.answerFetch(2, {c, keep});
    server.failSent(1, VantleAPIError::decoding(QStringLiteral("Dismissal response did not match the selected requests")));
    ASSERT_TRUE(rejected.called && !rejected.value);
    EXPECT_EQ(model->dismissItems().size(), 1);
    EXPECT_FALSE(model->isSubmitting());

    // Nothing to confirm.
    model->cancelDismiss();
    Outcome nothing;
    model->confirmDismiss(nothing.sink());
    ASSERT_TRUE(nothing.called && nothing.value);
    EXPECT_FALSE(*nothing.value);
}
