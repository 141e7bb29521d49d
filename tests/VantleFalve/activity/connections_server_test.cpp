// The Connections controller through the real server client against a
// loopback server: the nine endpoints, the token, the client's error texts
// and a re-check on a real (short) timer.
#include "VantleFalve/activity/ConnectionRow.h"
#include "VantleFalve/activity/ConnectionsController.h"
#include "VantleFalve/activity/ConnectionsModel.h"
#include "VantleFalve/activity/ConnectionsView.h"
#include "VantleFalve/client/api_test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

using namespace vantle;
using namespace vantle::test;
using namespace std::chrono_literals;

namespace {

// Members are destroyed in reverse order: the controller goes first, then the backend it points
// to, and last the base with the client the backend uses. Swapping the two declarations would
// leave the controller with a dangling pointer during teardown.
struct ServerHarness : ApiHarness {
    std::unique_ptr<ServerConnectionsBackend> backend;
    std::unique_ptr<ConnectionsController> controller;

    ServerHarness()
    {
        backend = std::make_unique<ServerConnectionsBackend>(&client());
        ConnectionsController::Options o;
        o.backend = backend.get();
        // Short enough for a real re-check to happen within the test, yet long enough to tell it
        // from the first check.
        o.recheckDelay = 150ms;
        controller = std::make_unique<ConnectionsController>(o);
    }

    // True when no provider has a call running, which also holds before a first call has begun and
    // while a re-check is only waiting on its timer.
    bool idle()
    {
        const ConnectionsModel& m = controller->model();
        return !m.claudeBusy() && !m.grokBusy() && !m.geminiBusy();
    }
    // Finds a button by its object name, the same identifier UI automation uses. The result is
    // null when the window has no such child.
    QPushButton* button(const char* identifier)
    {
        return controller->window()->findChild<QPushButton*>(QString::fromUtf8(identifier));
    }
};

} // namespace

// Follows one session: the first check of all three providers, Claude's timed re-check, then
// connecting and cancelling Grok by clicking the real buttons.
TEST(ConnectionsServer, ChecksConnectsAndCancelsThroughTheClient)
{
    ServerHarness h;
    int claudeChecks = 0;
    // The answer depends on how often it was asked: the first request leaves Claude in
    // "needs_browser", a state that is checked again, and each later one says "connected".
    h.server.route("GET", QStringLiteral("/api/claude-connection"), [&](const TestHttpServer::Request&) {
        // Confirming in the browser, then connected on the next check.
        return ++claudeChecks == 1
            ? TestHttpServer::json(200, R"({"state":"needs_browser","message":"Confirm in your browser.","attempt_id":"a1"})")
            : TestHttpServer::json(200, R"({"state":"connected","message":"Claude is ready."})");
    });
    h.server.route("GET", QStringLiteral("/api/grok-connection"),
                   TestHttpServer::json(200, R"({"state":"unavailable","message":"Install first."})"));
    // A server error whose body is not JSON offers no message to show, so the row has to fall back
    // to a text of its own that names the provider.
    h.server.route("GET", QStringLiteral("/api/gemini-connection"), TestHttpServer::json(500, "oops"));
    h.server.route("POST", QStringLiteral("/api/setup-grok-connect"),
                   TestHttpServer::json(200, R"({"state":"installing","message":"Installing.","attempt_id":"g1"})"));
    h.server.route("POST", QStringLiteral("/api/setup-grok-cancel"),
                   TestHttpServer::json(200, R"({"state":"cancelled","message":"Cancelled."})"));

    h.controller->show();
    // The counter shows that Claude's first request really reached the server, which idle() alone
    // would not prove.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.idle() && claudeChecks == 1; }, 10000));
    ConnectionsModel& model = h.controller->model();
    EXPECT_EQ(model.grok().state, QStringLiteral("unavailable"));
    EXPECT_EQ(model.gemini().state, QStringLiteral("failed"));
    EXPECT_EQ(model.gemini().message, QStringLiteral("Gemini connection is unavailable. Try again."));
    for (const auto& request : h.server.requests())
        EXPECT_EQ(request.header("X-Vantle-Token"), QByteArray("secret-token"));

    // Claude is asked again once, after the re-check delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.claude().state == QLatin1String("connected"); }, 10000));
    // More than three re-check delays of 150 ms. "connected" is not checked again, so the count
    // must still be 2 afterwards.
    QTest::qWait(500);
    EXPECT_EQ(claudeChecks, 2);
    EXPECT_EQ(h.controller->view()->row(ConnectionProvider::Claude)->statusLabel()->text(),
              QStringLiteral("Connected"));

    // "Set up Grok", then "Cancel": POSTs with an empty JSON object.
    h.button("grok-connect-button")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.grok().state == QLatin1String("installing"); }, 10000));
    // "installing" is a state that offers Cancel, so the button must have appeared before it can
    // be clicked.
    ASSERT_TRUE(h.button("grok-cancel-button")->isVisible());
    h.button("grok-cancel-button")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.grok().state == QLatin1String("cancelled"); }, 10000));
    for (const QString& path : {QStringLiteral("/api/setup-grok-connect"), QStringLiteral("/api/setup-grok-cancel")}) {
        const auto posts = h.server.requestsTo(path);
        // Exactly one POST for each click; stopping here on a wrong count also protects the access
        // to posts[0].
        ASSERT_EQ(posts.size(), 1) << path.toStdString();
        EXPECT_EQ(posts[0].method, QByteArray("POST"));
        EXPECT_EQ(QJsonDocument::fromJson(posts[0].body).object(), QJsonObject());
    }
    // "installing" is checked again for Grok but "cancelled" is not, so no timer may be left over
    // from the earlier state.
    EXPECT_FALSE(h.controller->recheckPending(ConnectionProvider::Grok));
}

// Two rows fail in different ways while the third succeeds, which shows that a failure stays
// within its own row. A missing token is then tried on the row that was connected.
TEST(ConnectionsServer, ClientFailuresBecomeFailedRows)
{
    ServerHarness h;
    // An error answer with a readable "error" member: its text must reach the row word for word.
    h.server.route("GET", QStringLiteral("/api/claude-connection"),
                   TestHttpServer::json(409, R"({"ok":false,"error":"Another sign-in is running."})"));
    // Valid JSON with a number where the state string belongs, so the request succeeds but
    // decoding its answer fails.
    h.server.route("GET", QStringLiteral("/api/grok-connection"), TestHttpServer::json(200, R"({"state":1})"));
    h.server.route("GET", QStringLiteral("/api/gemini-connection"),
                   TestHttpServer::json(200, R"({"state":"connected","message":"ok"})"));
    h.controller->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.idle(); }, 10000));
    ConnectionsModel& model = h.controller->model();
    EXPECT_EQ(model.claude().state, QStringLiteral("failed"));
    EXPECT_EQ(model.claude().message, QStringLiteral("Another sign-in is running."));
    EXPECT_EQ(model.grok().state, QStringLiteral("failed"));
    // Only the fixed beginning is compared; the detail after it is left open.
    EXPECT_TRUE(model.grok().message.startsWith(QStringLiteral("Unexpected response from server: ")));
    EXPECT_EQ(model.gemini().state, QStringLiteral("connected"));

    // Without a token nothing is sent at all.
    h.removeToken();
    // Drops the requests made by show(), so that the empty list checked at the end speaks only of
    // the refresh without a token.
    h.server.clearRecords();
    h.controller->refreshGemini();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.idle(); }, 10000));
    EXPECT_EQ(model.gemini().message, QStringLiteral("No token at ~/.local/share/vantle/token. Is the server running?"));
    EXPECT_TRUE(h.server.requests().isEmpty());
}
