// The stand-in VANTLE server (stand-ins/) as a real child process: every
// endpoint the client calls answers in a shape the client decodes, the
// stand-in's start.py works as the client's automatic start, and no stand-in
// outlives the test that started it, whichever way the test ends.

#include "api_test_support.h"

#include <QProcess>
#include <QTcpServer>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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

// How long a start may take on a loaded machine (a cold Python start under
// parallel builds has been seen to take more than 5 s).
constexpr int kStartHeadroomMs = 30000;

bool processGone(qint64 pid)
{
    if (pid <= 1)
        return true;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    // An orphan that has ended but was not reaped yet no longer runs either.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype paren = line.lastIndexOf(')');
    return paren > 0 && line.mid(paren + 2, 1) == "Z";
}

// Ends a stand-in server that something else started, on every way out of
// the scope that made it: its process id is read from the pid file it writes.
struct ServerByPidFile {
    QString pidFile;
    ~ServerByPidFile() { stop(); }
    qint64 pid() const
    {
        QFile f(pidFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
    void stop() const
    {
        const qint64 p = pid();
        if (p <= 1 || processGone(p))
            return;
        ::kill(pid_t(p), SIGTERM);
        if (!QTest::qWaitFor([&] { return processGone(p); }, 5000))
            ::kill(pid_t(p), SIGKILL);
    }
};

// The stand-in as a child process. Besides stopping it when the fixture
// goes, the server is told to stop by itself once this test process has
// ended, so even a crash or a time-out kill of the test leaks nothing.
struct StandIn {
    QTemporaryDir dir;
    quint16 port = freePort();
    QProcess process;

    QString runtimeDir() const { return dir.filePath("run"); }

    bool start()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("python3", {kStandIns + "/vantle_server.py", "--port", QString::number(port), "--runtime-dir",
                                  runtimeDir(), "--exit-with", QString::number(::getpid())});
        if (!process.waitForStarted(kStartHeadroomMs))
            return false;
        return QTest::qWaitFor([&] { return QFile::exists(runtimeDir() + "/token"); }, kStartHeadroomMs);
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

// Sets an environment variable for one scope.
struct ScopedEnv {
    QByteArray name, old;
    bool had;
    ScopedEnv(const char* n, const QByteArray& value) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
    {
        qputenv(n, value);
    }
    ~ScopedEnv()
    {
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};

// Answers the value of a successful result; a failure throws, so the test
// fails and every fixture above still stops its server.
template <class T> T ok(ApiResult<T> r)
{
    if (!r)
        throw std::runtime_error("call failed: " + r.error().errorDescription().toStdString());
    if constexpr (!std::is_void_v<T>)
        return std::move(*r);
}

// The client's automatic start of the stand-in through start.py under a
// temporary home (~/Projects/vantle links to stand-ins/). The server it
// starts stops with this process and with the returned guard.
struct AutoStart {
    QTemporaryDir home;
    quint16 port = freePort();
    QString runtime = home.filePath("run");
    ServerByPidFile server{runtime + "/stand-in-server.pid"};
    ScopedEnv portEnv{"VANTLE_PORT", QByteArray::number(port)}; // start.py reads these
    ScopedEnv runtimeEnv{"VANTLE_RUNTIME_DIR", QFile::encodeName(runtime)};
    ScopedEnv ownerEnv{"VANTLE_STANDIN_EXIT_WITH", QByteArray::number(::getpid())};

    VantleAPI::Options options() const
    {
        VantleAPI::Options o;
        o.environment.home = home.path();
        o.environment.port = QString::number(port);
        o.environment.runtimeDir = runtime;
        o.timing.startWait = std::chrono::milliseconds(kStartHeadroomMs);
        return o;
    }

    // Projects/vantle -> stand-ins, and a stale token for the first attempt
    // (which finds the server down); the stand-in writes a fresh one.
    bool prepare()
    {
        return QDir().mkpath(home.filePath("Projects")) && QFile::link(kStandIns, home.filePath("Projects/vantle"))
            && QDir().mkpath(runtime) && writeStaleToken();
    }
    bool writeStaleToken()
    {
        QFile stale(runtime + "/token");
        return stale.open(QIODevice::WriteOnly) && stale.write("old\n") == 4;
    }
};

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
    AutoStart start;
    ASSERT_TRUE(start.prepare());
    VantleAPI api(start.options());
    const auto targets =
        await<ApiResult<FalveTargetsResponse>>([&](auto cb) { api.fetchTargets(cb); }, 2 * kStartHeadroomMs);
    ASSERT_TRUE(targets) << targets.error().errorDescription().toStdString();
    EXPECT_FALSE(targets->projects.isEmpty());
    const qint64 pid = start.server.pid();
    ASSERT_GT(pid, 1);
    start.server.stop();
    EXPECT_TRUE(processGone(pid));
}

// Run only inside the next test, as a process of its own: starts one
// stand-in of each kind, writes their process ids and dies without any
// clean-up, as a test killed at its time-out would.
TEST(StandInServerHelper, StartsBothAndIsKilled)
{
    const QString out = qEnvironmentVariable("VANTLE_STANDIN_HELPER_OUT");
    if (out.isEmpty())
        GTEST_SKIP() << "runs only as the helper of NeverOutlivesItsTestProcess";
    auto* child = new StandIn; // never deleted: its clean-up must not be what helps
    ASSERT_TRUE(child->start());
    auto* start = new AutoStart;
    ASSERT_TRUE(start->prepare());
    auto* api = new VantleAPI(start->options());
    const auto targets =
        await<ApiResult<FalveTargetsResponse>>([&](auto cb) { api->fetchTargets(cb); }, 2 * kStartHeadroomMs);
    ASSERT_TRUE(targets);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(child->process.processId()) + ' ' + QByteArray::number(start->server.pid()));
    file.close();
    ::kill(::getpid(), SIGKILL);
}

TEST(StandInServer, NeverOutlivesItsTestProcess)
{
    QTemporaryDir tmp;
    const QString out = tmp.filePath("pids");
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTLE_STANDIN_HELPER_OUT", out);
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StandInServerHelper.*"});
    ASSERT_TRUE(helper.waitForFinished(4 * kStartHeadroomMs));
    EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit) << "the helper kills itself";

    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the helper did not get its servers up";
    const QList<QByteArray> pids = file.readAll().split(' ');
    ASSERT_EQ(pids.size(), 2);
    for (const QByteArray& text : pids) {
        const qint64 pid = text.toLongLong();
        ASSERT_GT(pid, 1);
        const bool gone = QTest::qWaitFor([&] { return processGone(pid); }, 10000);
        EXPECT_TRUE(gone) << "stand-in " << pid << " outlived its test";
        if (!gone)
            ::kill(pid_t(pid), SIGKILL);
    }
}
