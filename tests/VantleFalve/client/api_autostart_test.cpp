// The automatic start of the server: a fake start.py under a temporary home
// records how it was run and tells the test to bring the server up.

#include "api_test_support.h"

#include "platform/Clock.h"

#include <QTimer>

using namespace vantle;
using namespace vantle::test;
using namespace std::chrono_literals;

namespace {

using R = TestHttpServer::Response;

const QByteArray kTargets = R"({"projects":[],"destinations":[]})";

// Records its arguments, one line per run, in <home>/start-calls.txt.
const char* kFakeStartScript = R"(import os, sys
home = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
with open(os.path.join(home, "start-calls.txt"), "a") as f:
    f.write("\t".join(sys.argv) + "\n")
)";

struct StartHarness : ApiHarness {
    QList<QPair<QString, QStringList>> launches;
    bool bringUpOnStart = true;
    QTimer watcher;

    StartHarness()
    {
        QDir().mkpath(home.filePath("Projects/vantle"));
        QFile script(home.filePath("Projects/vantle/start.py"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kFakeStartScript);
        script.close();
        options.launcher = [this](const QString& program, const QStringList& args) {
            launches.append({program, args});
            return launchDetached(program, args);
        };
        // The "server" comes up once the script has run.
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            if (bringUpOnStart && !server.isListening() && !scriptRuns().isEmpty())
                server.restart();
        });
        watcher.start(10);
    }

    QStringList scriptRuns() const
    {
        QFile f(home.filePath("start-calls.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QString scriptPath() const { return home.filePath("Projects/vantle/start.py"); }
};

} // namespace

TEST(VantleApiAutoStart, StartsOnceProbesAndRepeatsTheRequest)
{
    StartHarness h;
    h.server.route("GET", "/api/falve-targets", R::json(200, kTargets));
    h.server.stop();
    auto r = await<ApiResult<FalveTargetsResponse>>([&](auto cb) { h.client().fetchTargets(cb); });
    ASSERT_TRUE(r) << r.error().errorDescription().toStdString();
    ASSERT_EQ(h.launches.size(), 1);
    EXPECT_EQ(h.launches.at(0).first, "/usr/bin/env");
    EXPECT_EQ(h.launches.at(0).second, (QStringList{"python3", h.scriptPath(), "--background"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.scriptRuns().isEmpty(); }, 5000));
    EXPECT_EQ(h.scriptRuns(), QStringList{h.scriptPath() + "\t--background"});
    // Probes before the server is up are refused and leave no record: the one
    // that finds it up, then exactly one repeat of the request itself.
    const auto requests = h.server.requestsTo("/api/falve-targets");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests.last().hasHeader("X-Vantle-Token"));
}

TEST(VantleApiAutoStart, HandOffIsSentOnceAfterAStart)
{
    StartHarness h;
    h.server.route("GET", "/api/falve-targets", R::json(200, kTargets));
    h.server.route("POST", "/api/falve", R::json(200, R"({"ok":true,"message":"Sent"})"));
    h.server.stop();
    auto r = await<ApiResult<FalveResult>>([&](auto cb) { h.client().postFalve("p1", "claude", cb); });
    ASSERT_TRUE(r) << r.error().errorDescription().toStdString();
    EXPECT_EQ(r->message, "Sent");
    EXPECT_EQ(h.launches.size(), 1);
    EXPECT_EQ(h.server.requestsTo("/api/falve").size(), 1);
}

TEST(VantleApiAutoStart, NoStartForOperationsWithoutItOrWithoutToken)
{
    StartHarness h;
    h.server.stop();
    auto activity = await<ApiResult<ActivityResponse>>([&](auto cb) { h.client().fetchActivity(cb); });
    ASSERT_FALSE(activity);
    EXPECT_EQ(activity.error().kind(), VantleAPIError::Kind::ServerUnreachable);
    auto reject = await<ApiResult<void>>([&](auto cb) { h.client().rejectReviewedTask("t", "n", 1, "u", cb); });
    EXPECT_EQ(reject.error().kind(), VantleAPIError::Kind::ServerUnreachable);
    h.removeToken();
    auto targets = await<ApiResult<FalveTargetsResponse>>([&](auto cb) { h.client().fetchTargets(cb); });
    EXPECT_EQ(targets.error().kind(), VantleAPIError::Kind::TokenMissing);
    EXPECT_TRUE(h.launches.isEmpty());
}

TEST(VantleApiAutoStart, PostThatMayHaveArrivedIsNotRepeated)
{
    StartHarness h;
    h.options.timing.requestTimeout = 300ms;
    R hang;
    hang.hang = true;
    h.server.route("POST", "/api/task-approve", hang);
    // Headers and part of the body, then the connection closes.
    R cut = R::json(200, R"({"ok":tr)");
    cut.declaredLength = 100;
    h.server.route("POST", "/api/falve", cut);

    auto approve = await<ApiResult<void>>([&](auto cb) { h.client().approveTask("t1", 1, "u", cb); });
    ASSERT_FALSE(approve);
    // The server may have made the change: its outcome is unknown.
    EXPECT_EQ(approve.error().kind(), VantleAPIError::Kind::OutcomeUnknown);
    auto falve = await<ApiResult<FalveResult>>([&](auto cb) { h.client().postFalve("p", "d", cb); });
    ASSERT_FALSE(falve);
    EXPECT_EQ(falve.error().kind(), VantleAPIError::Kind::OutcomeUnknown);
    // Closed after the request arrived, before any answer: the network layer
    // must not send it again on its own either.
    R dropped;
    dropped.dropConnection = true;
    h.server.route("POST", "/api/task-reject-reviewed", dropped);
    auto reject = await<ApiResult<void>>([&](auto cb) { h.client().rejectReviewedTask("t1", "n", 1, "u", cb); });
    ASSERT_FALSE(reject);
    EXPECT_EQ(reject.error().kind(), VantleAPIError::Kind::OutcomeUnknown);
    h.server.route("POST", "/api/falve", dropped);
    auto falve2 = await<ApiResult<FalveResult>>([&](auto cb) { h.client().postFalve("p", "d", cb); });
    ASSERT_FALSE(falve2);

    EXPECT_TRUE(h.launches.isEmpty());
    EXPECT_EQ(h.server.requestsTo("/api/task-approve").size(), 1);
    EXPECT_EQ(h.server.requestsTo("/api/falve").size(), 2);
    EXPECT_EQ(h.server.requestsTo("/api/task-reject-reviewed").size(), 1);
}

TEST(VantleApiAutoStart, MissingScriptAndFailedLaunch)
{
    ApiHarness h;
    h.server.stop();
    auto missing = await<ApiResult<QList<ApprovalCard>>>([&](auto cb) { h.client().approvals(cb); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().errorDescription(),
              "start.py not found at " + h.home.filePath("Projects/vantle/start.py") + "; can't auto-start the server.");

    QDir().mkpath(h.home.filePath("Projects/vantle"));
    QFile(h.home.filePath("Projects/vantle/start.py")).open(QIODevice::WriteOnly);
    int launches = 0;
    h.options.launcher = [&](const QString&, const QStringList&) -> std::optional<QString> {
        ++launches;
        return QStringLiteral("No such file or directory");
    };
    h.make();
    auto failed = await<ApiResult<FalveTargetsResponse>>([&](auto cb) { h.client().fetchTargets(cb); });
    ASSERT_FALSE(failed);
    const QString text = "Can't reach the VANTLE server. Failed to launch start.py: No such file or directory";
    EXPECT_EQ(failed.error().errorDescription(), text);
    // Within the back-off the same failure is reported without a second launch.
    auto again = await<ApiResult<FalveTargetsResponse>>([&](auto cb) { h.client().fetchTargets(cb); });
    EXPECT_EQ(again.error().errorDescription(), text);
    EXPECT_EQ(launches, 1);
}

TEST(VantleApiAutoStart, OneStartAtATimeAndNoneWithinTheBackOff)
{
    StartHarness h;
    ManualClock clock;
    h.options.clock = &clock;
    h.bringUpOnStart = false; // the server stays down
    h.server.stop();
    VantleAPI& api = h.client();

    // Drives the manual clock while waiting, so the 5 s of probing pass quickly.
    auto drive = [&](std::function<bool()> done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            QTest::qWait(2);
            clock.advance(100ms);
        }
        return done();
    };

    std::optional<ApiResult<QList<ApprovalCard>>> a, b;
    std::optional<ApiResult<FalveTargetsResponse>> c;
    api.approvals([&](auto r) { a = r; });
    api.approvals([&](auto r) { b = r; });
    api.fetchTargets([&](auto r) { c = r; });
    ASSERT_TRUE(drive([&] { return a && b && c; }));
    EXPECT_EQ(h.launches.size(), 1);
    for (const VantleAPIError& e : {a->error(), b->error(), c->error()})
        EXPECT_EQ(e.kind(), VantleAPIError::Kind::ServerUnreachable);

    // A poll soon after: no second launch, the failure comes at once.
    clock.advance(10s);
    auto soon = await<ApiResult<QList<ApprovalCard>>>([&](auto cb) { api.approvals(cb); });
    EXPECT_EQ(soon.error().kind(), VantleAPIError::Kind::ServerUnreachable);
    EXPECT_EQ(h.launches.size(), 1);

    // After the back-off a new start is allowed.
    clock.advance(30s);
    std::optional<ApiResult<QList<ApprovalCard>>> later;
    api.approvals([&](auto r) { later = r; });
    ASSERT_TRUE(drive([&] { return later.has_value(); }));
    EXPECT_EQ(h.launches.size(), 2);
}
