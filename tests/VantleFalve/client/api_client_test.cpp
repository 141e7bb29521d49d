// The server client against a real HTTP server on 127.0.0.1: configuration,
// the token rule, the status and error-body rules, the endpoint requests,
// redirects, body caps, time-outs and the approvals page address.

#include "api_test_support.h"

#include "platform/Clock.h"
#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>

#include <sys/stat.h>

using namespace vantle;
using namespace vantle::test;
using namespace std::chrono_literals;

namespace {

using R = TestHttpServer::Response;

// A complete targets answer with one project and one destination. DecodedResults reads version 3
// and the key "claude" back from it, and the redirect and status tests use it as a body that must
// decode, so a member dropped here fails tests far from this line.
const QByteArray kTargets = R"({"projects":[{"id":"p1","name":"Alpha","path":"/home/u/alpha","version":3}],
    "destinations":[{"key":"claude","label":"Claude","kind":"app","available":true}]})";

// Goes through QJsonDocument, so a body that isn't a JSON object comes back as an empty object. A
// malformed request then fails the comparison with the expected members instead of ending the test
// run.
QJsonObject bodyObject(const TestHttpServer::Request& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Calls one operation by its path and answers its error description, or
// "OK" on success.
QString callByPath(VantleAPI& api, const QString& path)
{
    // One generic lambda serves results of every payload type, void included, because it looks
    // only at success and the error. The decoded value is dropped here, so tests that check values
    // call the client themselves.
    auto text = [](const auto& r) { return r ? QStringLiteral("OK") : r.error().errorDescription(); };
    if (path == "/api/falve-targets")
        return text(await<ApiResult<FalveTargetsResponse>>([&](auto cb) { api.fetchTargets(cb); }));
    if (path == "/api/falve")
        return text(await<ApiResult<FalveResult>>([&](auto cb) { api.postFalve("p1", "claude", cb); }));
    if (path == "/api/projects")
        return text(await<ApiResult<QList<FalveProject>>>([&](auto cb) { api.fetchActivityProjects(cb); }));
    if (path == "/api/activity")
        return text(await<ApiResult<ActivityResponse>>([&](auto cb) { api.fetchActivity(cb); }));
    if (path == "/api/approvals")
        return text(await<ApiResult<QList<ApprovalCard>>>([&](auto cb) { api.approvals(cb); }));
    // The arguments are fixed because callers of this helper look at the outcome alone.
    // MethodsHeadersAndBodies passes its own values when it checks what is sent.
    if (path == "/api/task-approve")
        return text(await<ApiResult<void>>([&](auto cb) { api.approveTask("t1", 1, "2025-01-01T00:00:00Z", cb); }));
    if (path == "/api/task-reject-reviewed")
        return text(await<ApiResult<void>>(
            [&](auto cb) { api.rejectReviewedTask("t1", "fix it", 1, "2025-01-01T00:00:00Z", cb); }));
    // Asks to dismiss the single id "a". The status table's answer {"dismissed_ids":["a"]}
    // therefore names the right id and is refused although the ids agree, as it has no count.
    if (path == "/api/approval-dismiss")
        return text(await<ApiResult<void>>([&](auto cb) { api.dismissApprovals({{"a", 1, "x"}}, cb); }));
    if (path == "/api/claude-connection")
        return text(await<ApiResult<ClaudeConnectionStatus>>([&](auto cb) { api.claudeConnection(cb); }));
    if (path == "/api/setup-claude-connect")
        return text(await<ApiResult<ClaudeConnectionStatus>>([&](auto cb) { api.connectClaude(cb); }));
    if (path == "/api/setup-claude-cancel")
        return text(await<ApiResult<ClaudeConnectionStatus>>([&](auto cb) { api.cancelClaudeConnection(cb); }));
    if (path == "/api/grok-connection")
        return text(await<ApiResult<GrokConnectionStatus>>([&](auto cb) { api.grokConnection(cb); }));
    if (path == "/api/setup-grok-connect")
        return text(await<ApiResult<GrokConnectionStatus>>([&](auto cb) { api.connectGrok(cb); }));
    if (path == "/api/setup-grok-cancel")
        return text(await<ApiResult<GrokConnectionStatus>>([&](auto cb) { api.cancelGrokConnection(cb); }));
    if (path == "/api/gemini-connection")
        return text(await<ApiResult<GeminiConnectionStatus>>([&](auto cb) { api.geminiConnection(cb); }));
    if (path == "/api/setup-gemini-connect")
        return text(await<ApiResult<GeminiConnectionStatus>>([&](auto cb) { api.connectGemini(cb); }));
    if (path == "/api/setup-gemini-cancel")
        return text(await<ApiResult<GeminiConnectionStatus>>([&](auto cb) { api.cancelGeminiConnection(cb); }));
    // ADD_FAILURE marks the test failed but carries on, which a function returning a value needs:
    // the fatal assertions of GoogleTest can only return from void functions. A mistyped path in a
    // table thus shows up as a failure and an empty text.
    ADD_FAILURE() << "no operation for " << path.toStdString();
    return {};
}

} // namespace

// ---------------------------------------------------------------------------
// Configuration and token

TEST(VantleApiConfig, PortAndRuntimeDirectoryRules)
{
    // An unset port and an empty one are different inputs: nullopt means that the variable is
    // absent, "" that it is present without a value. In expectedPort, nullopt means that the
    // setting is refused.
    struct Case {
        std::optional<QString> port;
        std::optional<QString> runtimeDir;
        std::optional<quint16> expectedPort;
        QString expectedTokenPath; // relative to home unless absolute
    };
    // An unset port gives 4329, but a port that is set and unusable gives no port at all rather
    // than the default. The bounds are tried from both sides: 1 and 65535 pass, 0 and 65536 don't.
    // A sign, a blank or digits outside ASCII also refuse the whole value, though a lenient number
    // parser might take them. The token path must come out right even in the rows with a bad port.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 4329, ".local/share/vantle/token"},
        {"5000", "/srv/run", 5000, "/srv/run/token"},
        {"65535", "tmp/run", 65535, ".local/share/vantle/token"}, // relative runtime dir ignored
        {"1", "", 1, ".local/share/vantle/token"},
        {"43 29", std::nullopt, std::nullopt, ".local/share/vantle/token"},
        {"", std::nullopt, std::nullopt, ".local/share/vantle/token"},
        {"0", std::nullopt, std::nullopt, ".local/share/vantle/token"},
        {"65536", std::nullopt, std::nullopt, ".local/share/vantle/token"},
        {"+80", std::nullopt, std::nullopt, ".local/share/vantle/token"},
        {" 80", std::nullopt, std::nullopt, ".local/share/vantle/token"},
        {"80@example.org", std::nullopt, std::nullopt, ".local/share/vantle/token"},
        {QString::fromUtf8("\u0664\u0663"), std::nullopt, std::nullopt, ".local/share/vantle/token"},
    };
    for (const Case& c : cases) {
        // The options are filled by hand, without the harness and its server. Nothing is sent
        // here, only derived values are compared, so /home/tester need not exist.
        VantleAPI::Options o;
        o.environment.home = "/home/tester";
        o.environment.port = c.port;
        o.environment.runtimeDir = c.runtimeDir;
        VantleAPI api(o);
        SCOPED_TRACE(c.port.value_or("<unset>").toStdString());
        EXPECT_EQ(api.port(), c.expectedPort);
        // A leading slash marks an expected path that is complete: "/srv/run/token" is compared as
        // it stands, while ".local/share/vantle/token" becomes
        // "/home/tester/.local/share/vantle/token".
        const QString expected = c.expectedTokenPath.startsWith('/') ? c.expectedTokenPath
                                                                     : "/home/tester/" + c.expectedTokenPath;
        EXPECT_EQ(api.tokenPath(), expected);
        EXPECT_EQ(api.startScriptPath(), "/home/tester/Projects/vantle/start.py");
        // address() answers an optional that is empty without a valid port, so it may be
        // dereferenced in the first branch only.
        if (c.expectedPort) {
            EXPECT_EQ(api.address("/api/activity")->toString(),
                      QStringLiteral("http://127.0.0.1:%1/api/activity").arg(*c.expectedPort));
        } else {
            EXPECT_FALSE(api.address("/api/activity").has_value());
        }
    }
}

TEST(VantleApiConfig, BadPortFailsAsBadUrlAndNeverReachesAnotherServer)
{
    ApiHarness h;
    TestHttpServer other;
    other.route("*", "/api/activity", R::json(200, "{}"));
    // Pasted into the address, this would send the token to `other`.
    h.options.environment.port = QStringLiteral("1@127.0.0.1:%1").arg(other.port());
    auto result = await<ApiResult<ActivityResponse>>([&](auto cb) { h.client().fetchActivity(cb); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), VantleAPIError::serverUnreachable("Bad URL"));
    EXPECT_EQ(result.error().errorDescription(), "Can't reach the VANTLE server. Bad URL");
    // Gives a stray connection time to arrive. Without the pause the zero counts could pass merely
    // because they were read too early.
    QTest::qWait(50);
    EXPECT_EQ(other.connectionCount(), 0);
    EXPECT_EQ(h.server.connectionCount(), 0);
}

TEST(VantleApiToken, TokenFileCases)
{
    // The two nullopts mean different things: in `file` there is no token file on disk, in `sent`
    // the call must fail before any connection is made. An empty file is a case of its own and
    // ends the same way as a missing one.
    struct Case {
        const char* name;
        std::optional<QByteArray> file; // nullopt: no token file
        std::optional<QByteArray> sent; // nullopt: tokenMissing, nothing sent
    };
    // White space is trimmed at both ends, Unicode spaces included, and a token with nothing left
    // counts as missing. A line break in the middle isn't trimmed or cut but refuses the token,
    // since in a request it would begin a new header line. The size row is 65537 bytes, one more
    // than 64 KiB.
    const Case cases[] = {
        {"trailing line break", QByteArray("tok-1\n"), QByteArray("tok-1")},
        {"surrounding blanks", QByteArray(" \t tok-2 \r\n\n"), QByteArray("tok-2")},
        {"unicode whitespace", QByteArray("\xe2\x80\x83tok-3\xc2\xa0"), QByteArray("tok-3")},
        {"blank", QByteArray("  \n\t\n"), std::nullopt},
        {"empty", QByteArray(""), std::nullopt},
        {"invalid UTF-8", QByteArray("tok\xff\xfe"), std::nullopt},
        {"line break inside", QByteArray("tok\r\nX-Evil: 1"), std::nullopt},
        {"larger than 64 KiB", QByteArray(64 * 1024 + 1, 'a'), std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each row makes the request and connection counts start from zero, so a
        // row that must send nothing can't be confused by the row before it.
        ApiHarness h;
        h.server.route("GET", "/api/projects", R::json(200, R"({"projects":[]})"));
        if (c.file)
            h.writeToken(*c.file);
        else
            h.removeToken();
        auto result = await<ApiResult<QList<FalveProject>>>([&](auto cb) { h.client().fetchActivityProjects(cb); });
        if (c.sent) {
            // The text after << is evaluated only when the assertion fails, so error() is never
            // asked of a successful result.
            ASSERT_TRUE(result) << result.error().errorDescription().toStdString();
            ASSERT_EQ(h.server.requests().size(), 1);
            EXPECT_EQ(h.server.requests().at(0).header("X-Vantle-Token"), *c.sent);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind(), VantleAPIError::Kind::TokenMissing);
            QTest::qWait(20);
            EXPECT_EQ(h.server.connectionCount(), 0);
        }
    }
}

TEST(VantleApiToken, ReadAfreshAndMissingTextNamesTheDefaultLocation)
{
    ApiHarness h;
    h.server.route("GET", "/api/projects", R::json(200, R"({"projects":[]})"));
    // Asks the harness for its client at each call instead of keeping a reference, so the same
    // lambda still works after make() further down.
    auto call = [&] { return await<ApiResult<QList<FalveProject>>>([&](auto cb) { h.client().fetchActivityProjects(cb); }); };
    ASSERT_TRUE(call());
    // The file changes between two calls with no make() in between. The second request can carry
    // "rotated" only if the token is read for the request and not kept from the first one.
    h.writeToken("rotated\n");
    ASSERT_TRUE(call());
    ASSERT_EQ(h.server.requests().size(), 2);
    EXPECT_EQ(h.server.requests().at(0).header("x-vantle-token"), "secret-token");
    EXPECT_EQ(h.server.requests().at(1).header("x-vantle-token"), "rotated");

    // An absolute runtime directory without a token: the text still names the default place.
    QTemporaryDir elsewhere;
    // By the configuration rules the token is now looked for in this empty directory, so the call
    // must fail. The old token file still exists under the home directory and must not be used as
    // a fallback.
    h.options.environment.runtimeDir = elsewhere.path();
    // The calls above have already created a client with the old options, so a new one is made to
    // take up the runtime directory.
    h.make();
    auto r = call();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().errorDescription(), "No token at ~/.local/share/vantle/token. Is the server running?");
}

// ---------------------------------------------------------------------------
// Status and error-body rules

TEST(VantleApiErrors, StatusAndErrorBodyTable)
{
    // The trailing "..." is a marker of this table and not part of the message. It serves where
    // the rest of the text is the decoder's own wording, which the test leaves open.
    struct Case {
        QString path;
        int status;
        QByteArray body;
        QString expected; // "OK", an exact description, or a prefix ending in "..."
    };
    // The rows show an order of choice. A non-empty `error` text wins. Without an `error` member,
    // a connection call names its provider: {"message":"x"} from the Grok call gives the Grok
    // line. Other calls show the body as it is, so {"message":"Not found"} from the activity call
    // comes back verbatim. With no readable body, or an empty `error`, the status line is left. A
    // 200 can still fail, when its body doesn't decode. The "Update VANTLE" text needs both the
    // 404 and the send-back call: the same body with 409 shows its own error.
    const QList<Case> cases = {
        {"/api/approvals", 404, R"({"error":"Task not found"})", "Task not found"},
        {"/api/claude-connection", 502, R"({"error":"Busy"})", "Busy"},
        {"/api/setup-claude-connect", 500, "", "Claude connection is unavailable. Try again."},
        {"/api/setup-claude-cancel", 500, "oops", "Claude connection is unavailable. Try again."},
        {"/api/grok-connection", 500, R"({"message":"x"})", "Grok connection is unavailable. Try again."},
        {"/api/setup-grok-cancel", 503, "", "Grok connection is unavailable. Try again."},
        {"/api/setup-gemini-connect", 400, "", "Gemini connection is unavailable. Try again."},
        {"/api/gemini-connection", 500, R"({"error":""})", "Server returned HTTP 500."},
        {"/api/activity", 404, R"({"message":"Not found"})", R"({"message":"Not found"})"},
        {"/api/approvals", 500, "", "Server returned HTTP 500."},
        {"/api/projects", 500, "\xff\xfe", "Server returned HTTP 500."},
        {"/api/falve", 409, R"({"ok":false,"error":"Busy project"})", "Busy project"},
        {"/api/falve", 500, R"({"error":5})", R"({"error":5})"}, // not a FalveResult: the body text
        // Of several `error` members the last text counts; one of another
        // kind after it is passed over.
        {"/api/falve", 500, R"({"error":"first","error":"second","error":3})", "second"},
        {"/api/approvals", 500, R"({"error":"first","error":null})", "first"},
        {"/api/falve", 500, R"({"error":3,"error":"last"})", "last"},
        {"/api/falve", 500, R"({"ok":"no","error":"a","error":"b"})", R"({"ok":"no","error":"a","error":"b"})"},
        {"/api/falve-targets", 200, R"({"projects":[]})", "Unexpected response from server: ..."},
        {"/api/activity", 200, "not json", "Unexpected response from server: The data isn't valid JSON."},
        {"/api/activity", 200, "[]", "Unexpected response from server: expected an object, found array"},
        {"/api/activity", 200, R"({"generated_at": 1})",
         "Unexpected response from server: generated_at: expected a string, found number"},
        {"/api/approvals", 200, "{}", "Unexpected response from server: ..."},
        {"/api/approvals", 200, R"({"approvals":[]})", "OK"},
        {"/api/falve-targets", 200, kTargets, "OK"},
        {"/api/falve", 200, R"({"ok":true,"job_id":"j1"})", "OK"},
        {"/api/claude-connection", 200, R"({"state":"connected","message":"Ready"})", "OK"},
        {"/api/task-reject-reviewed", 404, R"({"error":"no such route"})",
         "Update VANTLE before sending changes back. Nothing was sent."},
        {"/api/task-reject-reviewed", 409, R"({"error":"no such route"})", "no such route"},
        {"/api/approval-dismiss", 200, R"({"dismissed_ids":["a"]})", "Unexpected response from server: ..."},
    };
    for (const Case& c : cases) {
        // Latin-1 maps every byte to a character, so the row whose body isn't valid UTF-8 can be
        // printed in the trace too.
        SCOPED_TRACE((c.path + " " + QString::number(c.status) + " " + QString::fromLatin1(c.body)).toStdString());
        ApiHarness h;
        // The wildcard method lets one line serve the whole table, which mixes GET and POST
        // operations.
        h.server.route("*", c.path, R::json(c.status, c.body));
        const QString got = callByPath(h.client(), c.path);
        if (c.expected.endsWith("...")) {
            // chopped(3) takes the three dots off, so "Unexpected response from server: ..." is
            // compared as a prefix that ends in a blank.
            EXPECT_TRUE(got.startsWith(c.expected.chopped(3))) << got.toStdString();
        } else {
            EXPECT_EQ(got, c.expected);
        }
        // An error status, or a body that doesn't decode, must not make the client ask again: the
        // server did answer, so one request is all there may be.
        EXPECT_EQ(h.server.requestsTo(c.path).size(), 1);
    }
}

TEST(VantleApiErrors, AnHtmlErrorPageShowsItsTextNotItsMarkup)
{
    struct Case {
        QByteArray contentType, body;
        QString expected;
    };
    // In the first row the title, style and script contents vanish with their tags, so "502 Bad
    // Gateway" appears once, from the heading, and tags and line breaks between words shrink to
    // one blank. In the second row the entities must be decoded after the tags are removed: the
    // other way round, &lt;server&gt; would turn into a tag and be lost. That row also shows that
    // the type is matched without regard to case or to the charset after it.
    const Case cases[] = {
        {"text/html",
         "<html><head><title>502 Bad Gateway</title><style>body{color:red}</style></head>\r\n"
         "<body><center><h1>502 Bad Gateway</h1></center><hr><center>nginx/1.22</center>"
         "<script>var x = '<b>';</script></body></html>",
         "502 Bad Gateway nginx/1.22"},
        {"Text/HTML; charset=utf-8", "<p>Tom &amp; Jerry&#39;s &lt;server&gt; &#x2014; down&nbsp;now</p><!-- x -->",
         "Tom & Jerry's <server> \u2014 down now"},
        // Nothing readable left: the generic line.
        {"text/html", "<html><body><br/></body></html>", "Server returned HTTP 503."},
        // A JSON error member still wins, and plain text stays as it is.
        {"text/html", R"({"error":"<b>Busy</b>"})", "<b>Busy</b>"},
        {"text/plain", "<b>not markup</b>", "<b>not markup</b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        ApiHarness h;
        // The status is 503 throughout. A "502" in the result therefore comes from the page's own
        // text, and "HTTP 503" from the generic line.
        h.server.route("GET", "/api/falve-targets", R::text(503, c.body, c.contentType));
        EXPECT_EQ(callByPath(h.client(), "/api/falve-targets"), c.expected);
    }
}

TEST(VantleApiErrors, AnErrorPageOfOpenTagsCostsNoTime)
{
    // Tags left open (a page of "<script>" alone) once cost time growing with
    // the square of the page's length, on the main thread, at every poll.
    ApiHarness h;
    QByteArray page;
    // Each round adds 26 bytes with four openings that are never closed, so the page ends up with
    // nearly 7,900 rounds. A search for the closing tag that runs to the end of the page from each
    // opening would meet its worst case here.
    while (page.size() < 200 * 1024)
        page += "<script><style><!--<head>x";
    h.server.route("GET", "/api/activity", R::text(500, page, "text/html"));
    QElapsedTimer timer;
    timer.start();
    const QString text = callByPath(h.client(), "/api/activity");
    // The limit covers the whole call, network included, and is wide enough for a slow machine.
    // Work that grows with the square of 200 KiB would mean some forty billion steps.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(text.contains(u'<')) << text.left(80).toStdString();
}

TEST(VantleApiErrors, EveryFailedCallIsOneLogLineWithoutTheToken)
{
    ApiHarness h;
    h.server.route("GET", "/api/activity", R::text(500, "first line\nsecond line"));
    h.server.route("POST", "/api/falve", R::json(409, R"({"error":"Busy project"})"));
    h.server.route("GET", "/api/claude-connection", R::json(200, R"({"state":"connected","message":"Ready"})"));
    // Capturing begins before the first call, as the exact list of lines is compared below. The
    // line break in the first body must come out as a blank, because a failure has to stay on one
    // line.
    LogCapture log;
    callByPath(h.client(), "/api/activity");
    callByPath(h.client(), "/api/falve");
    // This call succeeds and must leave no trace: the three expected lines come from the two
    // failures above and the one below.
    callByPath(h.client(), "/api/claude-connection");
    // A caller that is gone still has its failure logged.
    auto guard = std::make_unique<QObject>();
    bool called = false;
    h.server.route("GET", "/api/projects", R::text(500, "gone"));
    // The guard is the object whose life the callback depends on. It is destroyed right after the
    // call is started, before the event loop has had a chance to deliver the answer.
    h.client().fetchActivityProjects([&](auto) { called = true; }, guard.get());
    guard.reset();
    // The callback never comes, so the log itself is what can be waited for. The wait ends at
    // exactly three lines; a surplus line that came with them would make it run into its time-out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.messages("vantle.client").size() == 3; }, 5000))
        << log.dump().toStdString();
    EXPECT_FALSE(called);
    EXPECT_EQ(log.messages("vantle.client"),
              (QStringList{"GET /api/activity failed: first line second line", "POST /api/falve failed: Busy project",
                           "GET /api/projects failed: gone"}));
    // Goes through lines() without naming a category, so the token is looked for in everything
    // that was captured and not just in the client's own lines.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.type, QtWarningMsg);
        EXPECT_FALSE(line.message.contains("secret-token")) << line.message.toStdString();
    }
}

TEST(VantleApiErrors, AFailureThatRepeatsIsLoggedOnceThenOnChangeAndRecoveryOnce)
{
    ApiHarness h;
    LogCapture log;
    // The old routes are cleared so that the next call meets the new answer alone. The harness and
    // its client stay the same throughout, which matters because the client has to remember the
    // last outcome between calls.
    const auto respond = [&](int status, const char* body) {
        h.server.clearRoutes();
        h.server.route("GET", "/api/projects", R::json(status, body));
        callByPath(h.client(), "/api/projects");
    };
    respond(500, R"({"error":"down"})");
    respond(500, R"({"error":"down"})"); // the same again: not logged
    respond(500, R"({"error":"down"})");
    respond(503, R"({"error":"restarting"})"); // changed: logged
    respond(200, R"({"projects":[]})");        // recovered: logged once
    respond(200, R"({"projects":[]})");
    // The text equals that of the very first failure, yet it must be logged. The success in
    // between has ended that run of failures, so seven calls give four lines.
    respond(500, R"({"error":"down"})"); // failing anew: logged
    EXPECT_EQ(log.messages("vantle.client"),
              (QStringList{"GET /api/projects failed: down", "GET /api/projects failed: restarting",
                           "GET /api/projects works again", "GET /api/projects failed: down"}))
        << log.dump().toStdString();
}

TEST(VantleApiErrors, EmptySuccessBodyCountsAsSuccessForApproveAndSendBack)
{
    // 204 never has a body, while 200 may come with an empty one. Both must count as done, since
    // these two operations have no value to decode.
    for (int status : {200, 204}) {
        ApiHarness h;
        h.server.route("POST", "/api/task-approve", R::empty(status));
        h.server.route("POST", "/api/task-reject-reviewed", R::empty(status));
        EXPECT_EQ(callByPath(h.client(), "/api/task-approve"), "OK");
        EXPECT_EQ(callByPath(h.client(), "/api/task-reject-reviewed"), "OK");
    }
    ApiHarness h;
    // Being lenient about an empty body doesn't extend to a broken one: text that isn't JSON still
    // fails. The value `true` further down is valid JSON without being an object, and is accepted.
    h.server.route("POST", "/api/task-approve", R::json(200, "{not json"));
    EXPECT_TRUE(callByPath(h.client(), "/api/task-approve").startsWith("Unexpected response from server: "));
    h.server.route("POST", "/api/task-approve", R::json(200, "true"));
    EXPECT_EQ(callByPath(h.client(), "/api/task-approve"), "OK");
}

TEST(VantleApiErrors, RedirectIsAnErrorAndIsNotFollowed)
{
    ApiHarness h;
    // The redirect's target would answer with a body that decodes, so a client that followed it
    // would report "OK" and leave a connection here. Both checks would then fail.
    TestHttpServer other;
    other.route("*", "/api/falve-targets", R::json(200, kTargets));
    // A redirect without a body leaves nothing to show except the status, hence the generic line
    // with 302.
    R redirect = R::empty(302);
    redirect.headers.append({"Location", QStringLiteral("http://127.0.0.1:%1/api/falve-targets").arg(other.port()).toLatin1()});
    h.server.route("GET", "/api/falve-targets", redirect);
    EXPECT_EQ(callByPath(h.client(), "/api/falve-targets"), "Server returned HTTP 302.");
    QTest::qWait(50);
    EXPECT_EQ(other.connectionCount(), 0);
}

TEST(VantleApiErrors, OversizedJsonBodyIsCutOff)
{
    ApiHarness h;
    // The cap is 64 KiB and the answers run to 50 MiB, 800 times as much, so a client that read on
    // to the end would clearly have ignored it.
    h.options.jsonBodyCap = 64 * 1024;
    R big = R::json(200, {});
    big.streamBytes = 50 * 1024 * 1024;
    h.server.route("GET", "/api/activity", big);
    // The first answer announces its length and the second doesn't. A check of the announced
    // length alone would let the second through, so the bytes have to be counted as they arrive.
    R bigNoLength = big;
    bigNoLength.omitLength = true;
    h.server.route("GET", "/api/projects", bigNoLength);
    EXPECT_EQ(callByPath(h.client(), "/api/activity"), "Unexpected response from server: The response is too large.");
    EXPECT_EQ(callByPath(h.client(), "/api/projects"), "Unexpected response from server: The response is too large.");
}

TEST(VantleApiErrors, TransportFailuresAndTimeOuts)
{
    ApiHarness h;
    // The answers below are delayed by 900 ms, which lies between the two limits: an ordinary
    // request gives up at 300 ms, a connection call waits up to 3000 ms. The same delay therefore
    // has to fail for one and succeed for the other.
    h.options.timing.requestTimeout = 300ms;
    h.options.timing.connectionTimeout = 3000ms;
    R slow = R::json(200, R"({"state":"connected","message":"Ready"})");
    slow.delay = 900ms;
    h.server.route("GET", "/api/claude-connection", slow);
    R slowProjects = R::json(200, R"({"projects":[]})");
    slowProjects.delay = 900ms;
    h.server.route("GET", "/api/projects", slowProjects);
    R dropped;
    dropped.dropConnection = true;
    h.server.route("GET", "/api/activity", dropped);

    // The connection calls have their own, longer time-out.
    EXPECT_EQ(callByPath(h.client(), "/api/claude-connection"), "OK");
    const QString timedOut = callByPath(h.client(), "/api/projects");
    EXPECT_EQ(timedOut, "Can't reach the VANTLE server. The request timed out.");
    // Only the opening is compared, because the reason after it is worded by the network layer.
    EXPECT_TRUE(callByPath(h.client(), "/api/activity").startsWith("Can't reach the VANTLE server. "));

    // This route answered "OK" a moment ago, so the stopped server is the only thing that can
    // account for the failure.
    h.server.stop();
    EXPECT_TRUE(callByPath(h.client(), "/api/claude-connection").startsWith("Can't reach the VANTLE server. "));
}

// ---------------------------------------------------------------------------
// Request shapes

TEST(VantleApiRequests, MethodsHeadersAndBodies)
{
    ApiHarness h;
    // The six setup calls decode to three status types, one for each provider, and this one body
    // has to satisfy them all.
    for (const char* p : {"/api/setup-claude-connect", "/api/setup-claude-cancel", "/api/setup-grok-connect",
                          "/api/setup-grok-cancel", "/api/setup-gemini-connect", "/api/setup-gemini-cancel"})
        h.server.route("POST", p, R::json(200, R"({"state":"idle","message":"m","attempt_id":"a1"})"));
    h.server.route("GET", "/api/gemini-connection", R::json(200, R"({"state":"s","message":"m","attempt_id":"x"})"));
    h.server.route("POST", "/api/task-approve", R::json(200, "{}"));
    h.server.route("POST", "/api/task-reject-reviewed", R::json(200, "{}"));
    h.server.route("POST", "/api/falve", R::json(200, R"({"ok":true})"));

    for (const char* p : {"/api/setup-claude-connect", "/api/setup-claude-cancel", "/api/setup-grok-connect",
                          "/api/setup-grok-cancel", "/api/setup-gemini-connect", "/api/setup-gemini-cancel",
                          "/api/gemini-connection"})
        EXPECT_EQ(callByPath(h.client(), p), "OK") << p;
    // The next three calls go to the client directly and not through callByPath, so that the
    // bodies compared below hold values chosen here.
    EXPECT_TRUE(await<ApiResult<void>>(
        [&](auto cb) { h.client().approveTask("t1", 3, "2025-01-02T03:04:05Z", cb); }));
    EXPECT_TRUE(await<ApiResult<void>>(
        [&](auto cb) { h.client().rejectReviewedTask("t2", "Please redo", 2, "2025-02-02T00:00:00Z", cb); }));
    // The blank in "p 1" must arrive unchanged: the id travels in the JSON body, where the percent
    // encoding of addresses has no place.
    EXPECT_TRUE(await<ApiResult<FalveResult>>([&](auto cb) { h.client().postFalve("p 1", "claude", cb); }));

    // Checks the rules common to all requests over everything the server recorded, so a route
    // added above is covered without further work.
    for (const auto& r : h.server.requests()) {
        SCOPED_TRACE(r.path.toStdString());
        EXPECT_EQ(r.header("X-Vantle-Token"), "secret-token");
        EXPECT_EQ(r.header("Connection").toLower(), "close");
        if (r.method == "GET") {
            EXPECT_FALSE(r.hasHeader("Content-Type"));
            EXPECT_TRUE(r.body.isEmpty());
        } else {
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.header("Content-Type"), "application/json");
        }
        if (r.path.contains("/api/setup-")) {
            // The setup calls have no arguments but still send an empty object, which agrees with
            // the JSON content type required just above.
            EXPECT_EQ(r.body, "{}");
        }
    }

    const QJsonObject approve = bodyObject(h.server.requestsTo("/api/task-approve").at(0));
    EXPECT_EQ(approve, (QJsonObject{{"id", "t1"}, {"expected_attempt", 3}, {"expected_updated_at", "2025-01-02T03:04:05Z"}}));
    // QJsonValue keeps numbers as doubles, so isDouble() is the test for a number as opposed to a
    // number written as text.
    EXPECT_TRUE(approve.value("expected_attempt").isDouble());
    const QJsonObject reject = bodyObject(h.server.requestsTo("/api/task-reject-reviewed").at(0));
    EXPECT_EQ(reject, (QJsonObject{{"id", "t2"}, {"note", "Please redo"}, {"expected_attempt", 2},
                                   {"expected_updated_at", "2025-02-02T00:00:00Z"}}));
    EXPECT_EQ(bodyObject(h.server.requestsTo("/api/falve").at(0)),
              (QJsonObject{{"project_id", "p 1"}, {"dest", "claude"}}));
}

TEST(VantleApiRequests, DecodedResults)
{
    ApiHarness h;
    h.server.route("GET", "/api/falve-targets", R::json(200, kTargets));
    // This project has no version and the answer holds an unknown member "x". Decoding must put up
    // with both.
    h.server.route("GET", "/api/projects", R::json(200, R"({"projects":[{"id":"a","name":"A","path":"/a"}],"x":1})"));
    h.server.route("GET", "/api/approvals",
                   R::json(200, R"({"approvals":[{"id":"t1","title":"Ship","lane":"l","attempts":2,"updated_at":"u"}]})"));
    h.server.route("GET", "/api/grok-connection", R::json(200, R"({"state":"installing","message":"m","attempt_id":"g1"})"));
    // The asset id checked at the end sits two lists deep, in an output of an item, so reading it
    // back proves that the nested objects were decoded as well.
    h.server.route("GET", "/api/activity", R::json(200, R"({"generated_at":"2025-01-01T00:00:00Z",
        "counts":{"running":1,"waiting":0,"review":0,"done":0,"failed":0},"total":1,"truncated":false,
        "items":[{"id":"i1","project_name":"P","title":"T","state":"running","state_label":"Running",
                  "updated_at":"2025-01-01T00:00:00Z","latest_update":"x","outputs":[{"label":"out","asset_id":"a1"}]}]})"));

    auto targets = await<ApiResult<FalveTargetsResponse>>([&](auto cb) { h.client().fetchTargets(cb); });
    // ASSERT and not EXPECT, here and after the calls below: the lines that follow dereference the
    // result, which holds no value on failure.
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->projects.at(0).version, 3);
    EXPECT_EQ(targets->destinations.at(0).key, "claude");
    auto projects = await<ApiResult<QList<FalveProject>>>([&](auto cb) { h.client().fetchActivityProjects(cb); });
    ASSERT_TRUE(projects);
    EXPECT_EQ(projects->size(), 1);
    auto cards = await<ApiResult<QList<ApprovalCard>>>([&](auto cb) { h.client().approvals(cb); });
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->at(0).attempts, 2);
    auto grok = await<ApiResult<GrokConnectionStatus>>([&](auto cb) { h.client().grokConnection(cb); });
    ASSERT_TRUE(grok);
    EXPECT_EQ(grok->attempt_id, "g1");
    auto activity = await<ApiResult<ActivityResponse>>([&](auto cb) { h.client().fetchActivity(cb); });
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->items.at(0).outputs.at(0).asset_id, "a1");
}

TEST(VantleApiRequests, LargeReportDecodesWithoutStallingTheMainThread)
{
    ApiHarness h;
    const QString item = QStringLiteral(
        R"({"id":"i%1","project_id":"p%2","project_name":"P","title":"T","state":"waiting",)"
        R"("state_label":"Needs app access","updated_at":"2025-01-01T00:00:00Z","agent":"claude-code",)"
        R"("latest_update":"%3","outputs":[{"label":"x","asset_id":"a"}]})");
    // The sentence has 32 characters and is repeated 8 times, so every item carries a report of
    // 256. That is long enough to be shortened when nextStep() shows it.
    const QString words = QStringLiteral("A report long enough to be cut. ").repeated(8);
    QStringList items;
    const int count = 30000;
    // Each arg() fills the lowest marker left, so the order of the calls matters: item 57 gets the
    // id "i57" and the project "p7". The remainder of 50 spreads 30000 items over 50 projects,
    // which is the number of projects expected below.
    for (int i = 0; i < count; ++i)
        items.append(item.arg(i).arg(i % 50).arg(words));
    // The counts and the total say 1 although 30000 items follow. The answer is still accepted, so
    // these numbers aren't compared with the list.
    const QByteArray body = R"({"generated_at":"2025-01-01T00:00:00Z",
        "counts":{"running":0,"waiting":1,"review":0,"done":0,"failed":0},"total":1,"truncated":false,"items":[)"
        + items.join(',').toUtf8() + "]}";
    h.server.route("GET", "/api/activity", R::json(200, body));

    // How long the main thread goes without running its event loop while the
    // report arrives and decodes.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer tick;
    // The timer is due every 5 ms, so a longer distance between two ticks is time in which the
    // event loop stood still. Ticks at 5, 10 and 60 ms give a longest gap of 50.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    tick.start(5);
    std::optional<ApiResult<ActivityResponse>> result;
    // The callback measures once more before it stops the timer. A stall that ends in this very
    // callback has had no tick after it and would otherwise go unseen.
    h.client().fetchActivity([&](ApiResult<ActivityResponse> r) {
        result.emplace(std::move(r));
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        tick.stop();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
    // The total is taken before the checks, so their own time doesn't count. Comparing the gap
    // with a quarter of it, and not with fixed milliseconds, lets the test hold on fast and slow
    // machines: with a total of 1200 ms the gap must stay below 300.
    const qint64 total = clock.elapsed();
    ASSERT_TRUE(*result) << result->error().errorDescription().toStdString();
    EXPECT_EQ((*result)->items.size(), count);
    EXPECT_EQ((*result)->projects().size(), 50);
    // The lead-in has a fixed length and the 256 characters of the report are cut to 181 after it.
    // Item 7 stands for the others, as all of them share the same text.
    EXPECT_EQ((*result)->items.at(7).nextStep().size(), QStringLiteral("Claude needs app access. Latest report: ").size() + 181);
    // Decoded inline, the event loop would stand still for nearly all of it.
    EXPECT_LT(longestGap * 4, total) << "longest gap " << longestGap << " ms of " << total << " ms";
}

TEST(VantleApiRequests, DismissalEchoCheck)
{
    using Item = DecisionNavigation::ApprovalRequest;
    // An empty expectedItemsSent means that the sent items aren't compared in that row. The row
    // that expects an empty list says "[]", which is two bytes long and so is checked.
    struct Case {
        QList<Item> items;
        QByteArray answer;
        bool ok;
        QByteArray expectedItemsSent;
    };
    // The answer is compared as a set of ids together with a count. ["b","a"] matches a request
    // for a and b, and so does ["a","b","b"] with count 2. A missing id fails even if the count is
    // right, and a wrong count fails even if the ids are. An empty selection follows the same
    // rule: no ids with count 0 passes, count 1 doesn't.
    const QList<Case> cases = {
        {{{"a", 2, "2025-01-01T00:00:00Z"}, {"b", 1, "2025-01-02T00:00:00Z"}}, R"({"dismissed_ids":["b","a"],"count":2})", true,
         R"([{"expected_attempt":2,"expected_updated_at":"2025-01-01T00:00:00Z","id":"a"},{"expected_attempt":1,"expected_updated_at":"2025-01-02T00:00:00Z","id":"b"}])"},
        {{{"a", 1, "x"}, {"b", 1, "y"}}, R"({"dismissed_ids":["a"],"count":2})", false, {}},
        {{{"a", 1, "x"}, {"b", 1, "y"}}, R"({"dismissed_ids":["a","b"],"count":1})", false, {}},
        {{{"a", 1, "x"}, {"b", 1, "y"}}, R"({"dismissed_ids":["a","b","b"],"count":2})", true, {}},
        {{}, R"({"dismissed_ids":[],"count":0})", true, "[]"},
        {{}, R"({"dismissed_ids":[],"count":1})", false, {}},
        // The same request twice is sent once, so the server's echo matches.
        {{{"a", 1, "x"}, {"a", 1, "x"}}, R"({"dismissed_ids":["a"],"count":1})", true,
         R"([{"expected_attempt":1,"expected_updated_at":"x","id":"a"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        ApiHarness h;
        h.server.route("POST", "/api/approval-dismiss", R::json(200, c.answer));
        auto r = await<ApiResult<void>>([&](auto cb) { h.client().dismissApprovals(c.items, cb); });
        EXPECT_EQ(bool(r), c.ok);
        if (!r) {
            EXPECT_EQ(r.error().errorDescription(),
                      "Unexpected response from server: Dismissal response did not match the selected requests");
        }
        const auto sent = h.server.requestsTo("/api/approval-dismiss");
        // Holds for the empty selection too: it is sent to the server like any other and not
        // answered on the spot.
        ASSERT_EQ(sent.size(), 1);
        const QJsonObject body = bodyObject(sent.at(0));
        EXPECT_EQ(body.keys(), QStringList{"items"});
        if (!c.expectedItemsSent.isEmpty()) {
            // QJsonObject keeps its members sorted by key, so the compact text has one fixed form
            // with expected_attempt first and id last, whatever order the client added them in.
            // The order of the items themselves does matter here.
            EXPECT_EQ(QJsonDocument(body.value("items").toArray()).toJson(QJsonDocument::Compact), c.expectedItemsSent);
        }
    }
}

TEST(VantleApiRequests, GuardDropsTheCallbackOfAGoneCaller)
{
    ApiHarness h;
    R slow = R::json(200, R"({"projects":[]})");
    slow.delay = 100ms;
    h.server.route("GET", "/api/projects", slow);
    bool called = false;
    auto guard = std::make_unique<QObject>();
    h.client().fetchActivityProjects([&](auto) { called = true; }, guard.get());
    guard.reset();
    // Waits well past the 100 ms delay, so the answer has had time to come back. Without this the
    // flag would be false simply because nothing had happened yet.
    QTest::qWait(400);
    // The request did go out and was recorded. Losing the guard silences the callback and doesn't
    // undo the call.
    EXPECT_EQ(h.server.requests().size(), 1);
    EXPECT_FALSE(called);
}

// ---------------------------------------------------------------------------
// Probe and approvals page

TEST(VantleApiProbe, AnyHttpAnswerMeansUp)
{
    ApiHarness h;
    // Other calls fail with TokenMissing and send nothing when there is no token. The probe must
    // go out all the same, just without the header, and a 401 is answer enough to show that a
    // server is there.
    h.removeToken();
    h.server.route("GET", "/api/falve-targets", R::json(401, R"({"error":"no token"})"));
    EXPECT_TRUE(await<bool>([&](auto cb) { h.client().isServerUp(cb); }));
    EXPECT_FALSE(h.server.requests().at(0).hasHeader("X-Vantle-Token"));
    h.writeToken("t\n");
    h.server.route("GET", "/api/falve-targets", R::empty(500));
    EXPECT_TRUE(await<bool>([&](auto cb) { h.client().isServerUp(cb); }));
    EXPECT_EQ(h.server.requests().at(1).header("X-Vantle-Token"), "t");
    // With nothing listening there is no HTTP answer of any kind, the one case here that counts as
    // down.
    h.server.stop();
    EXPECT_FALSE(await<bool>([&](auto cb) { h.client().isServerUp(cb); }));
}

TEST(VantleApiApprovalsPage, Address)
{
    ApiHarness h;
    // Takes the harness's own port away, so the default 4329 appears in the addresses. They are
    // only built and compared here, never opened.
    h.options.environment.port.reset();
    // The token mixes characters that must be encoded in a fragment with some that may stand as
    // they are. The blank, % and # become %20, %25 and %23, while /, +, = and ? stay.
    h.writeToken("a b/c%+=?#\n");
    const QString token = "a%20b/c%25+=?%23";
    EXPECT_EQ(h.client().approvalsPageURL(QStringLiteral("t-7"))->toString(QUrl::FullyEncoded),
              "http://127.0.0.1:4329/approve?task=t-7#k=" + token);
    EXPECT_EQ(h.client().approvalsPageURL(std::nullopt)->toString(QUrl::FullyEncoded),
              "http://127.0.0.1:4329/approve#k=" + token);
    // An empty task id is not the same as none: it keeps "?task=" in the address, whereas nullopt
    // leaves the query out.
    EXPECT_EQ(h.client().approvalsPageURL(QString(""))->toString(QUrl::FullyEncoded),
              "http://127.0.0.1:4329/approve?task=#k=" + token);
    // Unencoded, the & would end the value and start a second parameter, leaving the task as "a".
    EXPECT_EQ(h.client().approvalsPageURL(QStringLiteral("a&b=c"))->query(QUrl::FullyEncoded), "task=a%26b%3Dc");
    h.removeToken();
    EXPECT_FALSE(h.client().approvalsPageURL(QStringLiteral("t-7")));
    EXPECT_FALSE(h.client().approvalsPageLaunchUrl(QStringLiteral("t-7")));
    // The token is put back first, so the bad port is the only reason left for the missing
    // address.
    h.writeToken("tok");
    h.options.environment.port = "43 29";
    EXPECT_FALSE(h.make().approvalsPageURL(std::nullopt));
}

TEST(VantleApiApprovalsPage, LaunchAddressIsAnOwnerOnlyForwardingPageWithoutTheToken)
{
    ApiHarness h;
    ManualClock clock;
    h.options.clock = &clock;
    // The runtime directory is created here with access for its owner alone, before the client is
    // asked to put a page in it.
    QDir().mkpath(*h.options.environment.xdgRuntimeDir);
    QFile::setPermissions(*h.options.environment.xdgRuntimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    h.writeToken("s3cr3t-value\n");
    const auto launch = h.client().approvalsPageLaunchUrl(QStringLiteral("t-7"));
    ASSERT_TRUE(launch);
    ASSERT_TRUE(launch->isLocalFile());
    // The launch address must not show the token, as it is only the path of a local file. The
    // token is inside that file, which is why the modes are checked next.
    EXPECT_FALSE(launch->toString().contains("s3cr3t"));
    const QString file = launch->toLocalFile();
    EXPECT_TRUE(file.startsWith(*h.options.environment.xdgRuntimeDir + "/vantle-falve/"));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask 0777 removes the file type bits that st_mode also holds and leaves the permissions.
    // The same stat buffer is then filled again for the directory, which needs 0700 because
    // entering it takes the execute bit.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(file).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray page = f.readAll();
    // The expected address is built by the sibling method, so the page must lead exactly where
    // approvalsPageURL points. This token and task have no characters that the page would escape,
    // which makes the plain text comparison possible.
    const QString target = h.client().approvalsPageURL(QStringLiteral("t-7"))->toString(QUrl::FullyEncoded);
    EXPECT_TRUE(page.contains("window.location.replace(\"" + target.toUtf8() + "\")")) << page.toStdString();
    EXPECT_TRUE(page.contains("href=\"" + target.toUtf8() + "\""));

    // Gone after a while, and with the client.
    clock.advance(121s);
    EXPECT_FALSE(QFile::exists(file));
    // A second page is made because the first has already expired. No clock time passes before the
    // client is destroyed, so that alone must remove this file.
    const auto second = h.client().approvalsPageLaunchUrl(std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_TRUE(QFile::exists(second->toLocalFile()));
    h.api.reset();
    EXPECT_FALSE(QFile::exists(second->toLocalFile()));
}

TEST(VantleApiApprovalsPage, ForwardingPageEscapesTheAddress)
{
    const QByteArray page = VantleAPI::forwardingPage(QUrl(QStringLiteral("http://127.0.0.1:4329/approve#k=a'b&c")));
    EXPECT_FALSE(page.contains("a'b"));
    EXPECT_TRUE(page.contains("a\\u0027b\\u0026c"));
    EXPECT_TRUE(page.contains("a&#39;b&amp;c"));
}
