// The inline decisions model and the evidence chips' opener with their
// default operations: the process-wide server client against a loopback
// server that speaks the approvals endpoints.
#include "VantleFalve/client/VantleAPI.h"
#include "VantleFalve/decisions/EvidenceChips.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "approvals_server_environment.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;
using vantle::test::TestHttpServer;

namespace {

// By creation time the two requests are alike; only the last update sets t2 far behind t1. Only t1
// has an attempts field, which its approval is checked against.
const QByteArray kApprovals = R"({"approvals": [
  {"id": "t1", "title": "Publish", "lane": "blog", "detail": "Ship it", "attempts": 2,
   "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-03-09T09:30:15.250Z", "project_id": "p"},
  {"id": "t2", "title": "Old", "lane": "blog", "detail": "Old one",
   "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-02T00:00:00Z", "project_id": "p"}
]})";

// Each test begins with just the list endpoint routed and no recorded requests, so it adds the
// POST routes it wants and its post counts cover its own traffic.
class ServerEnvironment : public vantle::test::ApprovalsServerEnvironment {
protected:
    void SetUp() override
    {
        // Clearing has to come before route(), or it would drop the list endpoint again.
        server->clearRoutes();
        server->clearRecords();
        server->route("GET", "/api/approvals", TestHttpServer::json(200, kApprovals));
    }
};

// Turns a completion into a return value by running the event loop until a result is stored or 10
// seconds pass. An empty optional means no answer came; a filled one still holds success or an
// error. So callers look twice: *approved tells whether the call succeeded, **approved is the bool
// it gave.
template <class T>
std::optional<InlineDecisionsModel::Result<T>> wait(std::function<void(InlineDecisionsModel::Completion<T>)> start)
{
    std::optional<InlineDecisionsModel::Result<T>> outcome;
    start([&outcome](InlineDecisionsModel::Result<T> r) { outcome = std::move(r); });
    // The flag can go unused because a timeout already shows as an empty outcome.
    [[maybe_unused]] const bool ended = QTest::qWaitFor([&] { return outcome.has_value(); }, 10000);
    return outcome;
}

// A body that is not a JSON object gives an empty object, so a comparison fails instead of
// crashing.
QJsonObject bodyOf(const TestHttpServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

TEST_F(ServerEnvironment, RefreshAndApproveThroughTheClient)
{
    server->route("POST", "/api/task-approve", TestHttpServer::json(200, R"({"ok": true})"));
    InlineDecisionsModel model;
    bool refreshed = false;
    model.refresh([&] { refreshed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 10000));
    ASSERT_FALSE(model.error()) << model.error()->toStdString();
    ASSERT_EQ(model.cards().size(), 2);

    // A copy, because the approval takes this card out of the model's list.
    const ApprovalCard card = model.cards().first();
    // No note means approve; a note, as in the send-back test, means send back.
    const auto approved = wait<bool>([&](auto done) { model.submit(card, std::nullopt, done); });
    ASSERT_TRUE(approved);
    ASSERT_TRUE(*approved) << approved->error().errorDescription().toStdString();
    EXPECT_TRUE(**approved);
    const auto posts = server->requestsTo("/api/task-approve");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].header("X-Vantle-Token"), "decisions-token");
    // The attempt expected is the next one: the card says 2, so 3 is sent. The update time goes
    // back exactly as received, milliseconds included.
    EXPECT_EQ(bodyOf(posts[0]), (QJsonObject{{"id", "t1"}, {"expected_attempt", 3},
                                            {"expected_updated_at", "2026-03-09T09:30:15.250Z"}}));
    EXPECT_EQ(model.cards().size(), 1);
}

TEST_F(ServerEnvironment, SendBackWithAnOldServerSaysSo)
{
    // No route: the send-back endpoint answers 404.
    InlineDecisionsModel model;
    bool refreshed = false;
    model.refresh([&] { refreshed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 10000));
    const auto sent = wait<bool>([&](auto done) { model.submit(model.cards().first(), QStringLiteral(" why "), done); });
    // An answer did arrive, and it is an error; a timeout would fail the first half.
    ASSERT_TRUE(sent && !*sent);
    EXPECT_EQ(sent->error().errorDescription(), "Update VANTLE before sending changes back. Nothing was sent.");
    // A failed send keeps both cards and ends the submission, so the user can try again.
    EXPECT_EQ(model.cards().size(), 2);
    EXPECT_FALSE(model.isSubmitting());
}

TEST_F(ServerEnvironment, DismissalMustBeEchoed)
{
    QByteArray answer = R"({"dismissed_ids": ["t2"], "count": 1})";
    // The handler reads answer by reference, so assigning to it below changes the next reply
    // without a new route.
    server->route("POST", "/api/approval-dismiss", [&answer](const TestHttpServer::Request&) {
        return TestHttpServer::json(200, answer);
    });
    InlineDecisionsModel model;
    bool refreshed = false;
    model.refresh([&] { refreshed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 10000));
    // With this fixed clock t1 was updated a little over a day ago and t2 more than two months
    // ago, so t2 alone is clearable.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    const QList<ApprovalCard> earlier = model.clearableEarlier(QStringLiteral("p"), now);
    ASSERT_EQ(earlier.size(), 1);
    EXPECT_EQ(earlier[0].id, "t2");

    // An answer that names other ids fails and keeps the confirmation.
    answer = R"({"dismissed_ids": ["t9"], "count": 1})";
    ASSERT_TRUE(model.beginDismiss(earlier));
    const auto mismatched = wait<bool>([&](auto done) { model.confirmDismiss(done); });
    ASSERT_TRUE(mismatched && !*mismatched);
    EXPECT_EQ(mismatched->error().errorDescription(),
              "Unexpected response from server: Dismissal response did not match the selected requests");
    // The item is still held after the failure, which is why the next confirmDismiss needs no new
    // beginDismiss.
    EXPECT_EQ(model.dismissItems().size(), 1);

    answer = R"({"dismissed_ids": ["t2"], "count": 1})";
    const auto dismissed = wait<bool>([&](auto done) { model.confirmDismiss(done); });
    ASSERT_TRUE(dismissed && *dismissed);
    EXPECT_TRUE(**dismissed);
    const auto posts = server->requestsTo("/api/approval-dismiss");
    // The mismatched attempt reached the server too, so there are two posts.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(posts[1].body).object().value("items").toArray().size(), 1);
    EXPECT_EQ(model.cards().size(), 1);
    EXPECT_TRUE(model.dismissItems().isEmpty());
}

TEST_F(ServerEnvironment, EvidencePagesKeepTheTokenOffTheAddress)
{
    const EvidenceOpener opener = EvidenceOpener::system();
    const std::optional<QUrl> page = opener.approvalsPage(QStringLiteral("t1"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isLocalFile());
    EXPECT_FALSE(page->toString().contains("decisions-token"));
    QFile file(page->toLocalFile());
    // Masking leaves just the group and other bits; none may be set, so the file is open to its
    // owner alone.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("task=t1"));

    // Without a token there is no page.
    QFile::remove(dir->filePath("runtime/token"));
    // The same opener now finds nothing, so the token is read at each call and not kept from the
    // first.
    EXPECT_FALSE(opener.approvalsPage(QStringLiteral("t1")));
    // Puts the token file back, since SetUp does not write one.
    QFile token(dir->filePath("runtime/token"));
    ASSERT_TRUE(token.open(QIODevice::WriteOnly));
    token.write("decisions-token\n");
}
