// The model routes' transports on their own, offscreen: HTTPS requests
// against loopback servers (redirects, the credential header, the body cap),
// the Codex client and the bridge script as fixture scripts (arguments,
// standard input, empty and large output, cancel), and video jobs.
#include "palette/destinations/Inventory.h"
#include "palette/routes/BridgeScript.h"
#include "palette/routes/CodexClient.h"
#include "palette/routes/HttpsRoute.h"
#include "palette/routes/ModelNetwork.h"
#include "palette/routes/ModelRequests.h"
#include "palette/routes/VideoPoller.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "tests/palette/routes/model_fixtures.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace vantle;
using namespace vantle::palette;
using vantle::test::TestHttpServer;
using vantle::test::bridgeFixture;
using vantle::test::codexFixture;
using vantle::test::readAll;
using namespace std::chrono_literals;

namespace {

// Running and not yet a zombie: a process that was killed but not yet
// reaped by whoever adopted it counts as ended.
bool running(qint64 pid)
{
    // Signal 0 delivers nothing and just tests whether the process can be signalled. Zero and
    // negative pids are refused first because kill would take them as process groups; a missing
    // pid file parses to 0.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain spaces or a closing parenthesis, hence the search from the end. For "42 (sleep) Z 1"
    // the last parenthesis is at index 9 and the letter is at 11.
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    // If the stat file is already gone or unreadable, close is -1 and the answer rests on the
    // successful kill check above.
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// What a transport reported of one request.
struct Heard {
    QStringList lines;
    // Stays without a value until the end is reported, so an end with an empty text still differs
    // from no end at all.
    std::optional<QString> text;
    bool received = false;

    // Both callbacks capture this, so the Heard object must stay in place and outlive the request
    // it listens to.
    RouteReport report()
    {
        return {[this](const QString& line) { lines << line; },
                [this](const QString& end, bool got) {
                    text = end;
                    received = got;
                }};
    }
    bool ended() const { return text.has_value(); }
};

// Runs the real transports against loopback servers and script files, with no page or window. All
// files live in one temporary folder, and the tests talk to the transports through start, cancel
// and the report callbacks.
class ModelTransports : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        // Set before Defaults is constructed, so that a settings file located through this
        // variable lands in the temporary folder and not among the user's own settings.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(resources()));
        writeFile(resources() + "/widget_bridge.py", bridgeFixture);
        // This script is marked executable because it is started directly through its shebang
        // line; the bridge above is passed to a Python interpreter and needs no such permission.
        writeFile(config.filePath("codex"), codexFixture, true);
        defaults = std::make_unique<Defaults>(QStringLiteral("app.vantle.Brindel"));
        https = std::make_unique<HttpsRoute>(network, *defaults, web());
        // The explicit Clock& return type matters: a deduced one would be a ManualClock by value,
        // and the poller would no longer see the clock the fixture owns.
        video = std::make_unique<VideoPoller>(network, [this]() -> Clock& { return clock; }, web());
        bridge = std::make_unique<BridgeScript>(resources());
        // The first candidate does not exist in either list, so a run succeeds only if the
        // transport moves on to the next path.
        bridge->runtimes = {config.filePath("no-python"), QStringLiteral("/usr/bin/python3")};
        codex.paths = {config.filePath("no-codex"), config.filePath("codex")};
    }

    static WebRule web()
    {
        return [](const QString& text) { return TargetRules::webURL(text); };
    }

    QString resources() const { return config.filePath("resources"); }

    static void writeFile(const QString& path, const QByteArray& data, bool executable = false)
    {
        // Opening with WriteOnly truncates, so writing the mode file again replaces the earlier
        // mode. The file is closed before it is made executable and run, because Linux refuses to
        // execute a file that is still open for writing.
        QFile file(path);
        // A failed assertion here returns from this helper alone; the calling test goes on unless
        // it checks for fatal failures.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Starts one chat-completions request; the error when it cannot start.
    std::optional<QString> chat(Heard& heard, const QString& endpoint, const QString& model,
                                const QString& credential = {}, const QString& packet = QStringLiteral("Hello"),
                                ModelRoute route = ModelRoute::custom)
    {
        // The result is reversed from what one may expect: no value means the request started, so
        // callers write ASSERT_FALSE(chat(...)) for a successful start and compare the text for a
        // refusal.
        const auto started = https->start({route, endpoint, model, credential, packet}, heard.report());
        if (!started)
            return started.error();
        return std::nullopt;
    }

    // Runs the bridge for a client and waits for its end.
    BridgeScript::End ask(const QString& client, const QString& prompt)
    {
        std::optional<BridgeScript::End> ended;
        // The callback writes to a local variable, and the wait below keeps this frame alive while
        // turning the event loop that delivers the end.
        const auto started = bridge->start({QStringLiteral("ask"), client}, prompt,
                                           [&](const BridgeScript::End& end) { ended = end; });
        EXPECT_TRUE(started.has_value());
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 10000));
        // After a timeout the caller gets a default End, so its own comparisons fail instead of an
        // empty optional being read.
        return ended.value_or(BridgeScript::End{});
    }

    // The script overwrites its log on each run, so this shows the latest run. A missing log gives
    // an empty object.
    QJsonObject bridgeLog() { return QJsonDocument::fromJson(readAll(resources() + "/log.json")).object(); }

    // Declared first and therefore destroyed last: the folder is removed after the transports, the
    // settings and the network object are gone.
    QTemporaryDir config;
    ManualClock clock;
    ModelNetwork network;
    CodexClient codex;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<HttpsRoute> https;
    std::unique_ptr<VideoPoller> video;
    std::unique_ptr<BridgeScript> bridge;
};

} // namespace

// The custom route is given a 302 whose target would answer with a perfectly valid completion. If
// the redirect were followed, the text would be "stolen" instead of the error.
TEST_F(ModelTransports, ARedirectIsTheAnswerAndItsTargetIsNeverContacted)
{
    TestHttpServer provider, elsewhere;
    ASSERT_TRUE(provider.listen());
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.route("*", "/steal", TestHttpServer::json(200, R"({"choices":[{"message":{"content":"stolen"}}]})"));
    TestHttpServer::Response moved = TestHttpServer::empty(302);
    moved.headers << qMakePair(QByteArray("Location"),
                               QStringLiteral("http://127.0.0.1:%1/steal").arg(elsewhere.port()).toUtf8());
    provider.route("POST", "/v1/chat/completions", moved);

    Heard heard;
    ASSERT_FALSE(chat(heard, QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(provider.port()), "gpt-test",
                      "sk-secret"));
    // Compared before the event loop has turned, so the waiting line must be reported from within
    // start itself.
    EXPECT_EQ(heard.lines, QStringList{"Waiting for 127.0.0.1\u2026"});
    ASSERT_WAIT_TRUE(heard.ended(), 10000);
    EXPECT_EQ(*heard.text, QStringLiteral("Provider returned HTTP 302 or an unreadable reply."));
    // Leaves time for a late connection to the redirect target before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(elsewhere.connectionCount(), 0);
    ASSERT_EQ(provider.requests().size(), 1);
    const auto sent = provider.requests().first();
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-secret");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    // The body is compared byte for byte: compact JSON with sorted keys, so "content" comes before
    // "role" and "messages" before "model".
    EXPECT_EQ(sent.body, R"({"messages":[{"content":"Hello","role":"user"}],"model":"gpt-test"})");
    EXPECT_FALSE(sent.hasHeader("cookie"));
    // Stored even though the request failed.
    EXPECT_EQ(defaults->string("customModel"), "gpt-test");
    // The endpoint is kept in full, including the port and path, as it was passed to start.
    EXPECT_EQ(defaults->string("customEndpoint"),
              QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(provider.port()));
    // The credential is never stored.
    EXPECT_FALSE(readAll(defaults->filePath()).contains("sk-secret"));
}

// One request goes out without a credential, then a series of inputs is refused. The provider's
// request count must still be 1 at the end, which shows that no refused input reached the network.
TEST_F(ModelTransports, TheCredentialHeaderOnlyWithACredentialAndSafe)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.route("POST", "/v1", TestHttpServer::json(200, R"({"choices":[{"message":{"content":"Hi back"}}]})"));
    const QString url = QStringLiteral("http://localhost:%1/v1").arg(provider.port());

    Heard heard;
    ASSERT_FALSE(chat(heard, url, "m", {}, "Hi"));
    ASSERT_WAIT_TRUE(heard.ended(), 10000);
    EXPECT_EQ(*heard.text, QStringLiteral("Hi back"));
    ASSERT_EQ(provider.requests().size(), 1);
    EXPECT_FALSE(provider.requests().first().hasHeader("authorization"));

    // A credential with a line break never becomes a header.
    Heard refused;
    // The refusal comes back as the return value of start, not through the report callbacks.
    EXPECT_EQ(chat(refused, url, "m", "sk-1\r\nX-Injected: yes", "Hi"),
              "Remove line breaks and control characters from the credential.");

    // An endpoint outside the rules, or no model ID, sends nothing.
    for (const QString& bad : {QStringLiteral("http://example.com/v1"), url + "?x=1"})
        EXPECT_EQ(chat(refused, bad, "m", {}, "Hi"), "Enter a model ID and HTTPS endpoint, or a local loopback endpoint.");
    // The URL is the one that worked above, so the empty model ID is the sole reason for this
    // refusal.
    EXPECT_EQ(chat(refused, url, "", {}, "Hi"), "Enter a model ID and HTTPS endpoint, or a local loopback endpoint.");
    // The decision route needs a key.
    EXPECT_EQ(chat(refused, url, "jev-latest", {}, R"({"state":1,"questions":{"q":"bool"}})", ModelRoute::decision),
              "JEV needs a TypeSafe key, state and typed questions.");
    // The same Heard was passed to all the refused starts, so one check covers them: no progress
    // line and no end was reported.
    EXPECT_TRUE(refused.lines.isEmpty());
    EXPECT_FALSE(refused.ended());
    EXPECT_EQ(provider.requests().size(), 1);
}

TEST_F(ModelTransports, ReplyBodiesAreCappedWhileTheyArrive)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    const QByteArray json = R"({"choices":[{"message":{"content":"fits"}}]})";
    // Trailing spaces are legal in JSON, so the body stays valid and its size alone decides. The
    // JSON is 44 bytes long and the padding is chatReplyCap - 44, which makes exactly chatReplyCap
    // bytes; the next route adds one more.
    const QByteArray atCap = json + QByteArray(chatReplyCap - json.size(), ' ');
    provider.route("POST", "/at-cap", TestHttpServer::json(200, atCap));
    provider.route("POST", "/over-cap", TestHttpServer::json(200, atCap + " "));
    TestHttpServer::Response endless = TestHttpServer::json(200, {});
    endless.streamBytes = 64 * 1024 * 1024; // no length: only the cap stops it
    endless.omitLength = true;
    endless.streamFill = ' ';
    provider.route("POST", "/endless", endless);

    // A body that is exactly at the cap must still be read, so the limit is inclusive; one byte
    // more turns the same JSON into an unreadable reply.
    const struct {
        const char* path;
        QString text;
    } cases[] = {{"/at-cap", "fits"},
                 {"/over-cap", "Provider returned HTTP 200 or an unreadable reply."},
                 {"/endless", "Provider returned HTTP 200 or an unreadable reply."}};
    for (const auto& c : cases) {
        // A new Heard for each case, because an earlier end would make the wait below succeed at
        // once.
        Heard heard;
        ASSERT_FALSE(chat(heard, QStringLiteral("http://127.0.0.1:%1%2").arg(provider.port()).arg(c.path), "m", {}, "p"));
        ASSERT_WAIT_TRUE(heard.ended(), 20000);
        EXPECT_EQ(*heard.text, c.text) << c.path;
    }
}

// Covers the permanent and temporary redirects, including 307 and 308, which ask the client to
// repeat the POST with its body. The target accepts any method, so a redirect followed as a GET
// would be noticed too.
TEST_F(ModelTransports, NoRedirectIsFollowedToAnotherServer)
{
    TestHttpServer provider, elsewhere;
    ASSERT_TRUE(provider.listen());
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.route("*", "/steal", TestHttpServer::json(200, R"({"choices":[{"message":{"content":"stolen"}}]})"));
    for (const int status : {301, 302, 303, 307, 308}) {
        TestHttpServer::Response moved = TestHttpServer::empty(status);
        moved.headers << qMakePair(QByteArray("Location"),
                                   QStringLiteral("http://127.0.0.1:%1/steal").arg(elsewhere.port()).toUtf8());
        // Drops the previous status's answer, so that the route added next is the one that
        // replies.
        provider.clearRoutes();
        provider.route("POST", "/v1/chat/completions", moved);
        Heard heard;
        ASSERT_FALSE(chat(heard, QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(provider.port()), "m",
                          "sk-secret"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.ended(); }, 10000)) << status;
        QTest::qWait(100); // time for a followed request to arrive
        EXPECT_EQ(*heard.text, QStringLiteral("Provider returned HTTP %1 or an unreadable reply.").arg(status));
        // Counts connections rather than requests: merely connecting to the target is already a
        // failure.
        EXPECT_EQ(elsewhere.connectionCount(), 0) << "HTTP " << status << " was followed";
    }
}

// Checks the cap from the server's side. The error text alone could also come from a client that
// read everything and complained afterwards, so the bytes the server managed to send are measured
// as well.
TEST_F(ModelTransports, AnEndlessReplyIsStoppedWhileItArrives)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    TestHttpServer::Response endless = TestHttpServer::json(200, {});
    // One gibibyte, 1,073,741,824 bytes, so a client that keeps reading goes far past the limit
    // checked below.
    endless.streamBytes = qint64(1) << 30; // no length: only the cap stops it
    endless.omitLength = true;
    endless.streamFill = ' ';
    provider.route("POST", "/endless", endless);
    Heard heard;
    ASSERT_FALSE(chat(heard, QStringLiteral("http://127.0.0.1:%1/endless").arg(provider.port()), "m", {}, "p"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.ended(); }, 30000)) << "still reading after 30 s";
    EXPECT_EQ(*heard.text, "Provider returned HTTP 200 or an unreadable reply.");
    // The request ends (and its connection closes) once the event loop has
    // turned after the end was reported, as it does for the page.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Gives the server a chance to notice the closed connection before its byte count is read.
    QTest::qWait(10);
    // The cap, plus what the loopback connection's buffers hold, and no more:
    // the server sees the connection close and stops.
    const qint64 sent = provider.streamedBytes();
    // The 12 MiB on top of the cap is room for data already written into socket buffers that the
    // client never took.
    EXPECT_LT(sent, chatReplyCap + 12 * 1024 * 1024) << "bytes streamed before the client stopped";
    QTest::qWait(300);
    // A second reading after 300 ms tells a stopped stream from a slow one; the margin of 1 MiB
    // covers what was still in flight.
    EXPECT_LT(provider.streamedBytes() - sent, 1024 * 1024) << "the server still streams";
}

TEST_F(ModelTransports, ATransferLimitSaysTheProviderDidNotAnswer)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    TestHttpServer::Response silent = TestHttpServer::json(200, {});
    // The server takes the request but sends no answer, so the transfer timeout is what ends it.
    silent.hang = true;
    provider.route("POST", "/v1", silent);
    // The test calls sendCapped with a manager of its own, which lets it choose a limit of 300 ms
    // instead of waiting for the one the routes use.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(provider.port())));
    request.setTransferTimeout(300);
    std::optional<HttpOutcome> ended;
    sendCapped(manager, request, QByteArray("{}"), chatReplyCap, [&](const HttpOutcome& outcome) { ended = outcome; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 5000));
    // The outcome goes through the same function that words provider replies, so a timeout must be
    // told apart from an unreadable reply there.
    EXPECT_EQ(providerReplyText(ModelRoute::custom, *ended), providerTimeoutText());
    EXPECT_EQ(providerTimeoutText(), "The provider did not answer in time. Try again later.");
}

// Follows one Codex client through success, failure, cancel and a missing executable. The fixture
// script leaves its arguments, input and working folder in the config folder, where they survive
// the removal of the private folder.
TEST_F(ModelTransports, TheCodexClientRunsInAPrivateFolder)
{
    Heard heard;
    ASSERT_TRUE(codex.start("Write a haiku\n", "o3", heard.report()));
    EXPECT_EQ(heard.lines, QStringList{"Waiting for Codex\u2026"});
    ASSERT_WAIT_TRUE(heard.ended(), 10000);
    EXPECT_EQ(*heard.text, QStringLiteral("codex answer\n"));
    EXPECT_TRUE(heard.received);
    // The script recorded its working folder with pwd, which is how the test learns the folder's
    // generated name.
    const QString cwd = QString::fromUtf8(readAll(config.filePath("cwd"))).trimmed();
    EXPECT_TRUE(QFileInfo(cwd).fileName().startsWith("vantle-model-")) << cwd.toStdString();
    EXPECT_FALSE(QFileInfo::exists(cwd)); // removed once the reply was read
    // The script prints one argument per line, hence the join and the final newline. The expected
    // list is built with the recorded folder, so this also proves that the reply file was placed
    // inside it.
    EXPECT_EQ(readAll(config.filePath("args")),
              (codexArguments(cwd + "/reply.txt", "o3").join('\n') + '\n').toUtf8());
    // The prompt reaches standard input unchanged, with its trailing newline.
    EXPECT_EQ(readAll(config.filePath("stdin")), "Write a haiku\n");

    // An empty reply with status 0, and a failing client, count as failed.
    const struct {
        const char* mode;
        // The "fail" mode leaves "half" in the reply file and exits with 4, so a nonzero status
        // must win over a reply that exists. The "empty" mode exits with 0 and an empty file,
        // which must not pass as an answer.
        int status;
    } failures[] = {{"empty", 0}, {"fail", 4}};
    for (const auto& f : failures) {
        writeFile(config.filePath("mode"), f.mode);
        Heard failed;
        ASSERT_TRUE(codex.start("again", "", failed.report()));
        ASSERT_WAIT_TRUE(failed.ended(), 10000);
        EXPECT_EQ(*failed.text, codexFailureText(f.status)) << f.mode;
        EXPECT_FALSE(failed.received) << f.mode;
    }

    // Cancel ends the client's whole process group.
    writeFile(config.filePath("mode"), "sleep");
    // Without this, a pid left by an earlier run could satisfy the wait below.
    QFile::remove(config.filePath("pid"));
    Heard cancelled;
    ASSERT_TRUE(codex.start("long", "", cancelled.report()));
    ASSERT_WAIT_TRUE(!readAll(config.filePath("pid")).isEmpty(), 10000);
    // This is the script's background sleep, a grandchild of the test, so killing the shell alone
    // would leave it running.
    const qint64 sleeper = readAll(config.filePath("pid")).trimmed().toLongLong();
    ASSERT_TRUE(running(sleeper));
    codex.cancel();
    ASSERT_WAIT_TRUE(!running(sleeper), 5000);
    // The cwd file now names the cancelled run's folder, which has to be removed just like that of
    // a finished run.
    const QString sleptIn = QString::fromUtf8(readAll(config.filePath("cwd"))).trimmed();
    ASSERT_WAIT_TRUE(!QFileInfo::exists(sleptIn), 5000);

    codex.paths = {config.filePath("no-codex")};
    Heard missing;
    // With no usable path, start returns an error and reports no waiting line.
    EXPECT_EQ(codex.start("x", "", missing.report()).error(),
              "Install and sign in to ChatGPT or Codex to use this route.");
    EXPECT_TRUE(missing.lines.isEmpty());
}

// Checks how the script is invoked, then how its output and exit status become text, output and
// exitedZero.
TEST_F(ModelTransports, TheBridgeAsksItsClient)
{
    BridgeScript::End end = ask("claude", "Question?");
    // The script prints two spaces before and after its reply plus a newline, so this equality
    // also shows that the text is trimmed.
    EXPECT_EQ(end.text, QStringLiteral("reply to claude: Question?"));
    EXPECT_TRUE(end.launched && end.exitedZero);
    const QJsonObject log = bridgeLog();
    // Python leaves its own path and options out of sys.argv, so the list starts with the script;
    // the isolated flag is checked separately.
    EXPECT_EQ(log["argv"].toVariant().toStringList(), QStringList({resources() + "/widget_bridge.py", "ask", "claude"}));
    EXPECT_EQ(log["isolated"].toInt(), 1); // python -I
    EXPECT_EQ(log["stdin"].toString(), "Question?");

    // Text and status are independent: "BLANK" exits with 0 yet gets the fallback message, while
    // "FAIL" exits with 3 and keeps what it printed.
    const struct {
        const char* prompt;
        const char* client;
        QString text;
        bool exitedZero;
    } cases[] = {
        {"BLANK", "gemini", "The local client exited without a result.", true},
        {"FAIL", "kimi", "partial answer", false},
        {"plain", "grok", "reply to grok: plain", true},
    };
    for (const auto& c : cases) {
        end = ask(c.client, c.prompt);
        EXPECT_EQ(end.text, c.text) << c.prompt;
        EXPECT_EQ(end.exitedZero, c.exitedZero) << c.prompt;
        EXPECT_EQ(bridgeLog()["argv"].toVariant().toStringList().last(), c.client);
    }
    // The fallback message appears in text alone; output stays empty, so a caller can tell a real
    // answer from the message.
    EXPECT_TRUE(ask("gemini", "BLANK").output.isEmpty());

    // Large output: only the first 131,072 bytes are used.
    end = ask("claude", "BIG");
    // The script writes 200,000 bytes, so 68,928 of them are dropped, and the run still ends
    // normally.
    EXPECT_EQ(end.text, QString(bridgeOutputCap, u'b'));
    EXPECT_EQ(end.output, end.text);

    // Without a runtime nothing runs.
    bridge->runtimes = {config.filePath("no-python")};
    const auto started = bridge->start({"ask", "claude"}, "x", [](const BridgeScript::End&) {});
    ASSERT_FALSE(started);
    // The failure is compared by its description, against the one InboxFailure gives for a missing
    // runtime.
    EXPECT_EQ(started.error().description(), InboxFailure::missingRuntime().description());
}

TEST_F(ModelTransports, TheStandInBridgeAnswers)
{
    // QFile::copy does not overwrite an existing file, so the fixture script has to be removed
    // first.
    QFile::remove(resources() + "/widget_bridge.py");
    ASSERT_TRUE(QFile::copy(STAND_IN_BRIDGE, resources() + "/widget_bridge.py"));
    // The words are counted over both lines of the prompt, while the quotation stops at the first
    // line break.
    EXPECT_EQ(ask("gemini", "Summarise this\nplease").text, "Gemini (stand-in bridge) read 3 words: \"Summarise this\"");
}

TEST_F(ModelTransports, CancelEndsTheWholeProcessGroupOfEveryLocalClient)
{
    // The Codex client and the bridge script each leave a sleeping child of
    // their own; cancelling ends it with them.
    writeFile(config.filePath("mode"), "sleep");
    // Declared outside the table because the codex run reports into it, and it has to outlive that
    // run.
    Heard unheard;
    // Both clients go through the same steps. The prompt "SLEEP" makes the bridge script sleep;
    // the Codex script ignores its prompt and follows the mode file.
    const struct {
        const char* name;
        std::function<void()> start;
        std::function<void()> cancel;
        QString pidFile;
    } cases[] = {
        {"codex", [&] { ASSERT_TRUE(codex.start("SLEEP", "", unheard.report())); }, [this] { codex.cancel(); },
         config.filePath("pid")},
        {"bridge",
         [this] { ASSERT_TRUE(bridge->start({"ask", "claude"}, "SLEEP", [](const BridgeScript::End&) {})); },
         [this] { bridge->cancel(); }, resources() + "/pid"},
    };
    for (const auto& c : cases) {
        QFile::remove(c.pidFile);
        c.start();
        // Waits for content rather than existence, since the file can be seen after it is created
        // but before the pid is written.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !readAll(c.pidFile).trimmed().isEmpty(); }, 10000)) << c.name;
        const qint64 sleeper = readAll(c.pidFile).trimmed().toLongLong();
        // Proves that the child was up before the cancel; otherwise a child that never started
        // would pass as one that was ended.
        ASSERT_TRUE(running(sleeper)) << c.name;
        c.cancel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !running(sleeper); }, 5000))
            << c.name << ": the client's child outlived the cancel";
        ::kill(pid_t(sleeper), SIGKILL); // never leave it behind
    }
}

// A daemon that calls setsid has left the client's process group, so signalling that group does
// not reach it. The test needs orphans to be adopted, so that such a process can still be found
// and ended after its parent has exited.
TEST_F(ModelTransports, WhatALocalClientLeavesRunningEndsWithItsRun)
{
    // A daemon in a session of its own, started by the Codex client or by
    // the bridge script, is gone once their run is over.
    ASSERT_TRUE(adoptOrphans()); // as the palette's main does
    writeFile(config.filePath("mode"), "daemon");
    Heard codexHeard;
    std::optional<BridgeScript::End> bridgeEnd;
    // The codex script detaches its daemon's streams, but the bridge's daemon inherits standard
    // output and holds it open, so both kinds of leftover are covered.
    const struct {
        const char* name;
        std::function<void()> start;
        std::function<bool()> ended;
        QString pidFile;
    } cases[] = {
        {"codex", [&] { ASSERT_TRUE(codex.start("x", "", codexHeard.report())); },
         [&] { return codexHeard.ended(); }, config.filePath("daemon")},
        {"bridge",
         [&] {
             ASSERT_TRUE(bridge->start({"ask", "claude"}, "DAEMON", [&](const BridgeScript::End& end) { bridgeEnd = end; }));
         },
         [&] { return bridgeEnd.has_value(); }, resources() + "/daemon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(c.pidFile);
        c.start();
        // The daemons sleep for 60 seconds, so an end within 10 cannot have waited for them to
        // finish by themselves.
        ASSERT_WAIT_TRUE(c.ended(), 10000);
        // Both scripts wait for the daemon file before they exit, so the pid is there once the run
        // has ended.
        const qint64 daemon = readAll(c.pidFile).trimmed().toLongLong();
        ASSERT_GT(daemon, 0);
        EXPECT_WAIT_TRUE(!running(daemon), 2000) << "the daemon " << daemon << " outlived its run";
        ::kill(pid_t(daemon), SIGKILL); // never leave it behind
    }
    // Ending the daemon must not cost the answer its client gave.
    EXPECT_EQ(*codexHeard.text, QStringLiteral("codex answer\n"));
    EXPECT_EQ(bridgeEnd->text, QStringLiteral("daemon started"));
}

// Runs one job that is complete in its first reply and one that meets a stopped server. The clock
// is never advanced, so neither outcome depends on a later poll.
TEST_F(ModelTransports, VideoJobs)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.route("POST", "/kling",
                   TestHttpServer::json(200, R"({"status":"completed","request_id":"r1","video":{"url":"https://cdn.example/v.mp4"}})"));
    const auto at = [&](const char* path) { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(provider.port()).arg(path)); };

    EXPECT_EQ(VideoPoller::credentialProblem(""), "Enter your provider credential.");
    // The line break is inside the value, where trimming the ends would not remove it.
    EXPECT_EQ(VideoPoller::credentialProblem("id\n:secret"),
              "Remove line breaks and control characters from the credential.");
    // No value means that the credential may be used.
    EXPECT_FALSE(VideoPoller::credentialProblem("id:secret"));

    Heard heard;
    video->start(ModelRoute::kling, at("/kling"), "id:secret", "a cat", heard.report());
    EXPECT_EQ(heard.lines, QStringList{"Submitting video request\u2026"});
    ASSERT_WAIT_TRUE(heard.ended(), 10000);
    // The end text is a status line followed by the video's address from the reply.
    EXPECT_EQ(*heard.text, QStringLiteral("Completed\nhttps://cdn.example/v.mp4"));
    ASSERT_EQ(provider.requests().size(), 1);
    // The Kling route sends its credential under the "Key" scheme, unlike the "Bearer" of the chat
    // route.
    EXPECT_EQ(provider.requests().first().header("authorization"), "Key id:secret");
    EXPECT_EQ(QJsonDocument::fromJson(provider.requests().first().body).object()["duration"].toInt(), 3);

    // A transport failure keeps its description.
    provider.stop();
    Heard failed;
    video->start(ModelRoute::ltx, at("/ltx"), "tok", "a dog", failed.report());
    ASSERT_WAIT_TRUE(failed.ended(), 10000);
    EXPECT_TRUE(failed.text->startsWith("Video request stopped. ")) << failed.text->toStdString();
    // A refused connection has no HTTP status, so a zero must not be worded as if the provider had
    // answered.
    EXPECT_FALSE(failed.text->contains("HTTP 0")) << failed.text->toStdString();
}
