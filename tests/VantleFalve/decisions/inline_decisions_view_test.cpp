// The inline approvals list as widgets on the offscreen platform: the header
// follows the selection, the embedded card survives typing (rebuilding it
// would drop the note field), a note typed for a request that changed leaves
// a way out, rows of one-line titles are even, and an offscreen render
// fetches nothing and stands without a scroll view.
#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "VantleFalve/decisions/InlineDecisionsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include "support/MouseDoubleClick.h"
#include <gtest/gtest.h>

using namespace vantle;
using Content = InlineDecisionsView::Content;

namespace {

// A request of project p1 last updated an hour ago. Without a title it gets one with an ampersand,
// the character Qt buttons take as a shortcut marker. The time is kept in whole seconds, so two
// cards made in one loop can differ by a second; tests that depend on the order of rows give their
// cards one common time.
ApprovalCard card(const QString& id, QString title = {})
{
    ApprovalCard c;
    c.id = id;
    c.title = title.isEmpty() ? QStringLiteral("Request & ") + id : title;
    c.lane = QStringLiteral("ops");
    c.projectId = QStringLiteral("p1");
    c.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
    c.presentation = ApprovalPresentation{{}, {QStringLiteral("Ship")}, {}, false, {}};
    return c;
}

// A list source that answers before fetch returns, so a view has its rows as soon as show() has
// asked for them. Tests edit cards between fetches to play changes made elsewhere. The operation
// holds a pointer to this object, which therefore has to outlive the model; the tests declare it
// first.
struct Fetches {
    int count = 0;
    QList<ApprovalCard> cards;
    InlineDecisionsModel::Operations operations()
    {
        InlineDecisionsModel::Operations ops;
        ops.fetch = [this](InlineDecisionsModel::Completion<QList<ApprovalCard>> done) {
            ++count;
            done(cards);
        };
        return ops;
    }
};

// Rows in the order findChildren gives them, which tests match with the order of the server's
// cards. isVisibleTo leaves out rows hidden inside the view, yet does not depend on the view
// itself being on screen.
QList<QAbstractButton*> visibleRows(const QWidget& view)
{
    QList<QAbstractButton*> rows;
    for (QAbstractButton* b : view.findChildren<QAbstractButton*>(QStringLiteral("inline-decisions-row")))
        if (b->isVisibleTo(&view))
            rows << b;
    return rows;
}

// Several passes, because handling one event can post others, such as a new layout after content
// was replaced.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(InlineDecisionsView, HeaderAndCardFollowTheSelectionAndTypingKeepsTheCard)
{
    Fetches server;
    server.cards = {card("a"), card("b")};
    // The model starts empty, so both rows below come from the fetch that show() sets off.
    InlineDecisionsModel model({}, server.operations());
    InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {});
    view.resize(440, 620);
    view.show();
    EXPECT_EQ(server.count, 1); // coming on screen reloads
    EXPECT_EQ(view.shownContent(), Content::List);
    EXPECT_EQ(view.titleLabel()->text(), "What needs your decision");
    EXPECT_TRUE(view.backButton()->isHidden());

    QList<QAbstractButton*> rows;
    for (QAbstractButton* b : view.findChildren<QAbstractButton*>(QStringLiteral("inline-decisions-row")))
        if (b->isVisibleTo(&view))
            rows << b;
    ASSERT_EQ(rows.size(), 2);
    QTest::mouseClick(rows.first(), Qt::LeftButton);
    ASSERT_EQ(view.shownContent(), Content::Card);
    EXPECT_EQ(view.titleLabel()->text(), "Approval request");
    EXPECT_FALSE(view.backButton()->isHidden());

    // The pointer is kept to compare after typing: the same address means the card was not built
    // again.
    DecisionView* shown = view.decisionView();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->noteField());
    // Four keystrokes are four edits of the note, and none of them may replace the card that holds
    // the field.
    QTest::keyClicks(shown->noteField(), QStringLiteral("wait"));
    EXPECT_EQ(view.decisionView(), shown);
    EXPECT_EQ(model.decision().note(), "wait");
    // A typed note would be lost by leaving, so Back is disabled as well as Later being refused.
    EXPECT_FALSE(view.backButton()->isEnabled());
    QTest::mouseClick(shown->laterButton(), Qt::LeftButton); // refused while a note is typed
    EXPECT_EQ(view.shownContent(), Content::Card);
}

TEST(InlineDecisionsView, OffscreenRenderFetchesNothingAndHasNoScrollView)
{
    // The mode is process-wide. It has to be on before the view is built and shown, and off again
    // before the next test. Only EXPECT checks stand between the two calls, since a failed ASSERT
    // would return and leave it on.
    AppRenderMode::setPreviewRender(true);
    Fetches server;
    // The card is handed over at once because no fetch will bring one here.
    InlineDecisionsModel model({card("a")}, server.operations());
    InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {});
    view.resize(440, 620);
    view.show();
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    AppRenderMode::setPreviewRender(false);
    EXPECT_EQ(server.count, 0);
    EXPECT_EQ(view.shownContent(), Content::List);
    // On screen the list sits in a QScrollArea, as the scrolling tests below rely on; here the
    // content is a plain widget.
    EXPECT_FALSE(qobject_cast<QScrollArea*>(view.contentWidget()));
}

TEST(InlineDecisionsView, ANoteForARequestThatChangedLeavesAWayOut)
{
    // In both cases the note cannot be sent as it stands. The difference is whether an updated
    // request is left to open.
    for (const bool vanished : {false, true}) {
        SCOPED_TRACE(vanished ? "vanished" : "changed");
        Fetches server;
        server.cards = {card("a"), card("b")};
        InlineDecisionsModel model({}, server.operations());
        InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {});
        view.resize(440, 620);
        view.show();
        const QList<QAbstractButton*> rows = visibleRows(view);
        ASSERT_EQ(rows.size(), 2);
        QTest::mouseClick(rows.first(), Qt::LeftButton);
        DecisionView* shown = view.decisionView();
        ASSERT_TRUE(shown);

        // The first click opens the note field; the same button then sends what was typed.
        QTest::mouseClick(shown->sendBackButton(), Qt::LeftButton);
        QTest::keyClicks(shown->noteField(), QStringLiteral("use the new copy"));
        // Meanwhile the request is decided or changed elsewhere.
        if (vanished)
            server.cards.removeFirst();
        else
            server.cards[0].attempts = 1;
        // The change exists only in the server's list, so sending has to fetch again to notice it
        // and end on the Changed content.
        QTest::mouseClick(shown->sendBackButton(), Qt::LeftButton); // "Send note"
        settle();
        ASSERT_EQ(view.shownContent(), Content::Changed);

        // The way back stays open: Back, and another request from a
        // notification.
        EXPECT_FALSE(model.navigationBlocked());
        EXPECT_TRUE(view.backButton()->isVisible());
        ASSERT_TRUE(view.backButton()->isEnabled());
        // The button is there exactly when the request still exists: found for "changed", absent
        // for "vanished".
        EXPECT_EQ(view.findChild<QAbstractButton*>(QStringLiteral("inline-decisions-review-updated")) != nullptr,
                  !vanished);
        QTest::mouseClick(view.backButton(), Qt::LeftButton);
        settle();
        EXPECT_FALSE(model.selectedTaskID());
        EXPECT_EQ(view.shownContent(), Content::List);
        // Back has cleared the selection, so selecting another request from outside must work at
        // once.
        model.select(QStringLiteral("b"));
        EXPECT_EQ(model.selectedTaskID(), "b");
    }
}

TEST(InlineDecisionsView, RowsOfOneLineTitlesAreEven)
{
    Fetches server;
    server.cards = {card("a", QStringLiteral("Ship it")),
                    card("b", QStringLiteral("Rotate the staging database credentials")),
                    card("c", QStringLiteral("Check the release notes")),
                    card("d", QStringLiteral("Publish the quarterly report to the partner portal once the legal "
                                             "review is done and the numbers are final"))};
    // One common time leaves the order to the server's list, and the title check below finds each
    // card by its row index.
    for (ApprovalCard& c : server.cards)
        c.updatedAt = server.cards.first().updatedAt; // server order
    for (const int width : {440, 540}) {
        SCOPED_TRACE(width);
        InlineDecisionsModel model({}, server.operations());
        InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {});
        view.resize(width, 620);
        view.show();
        settle();
        const QList<QAbstractButton*> rows = visibleRows(view);
        ASSERT_EQ(rows.size(), 4);
        // Measured from the title's own font, so the limits below hold whatever font the platform
        // picks.
        const int lineHeight = rows[0]->findChildren<QLabel*>().first()->fontMetrics().lineSpacing();
        for (QAbstractButton* row : rows) {
            const QList<QLabel*> labels = row->findChildren<QLabel*>();
            ASSERT_GE(labels.size(), 2);
            // The title is the row's first label and the project its second; the checks lean on
            // that order.
            const QLabel* title = labels[0];
            const QLabel* project = labels[1];
            EXPECT_EQ(title->text(), server.cards[rows.indexOf(row)].title);
            // Title and project sit 4 apart in every row.
            EXPECT_EQ(project->y() - title->geometry().bottom() - 1, 4) << title->text().toStdString();
        }
        // One-line titles give rows of one height; a title that wraps, a
        // taller row.
        EXPECT_EQ(rows[1]->height(), rows[0]->height());
        EXPECT_EQ(rows[2]->height(), rows[0]->height());
        // The long title has to wrap at both widths, adding at least one line.
        EXPECT_GE(rows[3]->height(), rows[0]->height() + lineHeight);
        // Shows that the first title really takes one line; otherwise three equally wrapped titles
        // would also pass as even.
        EXPECT_LT(rows[0]->findChildren<QLabel*>().first()->height(), 2 * lineHeight);
    }
}

TEST(InlineDecisionsView, TheChangedScreenShowsTheUnsentNoteAndReviewBringsItBack)
{
    Fetches server;
    server.cards = {card("a"), card("b")};
    InlineDecisionsModel model({}, server.operations());
    InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {});
    view.resize(440, 620);
    view.show();
    QTest::mouseClick(visibleRows(view).first(), Qt::LeftButton);
    DecisionView* shown = view.decisionView();
    ASSERT_TRUE(shown);
    QTest::mouseClick(shown->sendBackButton(), Qt::LeftButton);
    const QString note = QStringLiteral("Keep the old logo");
    QTest::keyClicks(shown->noteField(), note);
    // Changed after the card was opened, so the model still holds the older request when the note
    // is sent.
    server.cards[0].attempts = 1; // changed elsewhere meanwhile
    QTest::mouseClick(shown->sendBackButton(), Qt::LeftButton); // "Send note"
    settle();
    ASSERT_EQ(view.shownContent(), Content::Changed);

    // Collected over all labels, because the sentence may be in any one of them.
    bool said = false;
    for (QLabel* label : view.contentWidget()->findChildren<QLabel*>())
        said |= label->text() == QStringLiteral("Your note was not sent");
    EXPECT_TRUE(said);
    auto* text = view.findChild<QLabel*>(QStringLiteral("inline-decisions-unsent-note"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), note);
    auto* copy = view.findChild<QAbstractButton*>(QStringLiteral("inline-decisions-copy-note"));
    ASSERT_TRUE(copy);
    // Emptied first, so finding the note there afterwards proves the button put it there.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), note);

    auto* review = view.findChild<QAbstractButton*>(QStringLiteral("inline-decisions-review-updated"));
    ASSERT_TRUE(review);
    QTest::mouseClick(review, Qt::LeftButton);
    settle();
    ASSERT_EQ(view.shownContent(), Content::Card);
    // The view is asked for its decision view again: the Changed content replaced the earlier
    // card, so the old pointer may no longer be valid.
    ASSERT_TRUE(view.decisionView()->noteField());
    EXPECT_EQ(view.decisionView()->noteField()->text(), note);
}

TEST(InlineDecisionsView, APollKeepsTheListItsScrollAndItsFocus)
{
    Fetches server;
    // The ids are padded to two digits, r00 to r40. Forty-one rows make the list long enough to
    // scroll well past one screen.
    for (int i = 0; i < 41; ++i)
        server.cards << card(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')));
    InlineDecisionsModel model({}, server.operations());
    InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {},
                             {{QStringLiteral("p1"), QStringLiteral("Alpha")}});
    view.resize(440, 620);
    view.show();
    settle();
    auto* scroll = qobject_cast<QScrollArea*>(view.contentWidget());
    ASSERT_TRUE(scroll);
    // A scroll bar clamps its value to the maximum; without this room the 900 set next would
    // silently become less and the later checks would fail for the wrong reason.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 900);
    scroll->verticalScrollBar()->setValue(900);
    QAbstractButton* focused = visibleRows(view).at(20);
    // A widget has the keyboard focus only in an active window.
    view.activateWindow();
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(focused->hasFocus());
    // Kept as an id because a rebuilt list has other row widgets, and the focus can then be
    // recognised only by its request.
    const QString focusedId = focused->property("cardId").toString();
    QWidget* content = view.contentWidget();

    // Polls that bring the same list (and the same project names) change nothing.
    for (int poll = 0; poll < 3; ++poll) {
        // The fetch answers at once, so the new list has arrived when reload() returns; settle()
        // then lets the layout catch up.
        view.presenter().reload();
        view.setProjectNames({{QStringLiteral("p1"), QStringLiteral("Alpha")}});
        settle();
    }
    EXPECT_EQ(view.contentWidget(), content) << "built again without a change";
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 900);
    EXPECT_TRUE(focused->hasFocus());

    // A changed list is built again where the user was.
    server.cards[0].title = QStringLiteral("Renamed at the server");
    view.presenter().reload();
    settle();
    auto* again = qobject_cast<QScrollArea*>(view.contentWidget());
    ASSERT_TRUE(again);
    bool renamed = false;
    for (QLabel* label : again->findChildren<QLabel*>())
        renamed |= label->text() == QStringLiteral("Renamed at the server");
    EXPECT_TRUE(renamed);
    EXPECT_EQ(again->verticalScrollBar()->value(), 900);
    // The focused widget is looked up afresh, since the old row may be gone along with the old
    // list.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->property("cardId").toString(), focusedId);
}

TEST(InlineDecisionsView, OpeningTheFullRequestBringsItIntoView)
{
    Fetches server;
    ApprovalCard tall = card("a");
    QStringList done;
    for (int i = 0; i < 12; ++i)
        done << QStringLiteral("Finished step %1 of the migration").arg(i);
    // Twelve finished steps and a detail of forty lines make the card taller than the window, so
    // the toggle starts out of sight.
    tall.presentation = ApprovalPresentation{done, {QStringLiteral("Ship")}, {}, false, {}};
    tall.detail = QStringLiteral("The whole request.\n").repeated(40);
    server.cards = {tall};
    InlineDecisionsModel model({}, server.operations());
    InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {});
    view.resize(440, 620);
    view.show();
    QTest::mouseClick(visibleRows(view).first(), Qt::LeftButton);
    DecisionView* shown = view.decisionView();
    ASSERT_TRUE(shown);
    // The error message also takes height from the scrolling part, making it harder to keep the
    // toggle in view.
    model.decision().setActionError(QStringLiteral("Can't reach the VANTLE server."));
    QTest::mouseClick(shown->sendBackButton(), Qt::LeftButton); // the note field takes room too
    settle();
    auto* area = qobject_cast<QScrollArea*>(shown->detailArea());
    ASSERT_TRUE(area);
    // Begins at the top, so a value above 0 at the end can come only from opening the request.
    area->verticalScrollBar()->setValue(0);
    QTest::mouseClick(shown->disclosureButton(), Qt::LeftButton);
    settle();
    // The toggle's rectangle in viewport coordinates; contained() then demands that it is visible
    // whole, not just by an edge.
    const QRect toggle(shown->disclosureButton()->mapTo(area->viewport(), QPoint()),
                       shown->disclosureButton()->size());
    EXPECT_TRUE(area->viewport()->rect().contains(toggle))
        << "toggle at y " << toggle.y() << ", viewport " << area->viewport()->height() << " high";
    EXPECT_GT(area->verticalScrollBar()->value(), 0) << "it was below the fold";
}

TEST(InlineDecisionsView, APollKeepsTheFirstRequestInSightWhereItWas)
{
    // Requests come and go above the place the user scrolled to: the first
    // request in sight stays at the same height, not the same pixel offset.
    Fetches server;
    for (int i = 0; i < 30; ++i)
        server.cards << card(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')));
    for (ApprovalCard& c : server.cards)
        c.updatedAt = server.cards.first().updatedAt; // server order
    InlineDecisionsModel model({}, server.operations());
    InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {});
    view.resize(440, 620);
    view.show();
    settle();
    auto* scroll = qobject_cast<QScrollArea*>(view.contentWidget());
    ASSERT_TRUE(scroll);
    // Far enough down that the cards added and removed below, all within the first few places, lie
    // above the visible part.
    scroll->verticalScrollBar()->setValue(700);
    settle();
    // Finds the topmost row with any part in the viewport and returns its id and its top, which is
    // negative when the row is partly scrolled off. With rows 60 high and tops at -90, -30 and 30,
    // the first ends at -30 and is out; the second ends at 30 and wins with -30.
    const auto firstInSight = [&view]() -> std::pair<QString, int> {
        auto* area = qobject_cast<QScrollArea*>(view.contentWidget());
        if (!area)
            return {};
        // Starts beyond any real position, so the first row in sight replaces it.
        std::pair<QString, int> best{QString(), 1 << 20};
        for (QAbstractButton* row : visibleRows(view)) {
            const int top = row->mapTo(area->viewport(), QPoint()).y();
            if (top + row->height() > 0 && top < best.second)
                best = {row->property("cardId").toString(), top};
        }
        return best;
    };
    const auto before = firstInSight();
    // Without a row found, the comparisons below would match two empty answers and prove nothing.
    ASSERT_FALSE(before.first.isEmpty());

    // The changes build on each other. The first gives new, r00, r01, r02 and on; the second takes
    // out r00 and r01; the third takes out new and puts late after r04. The last leaves the number
    // of rows above the same, so the total height alone cannot tell that something moved.
    const struct {
        const char* name;
        std::function<void()> change;
    } polls[] = {
        {"one added at the top", [&] { server.cards.prepend(card(QStringLiteral("new"))); }},
        {"two gone above", [&] { server.cards.remove(1, 2); }},
        {"one gone and one added above",
         [&] {
             server.cards.removeFirst();
             server.cards.insert(3, card(QStringLiteral("late")));
         }},
    };
    for (const auto& poll : polls) {
        SCOPED_TRACE(poll.name);
        // Brings a card added by the previous poll to the common time. None of the changes touches
        // the last card, so its time serves all rounds.
        for (ApprovalCard& c : server.cards)
            c.updatedAt = server.cards.last().updatedAt;
        poll.change();
        view.presenter().reload();
        settle();
        // Both the request and its height in the viewport have to match, so a shift of even one
        // pixel fails.
        EXPECT_EQ(firstInSight(), before);
    }
}

TEST(InlineDecisionsView, ARowReachedWithTabShowsWhereTheKeyboardIs)
{
    Fetches server;
    server.cards = {card("a"), card("b")};
    InlineDecisionsModel model({}, server.operations());
    InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {});
    view.resize(440, 620);
    view.show();
    // Needed for hasFocus() below, which is true only in the active window.
    QApplication::setActiveWindow(&view);
    settle();
    const QList<QAbstractButton*> rows = visibleRows(view);
    ASSERT_EQ(rows.size(), 2);
    QAbstractButton* row = rows.first();
    // Taken before the row has the focus, as the picture to compare with.
    const QImage plain = row->grab().toImage();
    // The reason is given as Tab because a widget may draw keyboard focus differently from focus
    // by mouse.
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(row->hasFocus());
    settle();
    const QImage focused = row->grab().toImage();
    // Pixels are compared at equal coordinates, which needs pictures of one size.
    ASSERT_EQ(plain.size(), focused.size());
    // The ring runs along the row's edge, clear of its texts.
    int changed = 0;
    // Counts differing pixels along one line near the top edge. More than half the width has to
    // change, so a small mark or a change in the text alone does not pass.
    for (int x = 0; x < plain.width(); ++x)
        changed += plain.pixel(x, 3) != focused.pixel(x, 3);
    EXPECT_GT(changed, plain.width() / 2) << "no focus indication along the top of the row";
    EXPECT_NE(plain, focused);
}

namespace {

// The approvals list over operations that answer at once, counting what went.
struct Server {
    // Shared by fetches and actions: a card that was acted on is gone from the next fetch too. The
    // operations point back here, so this object has to outlive the model.
    QList<ApprovalCard> cards;
    int fetches = 0, approvals = 0, rejections = 0, dismissals = 0;
    InlineDecisionsModel::Operations operations()
    {
        InlineDecisionsModel::Operations ops;
        ops.fetch = [this](InlineDecisionsModel::Completion<QList<ApprovalCard>> done) {
            ++fetches;
            done(cards);
        };
        ops.approve = [this](const QString& id, qint64, const QString&, InlineDecisionsModel::Completion<void> done) {
            ++approvals;
            // Removed before the completion runs, so a fetch that the completion starts already
            // sees the shorter list.
            cards.removeIf([&id](const ApprovalCard& c) { return c.id == id; });
            // An empty result of type void stands for success.
            done({});
        };
        ops.reject = [this](const QString& id, const QString&, qint64, const QString&,
                            InlineDecisionsModel::Completion<void> done) {
            ++rejections;
            cards.removeIf([&id](const ApprovalCard& c) { return c.id == id; });
            done({});
        };
        ops.dismiss = [this](const QList<DecisionNavigation::ApprovalRequest>& items,
                             InlineDecisionsModel::Completion<void> done) {
            // Counts calls, not items: dismissing several requests together adds one.
            ++dismissals;
            for (const auto& item : items)
                cards.removeIf([&item](const ApprovalCard& c) { return c.id == item.id; });
            done({});
        };
        return ops;
    }
};

// The centre of a widget in the view's coordinates. As a plain point it stays usable after the
// content beneath it has been replaced.
QPoint centreIn(QWidget* view, QWidget* widget)
{
    return widget->mapTo(view, widget->rect().center());
}

} // namespace

TEST(InlineDecisionsView, ADoubleClickActsOnceAndOnlyOnTheControlItBeganOn)
{
    // Ten rows with one common time: a steady order, and enough of them to reach down to where a
    // card has its Approve button.
    const auto make = [](Server& server) {
        for (int i = 0; i < 10; ++i)
            server.cards << card(QStringLiteral("r%1").arg(i));
        for (ApprovalCard& c : server.cards)
            c.updatedAt = server.cards.first().updatedAt;
    };

    {
        SCOPED_TRACE("a request's row, where its card's Approve will be");
        Server server;
        make(server);
        InlineDecisionsModel model({}, server.operations());
        InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {});
        view.resize(440, 620);
        view.show();
        settle();
        // Where Approve lies on a card.
        visibleRows(view).first()->click();
        settle();
        ASSERT_TRUE(view.decisionView());
        // The card is opened once just to learn this position, then left with Later, so the double
        // click can aim at the same spot in the list.
        const QPoint approve = centreIn(&view, view.decisionView()->approveButton());
        view.decisionView()->laterButton()->click();
        settle();
        ASSERT_EQ(view.shownContent(), Content::List);
        // The row itself has to be the widget at that point; otherwise the clicks would miss it
        // and the test would show nothing.
        auto* row = qobject_cast<QAbstractButton*>(view.childAt(approve));
        ASSERT_TRUE(row && row->objectName() == QStringLiteral("inline-decisions-row"))
            << "no row at the place of Approve";
        // Read before the clicks, as opening the card may do away with the row.
        const QString id = row->property("cardId").toString();

        // Aimed at the view, not the row, because the second click falls where Approve has
        // appeared by then.
        vantle::test::doubleClickAt(&view, approve);
        EXPECT_EQ(view.shownContent(), Content::Card);
        EXPECT_EQ(model.selectedTaskID(), id);
        EXPECT_EQ(server.approvals, 0) << "the second click approved the request it opened";
    }

    // Each busy button of an open request, double-clicked: its action, once.
    struct Case {
        const char* name;
        std::function<QAbstractButton*(InlineDecisionsView&)> prepare; // the button to double-click
        std::function<void(const Server&, const InlineDecisionsView&)> check;
    };
    const Case cases[] = {
        {"Approve", [](InlineDecisionsView& view) { return view.decisionView()->approveButton(); },
         [](const Server& server, const InlineDecisionsView& view) {
             // One approval, and the outcome is still shown: the second click neither repeated the
             // action nor hit something on the new content.
             EXPECT_EQ(server.approvals, 1);
             EXPECT_EQ(view.shownContent(), Content::Outcome);
         }},
        {"Send note",
         [](InlineDecisionsView& view) {
             // Opens the note field, after which this same button sends the note.
             view.decisionView()->sendBackButton()->click();
             view.decisionView()->noteField()->setText(QStringLiteral("Shorter"));
             // setText() does not emit textEdited as typing does, so the note is also set on the
             // model to have both agree.
             view.decisionView()->model()->setNote(QStringLiteral("Shorter"));
             return view.decisionView()->sendBackButton();
         },
         [](const Server& server, const InlineDecisionsView& view) {
             EXPECT_EQ(server.rejections, 1);
             EXPECT_EQ(view.shownContent(), Content::Outcome);
         }},
        {"No longer needed", [](InlineDecisionsView& view) { return view.decisionView()->dismissButton(); },
         [](const Server& server, const InlineDecisionsView& view) {
             // The first click opens the confirmation. The second may neither confirm it nor
             // cancel it.
             EXPECT_EQ(server.dismissals, 0);
             EXPECT_EQ(view.shownContent(), Content::Confirmation) << "the confirmation closed at once";
         }},
        {"Cancel selected requests",
         [](InlineDecisionsView& view) {
             view.decisionView()->dismissButton()->click();
             // The confirmation has to be built and laid out before its button can be searched
             // for.
             settle();
             for (QAbstractButton* b :
                  view.findChildren<QAbstractButton*>(QStringLiteral("inline-decisions-cancel-selected")))
                 if (b->isVisible())
                     return b;
             // The cast gives both returns one type, which the lambda's deduced return type
             // requires.
             return static_cast<QAbstractButton*>(nullptr);
         },
         [](const Server& server, const InlineDecisionsView& view) {
             EXPECT_EQ(server.dismissals, 1);
             EXPECT_EQ(view.shownContent(), Content::Outcome);
         }},
        {"Refresh", [](InlineDecisionsView& view) { return view.refreshButton(); },
         [](const Server& server, const InlineDecisionsView&) {
             EXPECT_EQ(server.fetches, 3); // on screen, on opening the request, and once for the click
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Server, model and view are new for each case, so the counts start at zero.
        Server server;
        make(server);
        // Old enough to be cleared with "No longer needed".
        for (ApprovalCard& card : server.cards)
            card.createdAt = QDateTime::currentDateTimeUtc().addDays(-9).toString(Qt::ISODate);
        InlineDecisionsModel model({}, server.operations());
        InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {});
        view.resize(440, 620);
        view.show();
        settle();
        view.presenter().select(server.cards.first());
        // The second of the three fetches the Refresh case counts: show() made the first and the
        // double click adds one more.
        view.presenter().reload();
        settle();
        ASSERT_EQ(view.shownContent(), Content::Card);
        QAbstractButton* button = c.prepare(view);
        settle();
        // A hidden or disabled button would ignore the clicks, and a check that expects no action
        // would then pass for nothing.
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled());
        vantle::test::doubleClickAt(button, button->rect().center());
        c.check(server, view);
    }
}

