// The decision panel with its default operations (the process-wide server
// client) against a loopback server whose first send fails: the panel loads
// the request again and shows what the server holds now, with the typed note
// still in sight, and sends nothing by itself.
#include "VantleFalve/decisions/DecisionPanelController.h"
#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "platform/Notifications.h"
#include "approvals_server_environment.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <gtest/gtest.h>

using namespace vantle;
using vantle::test::TestHttpServer;

namespace {

QByteArray approvals(const QByteArray& updatedAt, bool withT1 = true)
{
    QByteArray list = R"({"id": "t2", "title": "Other", "lane": "blog", "detail": "Other one",
        "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-02T00:00:00Z", "project_id": "p"})";
    if (withT1)
        list = R"({"id": "t1", "title": "Publish", "lane": "blog", "detail": "Ship it", "attempts": 2,
            "created_at": "2026-01-01T00:00:00Z", "updated_at": ")"
            + updatedAt + R"(", "project_id": "p"}, )" + list;
    return R"({"approvals": [)" + list + "]}";
}

// Notifications withdrawn after a success go nowhere.
class QuietCenter final : public NotificationCenter {
public:
    void setCategories(const QHash<QString, QList<NotificationAction>>&) override {}
    void authorization(std::function<void(Authorization)> done) override { done(Authorization::Authorized); }
    void add(const NotificationRequest&, std::function<void(std::optional<QString>)> done) override { done({}); }
    QStringList deliveredIdentifiers() const override { return {}; }
    void removeDelivered(const QStringList&) override {}
};

class PanelAgainstServer : public vantle::test::ApprovalsServerEnvironment {
protected:
    void SetUp() override
    {
        NotificationCenter::setCurrent(&center);
        server->clearRoutes();
        server->clearRecords();
    }
    void TearDown() override { NotificationCenter::setCurrent(nullptr); }

    // The panel on request t1 with a note typed in send-back mode, sent.
    void sendNote(DecisionPanelController& panel, const QString& note)
    {
        panel.show(QStringLiteral("t1"));
        ASSERT_WAIT_TRUE(panel.model().shownCard() != nullptr, 10000);
        panel.model().setSendingBack(true);
        panel.model().setNote(note);
        emit panel.view()->sendBackButton()->clicked();
        ASSERT_TRUE(panel.model().isSubmitting());
    }
    static QJsonObject bodyOf(const TestHttpServer::Request& request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    QuietCenter center;
};

} // namespace

TEST_F(PanelAgainstServer, ASendRefusedForAChangedRequestShowsItsCurrentDetailsWithTheNote)
{
    // The request changes at the server just as the note goes: the first send
    // is refused as stale, the list now holds the new stamp.
    QByteArray stamp = "2026-03-09T09:30:15.250Z";
    int posts = 0;
    server->route("GET", "/api/approvals",
                  [&stamp](const TestHttpServer::Request&) { return TestHttpServer::json(200, approvals(stamp)); });
    server->route("POST", "/api/task-reject-reviewed", [&](const TestHttpServer::Request&) {
        if (++posts == 1) {
            stamp = "2026-03-09T09:31:00.000Z";
            return TestHttpServer::json(409, R"({"error": "This request changed since you saw it."})");
        }
        return TestHttpServer::json(200, R"({"ok": true})");
    });
    DecisionPanelController panel;
    sendNote(panel, QStringLiteral("Cite the source"));

    ASSERT_WAIT_EQ(panel.model().actionError().value_or(QString()), DecisionViewModel::changedText, 10000);
    ASSERT_TRUE(panel.model().shownCard());
    EXPECT_EQ(panel.model().shownCard()->updatedAt, "2026-03-09T09:31:00.000Z");
    EXPECT_EQ(panel.model().note(), "Cite the source");
    EXPECT_TRUE(panel.model().sendingBack());
    EXPECT_EQ(server->requestsTo("/api/task-reject-reviewed").size(), 1); // nothing sent by itself

    // Sent again by the user, it goes against the request as it is now.
    emit panel.view()->sendBackButton()->clicked();
    ASSERT_WAIT_EQ(panel.model().confirmation().value_or(QString()), QStringLiteral("Sent back"), 10000);
    const auto sent = server->requestsTo("/api/task-reject-reviewed");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(bodyOf(sent[1]).value("expected_updated_at").toString(), "2026-03-09T09:31:00.000Z");
    EXPECT_EQ(bodyOf(sent[1]).value("note").toString(), "Cite the source");
}

TEST_F(PanelAgainstServer, ASendWhoseAnswerWasLostShowsTheRequestGoneAndTheNote)
{
    // The server takes the send, then the connection closes unanswered.
    bool taken = false;
    server->route("GET", "/api/approvals", [&taken](const TestHttpServer::Request&) {
        return TestHttpServer::json(200, approvals("2026-03-09T09:30:15.250Z", !taken));
    });
    server->route("POST", "/api/task-reject-reviewed", [&taken](const TestHttpServer::Request&) {
        taken = true;
        TestHttpServer::Response dropped;
        dropped.dropConnection = true;
        return dropped;
    });
    DecisionPanelController panel;
    sendNote(panel, QStringLiteral("Shorter, please"));

    ASSERT_WAIT_TRUE(std::holds_alternative<DecisionViewModel::Empty>(panel.model().phase()), 10000);
    const auto& empty = std::get<DecisionViewModel::Empty>(panel.model().phase());
    EXPECT_EQ(empty.message, DecisionPanelController::alreadyMadeText);
    EXPECT_EQ(empty.waitingCount, 1);
    const auto* note = panel.view()->findChild<QLabel*>(QStringLiteral("decision-unsent-note"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "Shorter, please");
    // It may well have been acted on: not called unsent, and the outcome is
    // said to be unknown.
    EXPECT_TRUE(empty.outcomeUnknown);
    const auto* heading = panel.view()->findChild<QLabel*>(QStringLiteral("decision-note-heading"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->text(), DecisionViewModel::keptNoteText);
    EXPECT_TRUE(panel.view()->findChild<QLabel*>(QStringLiteral("decision-outcome-unknown")));
    EXPECT_EQ(server->requestsTo("/api/task-reject-reviewed").size(), 1);
}
