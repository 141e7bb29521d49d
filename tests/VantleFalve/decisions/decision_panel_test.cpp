// The decision panel on the offscreen platform: forwarding to the inline
// target, the load table, approve and send-back with their refusals, the
// withdrawal of the notification and the reload a second later, the latest
// of two loads winning, the request loaded again after a failed action, and
// hiding instead of closing.
#include "VantleFalve/decisions/DecisionPanelController.h"
#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "platform/Clock.h"
#include "platform/Notifications.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;
using namespace std::chrono_literals;

namespace {

// Called with the value itself on success or with a std::unexpected error on failure; a
// Completion<void> is called with {} when the action succeeded.
template <class T> using Completion = InlineDecisionsModel::Completion<T>;
using Cards = QList<ApprovalCard>;

// The default stamp is the same each time, so a list fetched again holds the request unchanged
// unless a test passes another updatedAt. Passing std::nullopt gives a card for which neither
// action may be sent.
ApprovalCard card(const QString& id, bool needsReview = false, std::optional<QString> updatedAt = "2026-03-10T11:00:00Z")
{
    ApprovalCard c;
    c.id = id;
    c.title = QStringLiteral("Request ") + id;
    c.lane = QStringLiteral("ops");
    c.updatedAt = std::move(updatedAt);
    // The panel sends attempts plus one, so the expected records below read 3.
    c.attempts = 2;
    // One visible on-approve line is enough to make the card approvable; needsReview locks Approve
    // until the details have been opened.
    c.presentation = ApprovalPresentation{{}, {QStringLiteral("Ship")}, {}, needsReview, {}};
    return c;
}

// Records what the panel withdraws.
class RecordingCenter final : public NotificationCenter {
public:
    QStringList removed;
    void setCategories(const QHash<QString, QList<NotificationAction>>&) override {}
    void authorization(std::function<void(Authorization)> done) override { done(Authorization::Authorized); }
    void add(const NotificationRequest&, std::function<void(std::optional<QString>)> done) override { done({}); }
    QStringList deliveredIdentifiers() const override { return {}; }
    void removeDelivered(const QStringList& ids) override { removed += ids; }
};

// Puts the test in charge of time and of answers: the operations only store their completions, and
// a test runs them when and in the order it wants. The controller uses the clock through a
// pointer, so the clock is declared before it and outlives it, members being destroyed in reverse
// order.
struct Fixture {
    // Entries are emptied but not removed, so an index is the order in which the loads started and
    // the size is how many there were.
    QList<Completion<Cards>> fetches;
    QStringList sent;
    QList<Completion<void>> actions;
    QList<QUrl> opened;
    ManualClock clock;
    RecordingCenter center;
    std::unique_ptr<DecisionPanelController> controller;

    Fixture()
    {
        // The current center is shared by the whole process, so a second fixture in the same test
        // takes it over from the first.
        NotificationCenter::setCurrent(&center);
        DecisionPanelController::Operations ops;
        ops.fetch = [this](Completion<Cards> done) { fetches << std::move(done); };
        ops.approve = [this](const QString& id, qint64 attempt, const QString& at, Completion<void> done) {
            // One line per send lets a test compare id, attempt and stamp together, and the number
            // of lines shows whether anything was sent twice.
            sent << QStringLiteral("approve %1 %2 %3").arg(id).arg(attempt).arg(at);
            actions << std::move(done);
        };
        ops.reject = [this](const QString& id, const QString& note, qint64 attempt, const QString& at,
                            Completion<void> done) {
            // The brackets mark the exact ends of the note, so white space left untrimmed makes
            // the comparison fail.
            sent << QStringLiteral("reject %1 [%2] %3 %4").arg(id, note).arg(attempt).arg(at);
            actions << std::move(done);
        };
        // The id ends up in the address, so a test can tell from the opened URL which request the
        // page was asked for, or "none" without one.
        ops.approvalsPage = [](const std::optional<QString>& id) {
            return std::optional<QUrl>(QUrl(QStringLiteral("file:///page-") + id.value_or("none")));
        };
        ops.openUrl = [this](const QUrl& url) { opened << url; };
        controller = std::make_unique<DecisionPanelController>(ops, &clock);
    }
    ~Fixture() { NotificationCenter::setCurrent(nullptr); }

    DecisionViewModel& model() { return controller->model(); }
    // The completion is moved out of the list before it runs, because it may start another load
    // and so append to this same list while it is still executing. The slot stays empty, so each
    // load is answered once.
    void answer(int i, const Cards& cards) { std::exchange(fetches[i], {})(cards); }
    void fail(int i) { std::exchange(fetches[i], {})(std::unexpected(VantleAPIError::tokenMissing())); }
    const ApprovalCard* shown() { return model().shownCard(); }
};

// Ids run from t1 to tn in list order; n = 0 gives the empty list of a server with nothing
// waiting.
Cards cards(int n)
{
    Cards out;
    for (int i = 1; i <= n; ++i)
        out << card(QStringLiteral("t%1").arg(i));
    return out;
}

} // namespace

// With an inline handler set, both entry points only pass on what was asked for: the id for show,
// std::nullopt for showFirstPending. The note typed earlier is kept, whereas show without a
// handler clears it.
TEST(DecisionPanel, ForwardsToTheInlineTargetAndTouchesNothing)
{
    Fixture f;
    f.model().setNote(QStringLiteral("mine"));
    QList<std::optional<QString>> asked;
    f.controller->setOnInlineDecision([&](std::optional<QString> id) { asked << id; });
    f.controller->show(QStringLiteral("t7"));
    f.controller->showFirstPending();
    EXPECT_EQ(asked, (QList<std::optional<QString>>{QStringLiteral("t7"), std::nullopt}));
    EXPECT_FALSE(f.controller->panel()->isVisible());
    EXPECT_TRUE(f.fetches.isEmpty());
    EXPECT_EQ(f.model().note(), "mine");
}

TEST(DecisionPanel, LoadTable)
{
    struct Case {
        const char* name;
        std::optional<QString> asked;
        int pending;      // -1: the fetch fails
        QString cardId;   // empty: no card
        // Beside a card this counts the others, so 3 pending with t2 shown gives 2. Without a card
        // it counts the whole list, so an asked request that is already decided leaves 3.
        int waiting;
        QString message;
        bool showClose;
    };
    // An asked id that is not in the list and an empty list with no id asked are told apart: they
    // have different messages, and only the second offers Close. In the unreachable row just the
    // message is compared.
    const QList<Case> cases{
        {"asked, pending", QStringLiteral("t2"), 3, "t2", 2, {}, false},
        {"asked, decided", QStringLiteral("zz"), 3, {}, 3, DecisionPanelController::alreadyMadeText, false},
        {"first of five", std::nullopt, 5, "t1", 4, {}, false},
        {"nothing", std::nullopt, 0, {}, 0, DecisionPanelController::nothingWaitingText, true},
        {"unreachable", QStringLiteral("t1"), -1, {}, 0, DecisionPanelController::unreachableText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.asked)
            f.controller->show(*c.asked);
        else
            f.controller->showFirstPending();
        EXPECT_TRUE(f.controller->panel()->isVisible());
        // The fetch is still unanswered here: the panel comes on screen at once and does not wait
        // for the list.
        EXPECT_TRUE(std::holds_alternative<DecisionViewModel::Loading>(f.model().phase()));
        ASSERT_EQ(f.fetches.size(), 1);
        if (c.pending < 0)
            f.fail(0);
        else
            f.answer(0, cards(c.pending));
        if (!c.cardId.isEmpty()) {
            ASSERT_TRUE(f.shown());
            EXPECT_EQ(f.shown()->id, c.cardId);
            EXPECT_EQ(f.model().otherWaitingCount(), c.waiting);
        } else if (const auto* empty = std::get_if<DecisionViewModel::Empty>(&f.model().phase())) {
            EXPECT_EQ(empty->message, c.message);
            EXPECT_EQ(empty->waitingCount, c.waiting);
            EXPECT_EQ(empty->showClose, c.showClose);
        } else {
            const auto* error = std::get_if<DecisionViewModel::Error>(&f.model().phase());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message, c.message);
        }
    }
}

TEST(DecisionPanel, TheLatestOfTwoLoadsWins)
{
    Fixture f;
    f.controller->show(QStringLiteral("t1"));
    f.controller->show(QStringLiteral("t2"));
    // Both lists contain t1 and t2, so a panel that accepted the older answer would end on t1 and
    // fail the check below.
    f.answer(1, cards(3));
    f.answer(0, cards(3)); // the older answer arrives last
    ASSERT_TRUE(f.shown());
    EXPECT_EQ(f.shown()->id, "t2");
}

TEST(DecisionPanel, ApproveWithdrawsTheNotificationAndMovesOnASecondLater)
{
    Fixture f;
    Cards pending = cards(2);
    pending[0] = card("t1", /*needsReview*/ true);
    f.controller->showFirstPending();
    f.answer(0, pending);
    // Refused until the details were opened once.
    emit f.controller->view()->approveButton()->clicked();
    EXPECT_TRUE(f.sent.isEmpty());
    f.model().setDetailsReviewed(true);
    emit f.controller->view()->approveButton()->clicked();
    emit f.controller->view()->approveButton()->clicked(); // in flight: refused
    ASSERT_EQ(f.sent, QStringList{"approve t1 3 2026-03-10T11:00:00Z"});
    std::exchange(f.actions[0], {})({});
    // The identifier is "approval-" followed by the request id. The withdrawal comes with the
    // success itself, before the delayed reload.
    EXPECT_EQ(f.center.removed, QStringList{"approval-t1"});
    EXPECT_EQ(f.model().confirmation(), "Approved");
    EXPECT_FALSE(f.model().isSubmitting());

    // The reload is due exactly 1000 ms after the success: at 999 ms the first load is still the
    // only one, and one more millisecond starts the second.
    f.clock.advance(999ms);
    EXPECT_EQ(f.fetches.size(), 1);
    f.clock.advance(1ms);
    ASSERT_EQ(f.fetches.size(), 2);
    EXPECT_TRUE(f.shown()); // the card with its outcome stays until the answer
    // This reload asks for whatever comes first and not for t1, so an empty list reads as nothing
    // waiting and not as a decision already made.
    f.answer(1, {});
    const auto* empty = std::get_if<DecisionViewModel::Empty>(&f.model().phase());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->message, DecisionPanelController::nothingWaitingText);
}

TEST(DecisionPanel, TheNextCardNeedsItsOwnReview)
{
    Fixture f;
    const Cards pending{card("t1", /*needsReview*/ true), card("t2", /*needsReview*/ true)};
    f.controller->showFirstPending();
    f.answer(0, pending);
    // Opening the details once counts as the review, and closing them again does not take it back.
    emit f.controller->view()->disclosureButton()->clicked(true);
    emit f.controller->view()->disclosureButton()->clicked(false);
    ASSERT_TRUE(f.controller->view()->approveButton()->isEnabled());
    emit f.controller->view()->approveButton()->clicked();
    std::exchange(f.actions[0], {})({});
    f.clock.advance(1s);
    ASSERT_EQ(f.fetches.size(), 2);
    f.answer(1, {pending[1]});
    ASSERT_TRUE(f.shown());
    ASSERT_EQ(f.shown()->id, "t2");

    // The first card's review does not carry over to the second.
    EXPECT_FALSE(f.model().detailsReviewed());
    EXPECT_FALSE(f.controller->view()->approveButton()->isEnabled());
    EXPECT_EQ(f.controller->view()->hintText(), "Open the full request before approving.");
    // Emitting the signal reaches the handler although the button is disabled, so this checks the
    // refusal behind the button and not only its look.
    emit f.controller->view()->approveButton()->clicked();
    EXPECT_EQ(f.sent, QStringList{"approve t1 3 2026-03-10T11:00:00Z"});
}

TEST(DecisionPanel, SendBackTrimsTheNoteAndAFailureKeepsIt)
{
    Fixture f;
    f.controller->showFirstPending();
    f.answer(0, cards(1));
    f.model().setSendingBack(true);
    const auto pressSendBack = [&] { emit f.controller->view()->sendBackButton()->clicked(); };
    f.model().setNote(QStringLiteral(" \n "));
    pressSendBack();
    EXPECT_TRUE(f.sent.isEmpty()); // blank note
    // The sent note is trimmed, while the model keeps the spaces and the line feed, so after a
    // failure the user finds exactly what was typed.
    f.model().setNote(QStringLiteral("  redo the intro\n"));
    pressSendBack();
    ASSERT_EQ(f.sent, QStringList{"reject t1 [redo the intro] 3 2026-03-10T11:00:00Z"});
    std::exchange(f.actions[0], {})(std::unexpected(VantleAPIError::http(404, QStringLiteral("x"))));
    EXPECT_FALSE(f.model().isSubmitting());
    EXPECT_EQ(f.model().actionError(), VantleAPIError::http(404, QStringLiteral("x")).errorDescription());
    EXPECT_EQ(f.model().note(), "  redo the intro\n");
    EXPECT_TRUE(f.center.removed.isEmpty());
    // The request is loaded again at once; unchanged, everything stays.
    ASSERT_EQ(f.fetches.size(), 2);
    // t1 keeps its stamp while two more cards arrive: the waiting count goes from 0 to 2, but the
    // note and the error stay because the request itself is the same.
    f.answer(1, cards(3));
    EXPECT_EQ(f.model().note(), "  redo the intro\n");
    EXPECT_EQ(f.model().actionError(), VantleAPIError::http(404, QStringLiteral("x")).errorDescription());
    EXPECT_EQ(f.model().otherWaitingCount(), 2);
    // Two seconds go past the one-second delay that follows a success, so a reload scheduled after
    // the failure as well would show up as a third fetch.
    f.clock.advance(2s);
    EXPECT_EQ(f.fetches.size(), 2); // nothing sent again, no reload a second later
    EXPECT_EQ(f.sent.size(), 1);

    // A card without update time refuses both actions.
    Fixture g;
    g.controller->showFirstPending();
    // Without a stamp a send could not say which state of the request was decided on, so nothing
    // goes out even with a note typed.
    g.answer(0, {card("t9", false, std::nullopt)});
    emit g.controller->view()->approveButton()->clicked();
    g.model().setNote(QStringLiteral("x"));
    g.model().setSendingBack(true);
    emit g.controller->view()->sendBackButton()->clicked();
    EXPECT_TRUE(g.sent.isEmpty());
}

TEST(DecisionPanel, AFailedActionLoadsTheRequestAgainAndKeepsTheNoteInSight)
{
    struct Case {
        const char* name;
        bool sendBack;
        int reload;           // 0 unchanged, 1 changed, 2 gone, 3 the load fails
    };
    const QList<Case> cases{
        {"send back, request changed", true, 1},  {"send back, request gone", true, 2},
        {"send back, still unreachable", true, 3}, {"approve, request changed", false, 1},
        {"approve, request gone", false, 2},
    };
    const QString error = VantleAPIError::http(409, QStringLiteral("stale")).errorDescription();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.controller->showFirstPending();
        f.answer(0, {card("t1", /*needsReview*/ true), card("t2")});
        // Lets the approve rows get past the review lock, and gives the changed request a review
        // to lose.
        f.model().setDetailsReviewed(true);
        if (c.sendBack) {
            f.model().setSendingBack(true);
            f.model().setNote(QStringLiteral("tighten the scope"));
            emit f.controller->view()->sendBackButton()->clicked();
        } else {
            emit f.controller->view()->approveButton()->clicked();
        }
        ASSERT_EQ(f.actions.size(), 1);
        std::exchange(f.actions[0], {})(std::unexpected(VantleAPIError::http(409, QStringLiteral("stale"))));
        EXPECT_EQ(f.model().actionError(), error);
        ASSERT_EQ(f.fetches.size(), 2);

        // t1 has the same id but a stamp five minutes later, and t3 is new. Two are waiting either
        // way: t2 and t3 beside the changed t1, or the same two once t1 is removed.
        Cards now{card("t1", true, QStringLiteral("2026-03-10T11:05:00Z")), card("t2"), card("t3")};
        if (c.reload == 2)
            now.removeFirst();
        if (c.reload == 3)
            f.fail(1);
        else
            f.answer(1, now);

        const QString typed = c.sendBack ? QStringLiteral("tighten the scope") : QString();
        if (c.reload == 1) {
            ASSERT_TRUE(f.shown());
            EXPECT_EQ(f.shown()->updatedAt, "2026-03-10T11:05:00Z");
            // The changed stamp replaces the error of the failed send with the panel's own text;
            // note and send-back mode stay as they were.
            EXPECT_EQ(f.model().actionError(), DecisionViewModel::changedText);
            EXPECT_EQ(f.model().note(), typed);
            EXPECT_EQ(f.model().sendingBack(), c.sendBack);
            EXPECT_EQ(f.model().otherWaitingCount(), 2);
            // The changed details must be opened again before approving.
            EXPECT_FALSE(f.model().detailsReviewed());
            EXPECT_FALSE(f.controller->view()->approveButton()->isEnabled());
        } else if (c.reload == 2) {
            const auto* empty = std::get_if<DecisionViewModel::Empty>(&f.model().phase());
            ASSERT_TRUE(empty);
            EXPECT_EQ(empty->message, DecisionPanelController::alreadyMadeText);
            EXPECT_EQ(empty->waitingCount, 2);
            EXPECT_EQ(empty->unsentNote, typed);
            auto* shownNote = f.controller->view()->findChild<QLabel*>(QStringLiteral("decision-unsent-note"));
            auto* copy = f.controller->view()->findChild<QAbstractButton*>(QStringLiteral("decision-copy-note"));
            // The approve rows have no typed note, so neither the label nor the copy button may
            // exist; findChild then returns null for both.
            EXPECT_EQ(shownNote != nullptr, c.sendBack);
            EXPECT_EQ(copy != nullptr, c.sendBack);
            if (shownNote && copy) {
                EXPECT_EQ(shownNote->text(), typed);
                emit copy->clicked();
                EXPECT_EQ(QGuiApplication::clipboard()->text(), typed);
            }
        } else {
            // A failed reload keeps the old card, its old stamp and the first error, unlike a
            // failed first load, which ends in the Error phase.
            ASSERT_TRUE(f.shown());
            EXPECT_EQ(f.shown()->updatedAt, "2026-03-10T11:00:00Z");
            EXPECT_EQ(f.model().actionError(), error);
            EXPECT_EQ(f.model().note(), typed);
        }
        EXPECT_EQ(f.sent.size(), 1); // never sent again by itself
    }
}

TEST(DecisionPanel, ARequestAskedForDuringTheReloadWins)
{
    Fixture f;
    f.controller->showFirstPending();
    f.answer(0, cards(2));
    emit f.controller->view()->approveButton()->clicked();
    std::exchange(f.actions[0], {})(std::unexpected(VantleAPIError::http(409, QStringLiteral("stale"))));
    ASSERT_EQ(f.fetches.size(), 2);
    // This third load is newer than the reload started by the failure. If the reload's empty
    // answer were still accepted, t2 would give way to the empty state.
    f.controller->show(QStringLiteral("t2"));
    f.answer(2, cards(2));
    f.answer(1, {}); // the reload's answer comes last and is dropped
    ASSERT_TRUE(f.shown());
    EXPECT_EQ(f.shown()->id, "t2");
}

TEST(DecisionPanel, ClosingHidesAndAShowAgainClearsTheNoteAndLoads)
{
    Fixture f;
    f.controller->showFirstPending();
    f.answer(0, cards(2));
    f.model().setNote(QStringLiteral("typed"));
    // Closing leaves the controller and its panel usable; the next show starts over with an empty
    // note and a new load.
    f.controller->panel()->close();
    EXPECT_FALSE(f.controller->panel()->isVisible());
    f.controller->show(QStringLiteral("t2"));
    EXPECT_TRUE(f.controller->panel()->isVisible());
    EXPECT_TRUE(f.model().note().isEmpty());
    EXPECT_TRUE(std::holds_alternative<DecisionViewModel::Loading>(f.model().phase()));
    EXPECT_EQ(f.controller->panel()->windowTitle(), "Decision");
    EXPECT_EQ(f.controller->panel()->size(), QSize(540, 620));

    // While t2 is loading no card is shown, so the page gets no id even though t2 was asked for;
    // after the answer the second call passes t2.
    f.controller->openApprovalsPage();
    f.answer(1, cards(2));
    f.controller->openApprovalsPage();
    EXPECT_EQ(f.opened, (QList<QUrl>{QUrl("file:///page-none"), QUrl("file:///page-t2")}));
}
