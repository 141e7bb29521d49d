// The stand-in VANTLE server (stand-ins/) as a real child process: every
// endpoint the client calls answers in a shape the client decodes, and the
// stand-in's start.py works as the client's automatic start.

#include "api_test_support.h"

#include <QProcess>
#include <QTcpServer>

#include <csignal>
#include <sys/stat.h>

using namespace vantle;
using namespace vantle::test;

namespace {

const QString kStandIns = QStringLiteral(VANTLE_SOURCE_DIR "/stand-ins");

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct StandIn {
    QTemporaryDir dir;
    quint16 port = freePort();
    QProcess process;

    QString runtimeDir() const { return dir.filePath("run"); }

    bool start()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("python3", {kStandIns + "/vantle_server.py", "--port", QString::number(port), "--runtime-dir",
                                  runtimeDir()});
        if (!process.waitForStarted(5000))
            return false;
        return QTest::qWaitFor([&] { return QFile::exists(runtimeDir() + "/token"); }, 10000);
    }

    VantleAPI::Options options() const
    {
        VantleAPI::Options o;
        o.environment.home = dir.path();
        o.environment.port = QString::number(port);
        o.environment.runtimeDir = runtimeDir();
        return o;
    }

    ~StandIn()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
};

template <class T> T ok(ApiResult<T> r)
{
    EXPECT_TRUE(r.has_value()) << (r ? std::string() : r.error().errorDescription().toStdString());
    if (!r)
        std::abort();
    if constexpr (!std::is_void_v<T>)
        return std::move(*r);
}

} // namespace

TEST(StandInServer, AnswersEveryEndpointInTheClientsShapes)
{
    StandIn server;
    ASSERT_TRUE(server.start());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(server.runtimeDir() + "/token").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(server.runtimeDir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    VantleAPI api(server.options());

    const auto targets = ok(await<ApiResult<FalveTargetsResponse>>([&](auto cb) { api.fetchTargets(cb); }));
    ASSERT_FALSE(targets.projects.isEmpty());
    ASSERT_FALSE(targets.destinations.isEmpty());
    const auto projects = ok(await<ApiResult<QList<FalveProject>>>([&](auto cb) { api.fetchActivityProjects(cb); }));
    EXPECT_EQ(projects, targets.projects);

    const auto falve = ok(await<ApiResult<FalveResult>>(
        [&](auto cb) { api.postFalve(targets.projects.at(0).id, targets.destinations.at(0).key, cb); }));
    EXPECT_EQ(falve.ok, true);
    ASSERT_TRUE(falve.job_id.has_value());
    auto unavailable = std::find_if(targets.destinations.cbegin(), targets.destinations.cend(),
                                    [](const FalveDestination& d) { return !d.available; });
    ASSERT_NE(unavailable, targets.destinations.cend());
    const auto refused = await<ApiResult<FalveResult>>(
        [&](auto cb) { api.postFalve(targets.projects.at(0).id, unavailable->key, cb); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errorDescription(), unavailable->reason.value_or(QString()));

    const auto activity = ok(await<ApiResult<ActivityResponse>>([&](auto cb) { api.fetchActivity(cb); }));
    bool sawText = false, sawImage = false;
    for (const ActivityItem& item : activity.items) {
        for (const ActivityOutput& output : item.outputs) {
            if (!output.asset_id)
                continue;
            auto preview = await<std::expected<ActivityOutputPreview, ActivityOutputError>>(
                [&](auto cb) { api.fetchActivityOutput(*output.asset_id, cb); });
            ASSERT_TRUE(preview) << preview.error().errorDescription().toStdString();
            sawText |= preview->isText();
            sawImage |= preview->isImage();
        }
    }
    EXPECT_TRUE(sawText && sawImage);
    EXPECT_EQ(activity.items.at(0).id, *falve.job_id);

    for (int provider = 0; provider < 3; ++provider) {
        SCOPED_TRACE(provider);
        if (provider == 0) {
            ok(await<ApiResult<ClaudeConnectionStatus>>([&](auto cb) { api.claudeConnection(cb); }));
            EXPECT_TRUE(ok(await<ApiResult<ClaudeConnectionStatus>>([&](auto cb) { api.connectClaude(cb); })).attempt_id);
            ok(await<ApiResult<ClaudeConnectionStatus>>([&](auto cb) { api.cancelClaudeConnection(cb); }));
        } else if (provider == 1) {
            ok(await<ApiResult<GrokConnectionStatus>>([&](auto cb) { api.grokConnection(cb); }));
            EXPECT_TRUE(ok(await<ApiResult<GrokConnectionStatus>>([&](auto cb) { api.connectGrok(cb); })).attempt_id);
            ok(await<ApiResult<GrokConnectionStatus>>([&](auto cb) { api.cancelGrokConnection(cb); }));
        } else {
            ok(await<ApiResult<GeminiConnectionStatus>>([&](auto cb) { api.geminiConnection(cb); }));
            ok(await<ApiResult<GeminiConnectionStatus>>([&](auto cb) { api.connectGemini(cb); }));
            ok(await<ApiResult<GeminiConnectionStatus>>([&](auto cb) { api.cancelGeminiConnection(cb); }));
        }
    }

    // The approval flow: approve one card, send one back with a stale triple
    // (refused), then dismiss it.
    const auto cards = ok(await<ApiResult<QList<ApprovalCard>>>([&](auto cb) { api.approvals(cb); }));
    ASSERT_GE(cards.size(), 2);
    const auto approve = DecisionNavigation::approvalRequest(cards.at(0));
    ASSERT_TRUE(approve);
    ok(await<ApiResult<void>>([&](auto cb) {
        api.approveTask(approve->id, approve->expectedAttempt, approve->expectedUpdatedAt, cb);
    }));
    const auto dismiss = DecisionNavigation::dismissRequest(cards.at(1));
    ASSERT_TRUE(dismiss);
    const auto stale = await<ApiResult<void>>([&](auto cb) {
        api.rejectReviewedTask(dismiss->id, "Redo it", dismiss->expectedAttempt + 5, dismiss->expectedUpdatedAt, cb);
    });
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().status(), 409);
    ok(await<ApiResult<void>>([&](auto cb) { api.dismissApprovals({*dismiss, *dismiss}, cb); }));
    const auto after = ok(await<ApiResult<QList<ApprovalCard>>>([&](auto cb) { api.approvals(cb); }));
    EXPECT_EQ(after.size(), cards.size() - 2);

    // A wrong token is refused.
    QFile token(server.runtimeDir() + "/token");
    ASSERT_TRUE(token.open(QIODevice::ReadOnly));
    const QByteArray real = token.readAll();
    token.close();
    QFile::remove(server.runtimeDir() + "/token");
    QFile wrong(server.runtimeDir() + "/token");
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
    wrong.write("not-the-token\n");
    wrong.close();
    const auto denied = await<ApiResult<ActivityResponse>>([&](auto cb) { api.fetchActivity(cb); });
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().status(), 401);
}

TEST(StandInServer, StartScriptIsTheClientsAutomaticStart)
{
    QTemporaryDir home;
    const quint16 port = freePort();
    const QString runtime = home.filePath("run");
    ASSERT_TRUE(QDir().mkpath(home.filePath("Projects")));
    ASSERT_TRUE(QFile::link(kStandIns, home.filePath("Projects/vantle")));
    // start.py reads these from the environment it inherits.
    qputenv("VANTLE_PORT", QByteArray::number(port));
    qputenv("VANTLE_RUNTIME_DIR", QFile::encodeName(runtime));

    VantleAPI::Options o;
    o.environment.home = home.path();
    o.environment.port = QString::number(port);
    o.environment.runtimeDir = runtime;
    VantleAPI api(o);

    // No token yet: the stand-in writes one when it starts, so create a stale
    // one for the first attempt (which finds the server down).
    QDir().mkpath(runtime);
    QFile stale(runtime + "/token");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old\n");
    stale.close();

    const auto targets = await<ApiResult<FalveTargetsResponse>>([&](auto cb) { api.fetchTargets(cb); }, 20000);
    ASSERT_TRUE(targets) << targets.error().errorDescription().toStdString();
    EXPECT_FALSE(targets->projects.isEmpty());

    QFile pidFile(runtime + "/stand-in-server.pid");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();
    ASSERT_GT(pid, 1);
    ::kill(pid_t(pid), SIGTERM);
    qunsetenv("VANTLE_PORT");
    qunsetenv("VANTLE_RUNTIME_DIR");
}
