// The picker against a real HTTP server on loopback, through VantleAPI.
#include "VantleFalve/client/VantleAPI.h"
#include "VantleFalve/picker/FalveViewModel.h"
#include "VantleFalve/picker/PickerServerBackend.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;
using vantle::test::TestHttpServer;

namespace {

// p2 has a null version and no saved_at, so the decoder has to accept both a null and a missing
// field. The first destination is the unavailable one, which makes the load move the selection on
// to the second.
const QByteArray targetsBody = R"({
  "projects": [
    {"id": "p1", "name": "alpha", "path": "/srv/alpha", "version": 3, "saved_at": "2026-01-01T10:00:00Z"},
    {"id": "p2", "name": "beta", "path": "/srv/beta", "version": null}
  ],
  "destinations": [
    {"key": "claude", "label": "Claude", "kind": "automatic", "available": false, "reason": "Not signed in"},
    {"key": "gemini", "label": "Gemini", "kind": "web", "available": true}
  ]
})";

// The whole chain is real here: the model asks the backend, the backend asks VantleAPI, and that
// talks HTTP to the test server. Each object points to the one before it, so they are created in
// that order and taken down in reverse.
class PickerServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        ASSERT_TRUE(server.listen());
        QFile token(dir.filePath("token"));
        ASSERT_TRUE(token.open(QIODevice::WriteOnly));
        // The file ends in a newline that may not become part of the request header; the hand-off
        // test compares the header with the bare text.
        token.write("secret-token\n");
        token.close();

        VantleAPI::Options options;
        options.environment.port = QString::number(server.port());
        options.environment.runtimeDir = dir.path();
        options.environment.home = dir.path();
        // Stands in for starting the server program: it counts the attempts and starts nothing.
        // With a server already listening the count has to stay 0.
        options.launcher = [this](const QString&, const QStringList&) -> std::optional<QString> {
            ++starts;
            return std::nullopt;
        };
        api = std::make_unique<VantleAPI>(options);
        backend = std::make_unique<PickerServerBackend>(api.get());
        defaults = std::make_unique<Defaults>(QStringLiteral("picker.server.test"));
        // The system clock, since network answers take real time. These tests do not wait for the
        // timed close.
        model = std::make_unique<FalveViewModel>(backend.get(), &Clock::system(), defaults.get());
    }
    void TearDown() override
    {
        // Users before what they use: the model points to the backend, and the backend to the API
        // object.
        model.reset();
        backend.reset();
        api.reset();
        qputenv("XDG_CONFIG_HOME", previous);
    }

    QTemporaryDir dir;
    QByteArray previous;
    TestHttpServer server;
    std::unique_ptr<VantleAPI> api;
    std::unique_ptr<PickerServerBackend> backend;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<FalveViewModel> model;
    int starts = 0;
};

} // namespace

TEST_F(PickerServer, LoadsAndHandsOff)
{
    server.route("GET", "/api/falve-targets", TestHttpServer::json(200, targetsBody));
    server.route("POST", "/api/falve", TestHttpServer::json(200, R"({"ok": true, "mode": "automatic"})"));

    // Created before the load starts. The answer needs the event loop, which first runs inside
    // wait(), so the signal cannot slip by before the wait begins.
    QSignalSpy loaded(model.get(), &FalveViewModel::projectsChanged);
    model->reset();
    model->load();
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_EQ(model->projects().size(), 2);
    EXPECT_EQ(model->destinations().size(), 2);
    EXPECT_EQ(model->selectedDestKey(), "gemini") << "claude is unavailable";

    // From the first row to the second, so the request has to name p2 and a fixed first row would
    // be noticed.
    model->moveSelection(+1);
    QSignalSpy result(model.get(), &FalveViewModel::resultMessageChanged);
    model->performFalve();
    // No event has been handled since the call, so this is the state before the server could
    // answer.
    EXPECT_TRUE(model->busy());
    ASSERT_TRUE(result.wait(5000));
    // The answer has ok but no message, which gives the fixed text.
    EXPECT_EQ(model->resultMessage(), QStringLiteral("Done."));
    EXPECT_FALSE(model->busy());

    const auto posts = server.requestsTo("/api/falve");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].header("X-Vantle-Token"), "secret-token");
    const QJsonObject body = QJsonDocument::fromJson(posts[0].body).object();
    EXPECT_TRUE(body.contains("dest"));
    EXPECT_EQ(body.value("dest").toString(), "gemini");
    // Looks for the id anywhere in the body, so this check does not depend on the name of the
    // field that carries it.
    EXPECT_TRUE(QString::fromUtf8(posts[0].body).contains("p2"));
    EXPECT_EQ(defaults->string("lastDestination"), QStringLiteral("gemini"));
    EXPECT_EQ(starts, 0);
}

TEST_F(PickerServer, ServerErrorsBecomeTheShownText)
{
    // The sentence in the JSON body has to reach the model word for word, in place of a general
    // text about status 500.
    server.route("GET", "/api/falve-targets", TestHttpServer::json(500, R"({"error": "Index is rebuilding"})"));
    QSignalSpy failed(model.get(), &FalveViewModel::loadErrorChanged);
    model->reset();
    model->load();
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(model->loadError(), QStringLiteral("Index is rebuilding"));
    EXPECT_TRUE(model->projects().isEmpty());
}
