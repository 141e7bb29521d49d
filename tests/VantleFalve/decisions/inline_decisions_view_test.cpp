// The inline approvals list as widgets on the offscreen platform: the header
// follows the selection, the embedded card survives typing (rebuilding it
// would drop the note field), and an offscreen render fetches nothing and
// stands without a scroll view.
#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "VantleFalve/decisions/InlineDecisionsView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;
using Content = InlineDecisionsView::Content;

namespace {

ApprovalCard card(const QString& id)
{
    ApprovalCard c;
    c.id = id;
    c.title = QStringLiteral("Request & ") + id;
    c.lane = QStringLiteral("ops");
    c.projectId = QStringLiteral("p1");
    c.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
    c.presentation = ApprovalPresentation{{}, {QStringLiteral("Ship")}, {}, false, {}};
    return c;
}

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

} // namespace

TEST(InlineDecisionsView, HeaderAndCardFollowTheSelectionAndTypingKeepsTheCard)
{
    Fetches server;
    server.cards = {card("a"), card("b")};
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

    DecisionView* shown = view.decisionView();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->noteField());
    QTest::keyClicks(shown->noteField(), QStringLiteral("wait"));
    EXPECT_EQ(view.decisionView(), shown);
    EXPECT_EQ(model.decision().note(), "wait");
    EXPECT_FALSE(view.backButton()->isEnabled());
    QTest::mouseClick(shown->laterButton(), Qt::LeftButton); // refused while a note is typed
    EXPECT_EQ(view.shownContent(), Content::Card);
}

TEST(InlineDecisionsView, OffscreenRenderFetchesNothingAndHasNoScrollView)
{
    AppRenderMode::setPreviewRender(true);
    Fetches server;
    InlineDecisionsModel model({card("a")}, server.operations());
    InlineDecisionsView view(&model, QStringLiteral("p1"), std::nullopt, {}, {});
    view.resize(440, 620);
    view.show();
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    AppRenderMode::setPreviewRender(false);
    EXPECT_EQ(server.count, 0);
    EXPECT_EQ(view.shownContent(), Content::List);
    EXPECT_FALSE(qobject_cast<QScrollArea*>(view.contentWidget()));
}
