// A send-back whose answer is lost: the loopback server takes the note and
// closes the connection without answering. The inline approvals list then
// says that the outcome is unknown, keeps the note with "Copy note" under a
// heading that does not call it unsent, and tells what became of the request
// (gone, changed or still the same), sending nothing by itself.
#include "VantleFalve/client/VantleAPIError.h"
#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "VantleFalve/decisions/InlineDecisionsView.h"
#include "approvals_server_environment.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;
using vantle::test::TestHttpServer;
using Content = InlineDecisionsView::Content;

namespace {

QByteArray approvals(const QByteArray& updatedAt, bool withT1)
{
    QByteArray list = R"({"id": "t2", "title": "Other", "lane": "blog", "detail": "Other one",
        "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-02T00:00:00Z", "project_id": "p"})";
    if (withT1)
        list = R"({"id": "t1", "title": "Publish", "lane": "blog", "detail": "Ship it", "attempts": 2,
            "created_at": "2026-01-01T00:00:00Z", "updated_at": ")"
            + updatedAt + R"(", "project_id": "p"}, )" + list;
    return R"({"approvals": [)" + list + "]}";
}

QStringList texts(const QWidget* root)
{
    QStringList all;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root))
            all << label->text();
    return all;
}

class LostAnswer : public vantle::test::ApprovalsServerEnvironment {
protected:
    void SetUp() override
    {
        server->clearRoutes();
        server->clearRecords();
    }
};

} // namespace

TEST_F(LostAnswer, TheListSaysTheOutcomeIsUnknownAndWhatBecameOfTheRequest)
{
    const QString unknown = VantleAPIError::outcomeUnknown().errorDescription();
    enum class After { Gone, Changed, Unchanged };
    for (const After after : {After::Gone, After::Changed, After::Unchanged}) {
        SCOPED_TRACE(after == After::Gone ? "gone" : after == After::Changed ? "changed" : "unchanged");
        server->clearRoutes();
        server->clearRecords();
        bool taken = false;
        server->route("GET", "/api/approvals", [&taken, after](const TestHttpServer::Request&) {
            if (!taken || after == After::Unchanged)
                return TestHttpServer::json(200, approvals("2026-03-09T09:30:15.250Z", true));
            if (after == After::Gone)
                return TestHttpServer::json(200, approvals({}, false));
            return TestHttpServer::json(200, approvals("2026-03-09T09:40:00.000Z", true));
        });
        // The server takes the note, then the connection closes unanswered.
        server->route("POST", "/api/task-reject-reviewed", [&taken](const TestHttpServer::Request&) {
            taken = true;
            TestHttpServer::Response dropped;
            dropped.dropConnection = true;
            return dropped;
        });

        InlineDecisionsModel model;
        InlineDecisionsView view(&model, QStringLiteral("p"), QStringLiteral("t1"), {}, {});
        view.resize(440, 620);
        view.show();
        ASSERT_WAIT_EQ(int(view.shownContent()), int(Content::Card), 10000);
        DecisionView* card = view.decisionView();
        card->sendBackButton()->click();
        card->noteField()->setText(QStringLiteral("Shorter, please"));
        model.decision().setNote(QStringLiteral("Shorter, please"));
        card->sendBackButton()->click(); // "Send note"
        ASSERT_WAIT_TRUE(!model.decision().isSubmitting() && !model.isSubmitting(),
                         10000);
        // The list is fetched again after the lost answer; what it holds
        // decides what shows.
        ASSERT_WAIT_TRUE(server->requestsTo("/api/approvals").size() >= 3, 10000);
        if (after == After::Unchanged)
            QTest::qWait(300);
        else
            ASSERT_WAIT_TRUE(model.requestChanged(), 10000);
        EXPECT_EQ(server->requestsTo("/api/task-reject-reviewed").size(), 1) << "sent again by itself";

        if (after == After::Unchanged) {
            // Still the same: the card stays with the note in its field, and
            // says the outcome is unknown.
            ASSERT_EQ(view.shownContent(), Content::Card);
            EXPECT_EQ(model.decision().actionError().value_or(QString()), unknown);
            ASSERT_TRUE(view.decisionView()->noteField());
            EXPECT_EQ(view.decisionView()->noteField()->text(), "Shorter, please");
            EXPECT_TRUE(view.decisionView()->errorLabel()->isVisible());
            EXPECT_FALSE(texts(&view).contains(DecisionViewModel::unsentNoteText));
            continue;
        }
        ASSERT_EQ(view.shownContent(), Content::Changed);
        const QStringList shown = texts(view.contentWidget());
        EXPECT_TRUE(shown.contains(after == After::Gone ? QStringLiteral("This request is no longer waiting for approval.")
                                                        : DecisionViewModel::changedText))
            << shown.join(" | ").toStdString();
        if (after == After::Gone) {
            EXPECT_FALSE(shown.contains(DecisionViewModel::changedText)) << "a request that is gone did not change";
        }
        EXPECT_TRUE(shown.contains(unknown)) << shown.join(" | ").toStdString();
        EXPECT_FALSE(shown.contains(DecisionViewModel::unsentNoteText)) << "the note may well have been sent";
        EXPECT_TRUE(shown.contains(DecisionViewModel::keptNoteText));
        auto* note = view.findChild<QLabel*>(QStringLiteral("inline-decisions-unsent-note"));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text(), "Shorter, please");
        EXPECT_TRUE(view.findChild<QAbstractButton*>(QStringLiteral("inline-decisions-copy-note")));

        auto* review = view.findChild<QAbstractButton*>(QStringLiteral("inline-decisions-review-updated"));
        EXPECT_EQ(review != nullptr, after == After::Changed);
        if (review) {
            // The updated request opens without the note armed to go again.
            review->click();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            ASSERT_EQ(view.shownContent(), Content::Card);
            EXPECT_FALSE(model.decision().sendingBack());
            EXPECT_TRUE(model.decision().note().isEmpty());
        }
    }
}
