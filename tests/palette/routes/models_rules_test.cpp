// The model routes' rules without any GUI: the route of a destination, the
// statistics average, model IDs, endpoints, credentials, request bodies,
// reply reading, the video step and the bridge's output.
#include "palette/routes/ModelRequests.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/routes/VideoJob.h"
#include "palette/app/AppDelegate.h"

#include "support/LogCapture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vantle;
using namespace vantle::palette;

namespace {

AppTarget target(const QString& name, AppTarget::Kind kind, const QString& url)
{
    return AppTarget{name, kind, QUrl(url), std::nullopt, {}};
}

WebRule web()
{
    return [](const QString& text) { return AppDelegate::webURL(text); };
}

// A reply that did arrive: transportError and overCap keep their defaults. Outcomes that failed on
// the way or went over the size limit are built by hand in the tests that need them.
HttpOutcome answered(int status, const QByteArray& body)
{
    HttpOutcome outcome;
    outcome.status = status;
    outcome.body = body;
    return outcome;
}

} // namespace

// Both the kind and the address count. A destination on a video host gets its route whatever it is
// called, so "My videos" on higgsfield.ai becomes Kling. "Kimi" has a route as an installed or
// running app but none as a web destination. Names are compared whole and without regard to case:
// "GROK" matches, while "Kimi Code" does not fall back to "Kimi".
TEST(ModelRules, RouteOfADestination)
{
    using K = AppTarget::Kind;
    // The expected pair holds the name the route is known by, which may differ from the target's
    // own name: "Codex" yields "GPT". An empty optional means the target has no model route.
    struct Case {
        AppTarget target;
        std::optional<std::pair<QString, ModelRoute>> route;
    } cases[] = {
        {target("Kimi", K::destination, "https://www.kimi.com/"), std::nullopt},
        {target("Kimi", K::installed, "file:///usr/share/applications/kimi.desktop"), std::pair{QString("Kimi"), ModelRoute::kimiDesktop}},
        {target("Kimi", K::running, "file:///usr/share/applications/kimi.desktop"), std::pair{QString("Kimi"), ModelRoute::kimiDesktop}},
        {target("My videos", K::destination, "https://higgsfield.ai/create"), std::pair{QString("Kling"), ModelRoute::kling}},
        {target("x", K::destination, "https://KLINGAI.com/"), std::pair{QString("Kling"), ModelRoute::kling}},
        {target("LTX", K::destination, "https://ltx.studio/"), std::pair{QString("LTX"), ModelRoute::ltx}},
        {target("TypeSafe", K::destination, "https://typesafe.ai/"), std::pair{QString("JEV"), ModelRoute::decision}},
        {target("ChatGPT", K::destination, "https://chatgpt.com/"), std::pair{QString("GPT"), ModelRoute::gpt}},
        {target("Codex", K::installed, "file:///opt/codex.desktop"), std::pair{QString("GPT"), ModelRoute::gpt}},
        {target("Claude", K::destination, "https://claude.ai/"), std::pair{QString("Claude"), ModelRoute::claude}},
        {target("Gemini", K::running, "file:///gemini.desktop"), std::pair{QString("Gemini"), ModelRoute::gemini}},
        {target("GROK", K::destination, "https://grok.com/"), std::pair{QString("Grok"), ModelRoute::grok}},
        // An app on a video host's name is looked up by name only.
        {target("Editor", K::installed, "file:///higgsfield.ai"), std::nullopt},
        {target("Kimi Code", K::installed, "file:///kimi-code.desktop"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppDelegate::routeOf(c.target), c.route) << c.target.name.toStdString() << " "
                                                           << c.target.url.toString().toStdString();
}

// recordedStats takes the statistics object and returns an updated one, so each result has to be
// passed into the next call for the average and the counters to build up.
TEST(ModelRules, RouteStatisticsKeepAMovingAverage)
{
    // The first sample has nothing to be averaged with and is taken whole, hence exactly 20
    // seconds.
    QJsonObject stats = recordedStats({}, "Claude", true, 20);
    EXPECT_EQ(stats["Claude"].toObject()["seconds"].toDouble(), 20);
    EXPECT_EQ(stats["Claude"].toObject()["passed"].toDouble(), 1);
    // A counter is created by its first event, so readers must cope with a missing key as well as
    // a zero.
    EXPECT_FALSE(stats["Claude"].toObject().contains("failed"));
    stats = recordedStats(stats, "Claude", false, 10);
    // The new sample weighs less than the old average: 0.6 * 20 + 0.4 * 10 = 16, where a plain
    // mean would give 15. A failed run moves the average just as a passed one does.
    EXPECT_DOUBLE_EQ(stats["Claude"].toObject()["seconds"].toDouble(), 16);
    EXPECT_EQ(stats["Claude"].toObject()["failed"].toDouble(), 1);
    // A clock that went backwards counts as no time.
    stats = recordedStats(stats, "Grok", true, -5);
    EXPECT_EQ(stats["Grok"].toObject()["seconds"].toDouble(), 0);
    EXPECT_EQ(routeStatsName(ModelRoute::gpt), "ChatGPT");
    EXPECT_EQ(routeStatsName(ModelRoute::kimiCode), "Kimi Code");
    // These routes have no statistics name, so the result is an empty optional that a caller has
    // to test before using it as a key.
    for (ModelRoute unrecorded :
         {ModelRoute::decision, ModelRoute::custom, ModelRoute::kling, ModelRoute::ltx, ModelRoute::kimiDesktop})
        EXPECT_FALSE(routeStatsName(unrecorded)) << routeRow(unrecorded);
}

TEST(ModelRules, ModelIDs)
{
    // An empty ID is valid and stands for no choice of model; codexArguments then leaves out
    // --model altogether.
    EXPECT_TRUE(validModelID(""));
    EXPECT_TRUE(validModelID("gpt-5"));
    // The longest accepted ID has 179 characters; 180 is the first length refused.
    EXPECT_TRUE(validModelID(QString(179, u'a')));
    EXPECT_FALSE(validModelID(QString(180, u'a')));
    // An ID ends up as a command-line argument, where a leading hyphen could be read as an option
    // instead of a value. A hyphen further in, as in "gpt-5", does no harm.
    EXPECT_FALSE(validModelID("-rm"));
    EXPECT_FALSE(validModelID("--model"));
}

TEST(ModelRules, Endpoints)
{
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {"https://api.example.com/v1/chat/completions", true},
        {"HTTPS://api.example.com/v1", true},
        {"https://api.example.com:8443/v1", true},
        {"http://localhost/v1/chat/completions", true},
        {"http://localhost:11434/v1/chat/completions", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://[::1]:8080/x", true},
        {"http://localhost:11434/v1?key=1", false},
        {"https://api.example.com/v1?x=1", false},
        {"https://api.example.com/v1#frag", false},
        {"http://api.example.com/v1", false},
        {"http://127.0.0.2/v1", false},
        {"http://localhost.example.com/v1", false},
        {"HTTP://localhost/v1", false},
        {"https://user:pw@api.example.com/v1", false},
        {"http://user@localhost/v1", false},
        {"ftp://localhost/v1", false},
        {"https://api.example.com/a b", false},
        {"", false},
        {"localhost:8080", false},
    };
    // Only acceptance is compared here; the address that chatEndpoint returns is not looked at.
    for (const Case& c : cases)
        EXPECT_EQ(chatEndpoint(c.text, web()).has_value(), c.accepted) << c.text;
}

TEST(ModelRules, CredentialsWithControlsNeverBecomeAHeader)
{
    // An empty credential is usable, so a route can be run without one.
    EXPECT_TRUE(credentialUsable(""));
    EXPECT_TRUE(credentialUsable("sk-abc_DEF.123:secret"));
    // A line break inside a header value would end that header and start another. The list goes
    // beyond CR and LF to the tab, DEL, the C1 control U+0085 and the line separator U+2028. The
    // text is decoded from UTF-8 first, so the last two are tested as single characters and not as
    // bytes.
    for (const char* bad : {"sk\r\nX-Evil: 1", "sk\n", "a\tb", "a\x7f", "a\u0085b", "a\u2028b"})
        EXPECT_FALSE(credentialUsable(QString::fromUtf8(bad))) << bad;
}

TEST(ModelRules, DecisionBodies)
{
    // Only state and questions are taken over from the typed text; "extra" is dropped and the
    // model is added. QJsonObject keeps its keys sorted, which is why the compact text can be
    // compared literally.
    const auto body = decisionBody("jev-latest", R"({"state":{"a":1},"questions":{"q1":"bool"},"extra":2})");
    ASSERT_TRUE(body);
    EXPECT_EQ(QJsonDocument(*body).toJson(QJsonDocument::Compact),
              R"({"model":"jev-latest","questions":{"q1":"bool"},"state":{"a":1}})");
    // The key state has to be present, but its value is free: null is accepted.
    EXPECT_TRUE(decisionBody("m", R"({"state":null,"questions":{"q":1}})"));
    // One refusal for each rule: state missing, questions empty, questions not an object, and a
    // top level that is not an object. They share one error text because the JSON itself parsed.
    for (const char* refused : {R"({"questions":{"q":1}})", R"({"state":1,"questions":{}})",
                                R"({"state":1,"questions":["q"]})", R"([1,2])"})
        EXPECT_EQ(decisionBody("m", refused).error(), decisionNeedsText()) << refused;
    // Text that is not JSON shows the parser's description.
    const auto broken = decisionBody("m", "{state");
    // Must stop the test here, because error() may only be read when there is no value.
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error(), decisionNeedsText());
    EXPECT_FALSE(broken.error().isEmpty());
    EXPECT_EQ(QJsonDocument(chatBody("m1", "hi")).toJson(QJsonDocument::Compact),
              R"({"messages":[{"content":"hi","role":"user"}],"model":"m1"})");
}

TEST(ModelRules, ProviderReplies)
{
    // The wording covers two cases, a bad status and a body that cannot be read, so it also
    // appears with status 200.
    const QString unreadable200 = "Provider returned HTTP 200 or an unreadable reply.";
    const QString missing = "The provider response did not contain the expected answers.";
    // With a transport error there is no reply to judge, and the error's text is shown unchanged.
    HttpOutcome none;
    none.transportError = "Connection refused";
    // The body is a valid JSON object, so the refusal comes from the status alone: a redirect is
    // not an answer.
    HttpOutcome redirect = answered(302, "{}");
    HttpOutcome overCap;
    overCap.status = 200;
    overCap.overCap = true;
    // An empty body is not JSON, so it counts as unreadable and not as a reply lacking answers.
    HttpOutcome noBody;
    noBody.status = 200;
    // The route decides what is read. A decision reply shows its answers object as indented JSON
    // with sorted keys, and falls back to the first choice's content when there are no answers; a
    // custom reply ignores answers. A JSON object without usable text gives the "missing" message,
    // whereas a body that is no object at all gives the "unreadable" one.
    struct Case {
        ModelRoute route;
        HttpOutcome outcome;
        QString text;
    } cases[] = {
        {ModelRoute::custom, answered(200, R"({"choices":[{"message":{"content":"Hi there"}}]})"), "Hi there"},
        {ModelRoute::decision, answered(200, R"({"choices":[{"message":{"content":"first choice"}}]})"), "first choice"},
        {ModelRoute::custom, answered(200, R"({"answers":{"a":1},"choices":[{"message":{"content":"c"}}]})"), "c"},
        {ModelRoute::decision, answered(200, R"({"answers":{"b":[true,null],"a":{"z":1,"y":"t"}}})"),
         "{\n  \"a\" : {\n    \"y\" : \"t\",\n    \"z\" : 1\n  },\n  \"b\" : [\n    true,\n    null\n  ]\n}"},
        {ModelRoute::decision, answered(200, R"({"answers":[1]})"), missing},
        {ModelRoute::custom, answered(200, R"({"choices":[]})"), missing},
        {ModelRoute::custom, answered(200, R"({"choices":[{"message":{"content":5}}]})"), missing},
        {ModelRoute::custom, answered(200, R"({"choices":["x"]})"), missing},
        {ModelRoute::custom, answered(200, "[1]"), unreadable200},
        {ModelRoute::custom, answered(200, "not json"), unreadable200},
        {ModelRoute::custom, noBody, unreadable200},
        {ModelRoute::custom, overCap, unreadable200},
        {ModelRoute::custom, answered(500, R"({"choices":[{"message":{"content":"x"}}]})"),
         "Provider returned HTTP 500 or an unreadable reply."},
        {ModelRoute::custom, redirect, "Provider returned HTTP 302 or an unreadable reply."},
        {ModelRoute::custom, none, "Connection refused"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(providerReplyText(c.route, c.outcome), c.text) << c.text.toStdString();
}

// All these causes look the same to the user, so the log line is the only place that tells them
// apart.
TEST(ModelRules, AnUnreadableReplyLogsWhy)
{
    HttpOutcome overCap;
    overCap.status = 200;
    overCap.overCap = true;
    // The size limit is reported both when the transfer set the flag and when the body itself is
    // too long. The second body is one byte over and consists of spaces, so its line also shows
    // that the length is checked before the JSON is parsed.
    const std::pair<HttpOutcome, QString> cases[] = {
        {overCap, "unreadable provider reply: the reply is over the 4000000-byte limit"},
        {answered(200, QByteArray(4'000'001, ' ')), "unreadable provider reply: the reply is over the 4000000-byte limit"},
        {answered(200, "[1]"), "unreadable provider reply: the JSON is not an object"},
    };
    for (const auto& [outcome, line] : cases) {
        // Created anew in each round and before the call, so it holds the messages of this case
        // alone.
        vantle::test::LogCapture log;
        EXPECT_EQ(providerReplyText(ModelRoute::custom, outcome), "Provider returned HTTP 200 or an unreadable reply.");
        // Compares the whole list, so a second message in the category would fail the test too.
        EXPECT_EQ(log.messages("vantle.models"), QStringList{line}) << log.dump().toStdString();
    }
}

// videoStep is handed a job and the reply to its last request, and decides without any network or
// timer whether the job is finished, what to show and which address to ask next.
TEST(ModelRules, VideoSteps)
{
    const QUrl kling("https://platform.higgsfield.ai/kling-video/v4.0/text-to-video");
    const QUrl ltx("https://api.ltx.video/v2/text-to-video");
    // A job not yet submitted: both addresses are the submit address, there is no job ID and the
    // poll count is 0. The flag is true for Kling and false for LTX.
    const VideoJob klingSubmit{kling, kling, true, std::nullopt, 0};
    const VideoJob ltxSubmit{ltx, ltx, false, std::nullopt, 0};
    // LTX replies carry no status address, so it is made from the submit address, a slash and the
    // job ID.
    const QUrl ltxStatus("https://api.ltx.video/v2/text-to-video/job_1");
    // A job already being polled: the current address differs from the submit address, the ID is
    // known and seven polls have been made.
    const VideoJob ltxPoll{ltxStatus, ltx, false, QString("job_1"), 7};
    HttpOutcome refused;
    refused.transportError = "Connection refused";
    HttpOutcome tooLarge;
    tooLarge.status = 200;
    tooLarge.overCap = true;
    // One character over the longest job ID allowed.
    const QString id201(201, u'a');

    // Kling's next address comes from the reply, so it must be https on the submit host and port
    // without user information; an explicit :443 equals the default port. A known job ID is kept
    // even if a reply names another. Statuses are lowercased and tidied to one line before use. An
    // unfinished status times out at count 120 but not at 119, while a final status at 120 is
    // still reported as such.
    struct Case {
        const char* what;
        VideoJob job;
        HttpOutcome reply;
        bool finished;
        QString text;
        QUrl next;
    } cases[] = {
        {"kling running", klingSubmit,
         answered(200, R"({"status":"queued","request_id":"r-1","status_url":"https://platform.higgsfield.ai/requests/r-1/status"})"),
         false, "Job r-1 \u00b7 queued", QUrl("https://platform.higgsfield.ai/requests/r-1/status")},
        {"kling status url on port 443", klingSubmit,
         answered(200, R"({"status":"queued","request_id":"r","status_url":"https://platform.higgsfield.ai:443/s"})"),
         false, "Job r \u00b7 queued", QUrl("https://platform.higgsfield.ai:443/s")},
        {"kling other host", klingSubmit,
         answered(200, R"({"status":"queued","request_id":"r-1","status_url":"https://evil.example/s"})"), true,
         "Provider status URL could not be verified. Job r-1", {}},
        {"kling other port", klingSubmit,
         answered(200, R"({"status":"queued","request_id":"r-1","status_url":"https://platform.higgsfield.ai:8443/s"})"),
         true, "Provider status URL could not be verified. Job r-1", {}},
        {"kling http", klingSubmit,
         answered(200, R"({"status":"queued","request_id":"r-1","status_url":"http://platform.higgsfield.ai/s"})"),
         true, "Provider status URL could not be verified. Job r-1", {}},
        {"kling user info", klingSubmit,
         answered(200, R"({"status":"queued","request_id":"r-1","status_url":"https://u@platform.higgsfield.ai/s"})"),
         true, "Provider status URL could not be verified. Job r-1", {}},
        {"kling without status url", klingSubmit, answered(200, R"({"status":"queued","request_id":"r-1"})"), true,
         "Provider status URL could not be verified. Job r-1", {}},
        {"ltx submitted", ltxSubmit, answered(200, R"({"id":"job_1"})"), false, "Job job_1 \u00b7 submitted", ltxStatus},
        {"ltx polled keeps its address", ltxPoll, answered(200, R"({"status":"RUNNING","id":"other"})"), false,
         "Job job_1 \u00b7 running", ltxStatus},
        {"job id with a dot", ltxSubmit, answered(200, R"({"id":"a.b"})"), true,
         "Provider response has no usable job ID.", {}},
        {"job id with a space", ltxSubmit, answered(200, R"({"id":"a b"})"), true,
         "Provider response has no usable job ID.", {}},
        {"job id of 201", ltxSubmit, answered(200, QByteArray(R"({"id":")") + id201.toUtf8() + R"("})"), true,
         "Provider response has no usable job ID.", {}},
        {"job id ending in a line break", ltxSubmit, answered(200, R"({"id":"job_1\n"})"), true,
         "Provider response has no usable job ID.", {}},
        {"job id a number", ltxSubmit, answered(200, R"({"id":5})"), true, "Provider response has no usable job ID.", {}},
        {"completed kling", klingSubmit,
         answered(200, R"({"status":"completed","request_id":"r","video":{"url":"https://cdn.example/v.mp4"}})"), true,
         "Completed\nhttps://cdn.example/v.mp4", {}},
        {"completed ltx", ltxPoll,
         answered(200, R"({"status":"Completed","result":{"video_url":"https://cdn.example/v.mp4?sig=1"}})"), true,
         "Completed Job job_1\nhttps://cdn.example/v.mp4?sig=1", {}},
        {"completed over http", ltxPoll,
         answered(200, R"({"status":"completed","result":{"video_url":"http://cdn.example/v.mp4"}})"), true,
         "Provider completed the job without a usable video URL. Job job_1", {}},
        {"completed without link", klingSubmit, answered(200, R"({"status":"completed"})"), true,
         "Provider completed the job without a usable video URL.", {}},
        {"failure in capitals", ltxPoll, answered(200, R"({"status":"NSFW"})"), true, "Provider status: nsfw Job job_1", {}},
        {"cancelled", ltxPoll, answered(200, R"({"status":"cancelled"})"), true,
         "Provider status: cancelled Job job_1", {}},
        {"http error", ltxPoll, answered(503, "{}"), true, "Video request stopped. HTTP 503 Job job_1", {}},
        {"not an object", ltxSubmit, answered(200, "[]"), true, "Video request stopped. HTTP 200", {}},
        {"too large", ltxSubmit, tooLarge, true, "Video request stopped. HTTP 200", {}},
        {"transport error keeps its text", ltxPoll, refused, true,
         "Video request stopped. Connection refused Job job_1", {}},
        {"last poll", VideoJob{ltxStatus, ltx, false, QString("job_1"), 120}, answered(200, R"({"status":"running"})"),
         true, "Polling timed out. Check job job_1 in your provider account.", {}},
        {"status with line breaks and controls", ltxPoll, answered(200, "{\"status\":\"in\n\x01 progress \"}"),
         false, "Job job_1 \u00b7 in progress", ltxStatus},
        {"poll before the last", VideoJob{ltxStatus, ltx, false, QString("job_1"), 119},
         answered(200, R"({"status":"running"})"), false, "Job job_1 \u00b7 running", ltxStatus},
        {"final on the last poll", VideoJob{ltxStatus, ltx, false, QString("job_1"), 120},
         answered(200, R"({"status":"failed"})"), true, "Provider status: failed Job job_1", {}},
    };
    for (const Case& c : cases) {
        const VideoStep step = videoStep(c.job, c.reply, web());
        EXPECT_EQ(step.finished, c.finished) << c.what;
        EXPECT_EQ(step.text, c.text) << c.what;
        // A finished step expects an empty address, so nothing is left to poll.
        EXPECT_EQ(step.next, c.next) << c.what;
    }
}

// For LTX the ID becomes part of the status address, where a slash or dot could change the path;
// only ASCII letters, digits, underscore and hyphen pass, from 1 to 200 of them. Letters outside
// ASCII, such as the full-width a, are refused, and so is a trailing line break, which a pattern
// ending in $ would let through.
TEST(ModelRules, JobIdentifiersAreOnePlainWord)
{
    const std::pair<QString, bool> ids[] = {
        {QStringLiteral("job_1"), true},        {QStringLiteral("A-b_9"), true},    {QStringLiteral("-x"), true},
        {QString(200, u'z'), true},             {QString(201, u'z'), false},        {QString(), false},
        {QStringLiteral("a.b"), false},         {QStringLiteral("a/b"), false},     {QStringLiteral("job\n"), false},
        {QStringLiteral("caf\u00e9"), false},   {QStringLiteral("\uff41"), false},
    };
    for (const auto& [id, valid] : ids)
        EXPECT_EQ(validJobID(id), valid) << id.toStdString();
}

TEST(ModelRules, VideoRequests)
{
    // The two providers use different schemes: Kling sends the ID and secret pair after "Key", LTX
    // a single token after "Bearer".
    EXPECT_EQ(videoAuthorization(ModelRoute::kling, "id:secret"), "Key id:secret");
    EXPECT_EQ(videoAuthorization(ModelRoute::ltx, "tok"), "Bearer tok");
    // Length and format are fixed per provider and only the prompt varies. LTX names its model in
    // the body, while the Kling body has no model key.
    EXPECT_EQ(QJsonDocument(videoSubmitBody(ModelRoute::kling, "a cat")).toJson(QJsonDocument::Compact),
              R"({"aspect_ratio":"16:9","duration":3,"dynamic_range":"sdr","prompt":"a cat","resolution":"720p"})");
    EXPECT_EQ(QJsonDocument(videoSubmitBody(ModelRoute::ltx, "a cat")).toJson(QJsonDocument::Compact),
              R"({"duration":8,"model":"ltx-2-5-pro","prompt":"a cat","resolution":"1920x1080"})");
    // The question shows just the host of the submit address, so the user sees where the prompt
    // goes.
    EXPECT_EQ(videoConfirmText(videoSubmitURL(ModelRoute::ltx)),
              "This submits your prompt to api.ltx.video and uses your provider credits.");
}

TEST(ModelRules, BridgeOutputAndCodexArguments)
{
    EXPECT_EQ(bridgeOutput("  \n answer \n\t"), "answer");
    EXPECT_EQ(bridgeOutput(" \n\t "), "");
    // Bytes that are not valid UTF-8 do not void the output; the stray 0xff becomes U+FFFD, whose
    // UTF-8 form is ef bf bd.
    EXPECT_EQ(bridgeOutput("ok \xff"), QString::fromUtf8("ok \xef\xbf\xbd"));
    // The two-byte character starts on the last byte within the cap, so the cut falls between its
    // bytes.
    const QByteArray big = QByteArray(bridgeOutputCap - 1, 'a') + "\xc3\xa9" + "tail";
    const QString cut = bridgeOutput(big);
    EXPECT_EQ(cut.size(), bridgeOutputCap); // the split character becomes one replacement
    EXPECT_FALSE(cut.contains("tail"));

    // Without a model ID the --model pair is missing, and the lone hyphen stays the last argument
    // either way.
    EXPECT_EQ(codexArguments("/tmp/d/reply.txt", ""),
              QStringList({"exec", "--ephemeral", "--ignore-user-config", "--skip-git-repo-check", "--sandbox",
                           "read-only", "--color", "never", "--output-last-message", "/tmp/d/reply.txt", "-"}));
    // Skips the ten fixed arguments, the reply path being the tenth, and compares what follows
    // them.
    EXPECT_EQ(codexArguments("/r", "o3").mid(10), QStringList({"--model", "o3", "-"}));
}

// Rows and routes must map to each other both ways, since a row number is turned back into a route
// by its position in the table.
TEST(ModelRules, RoutePagesFollowTheTable)
{
    ASSERT_EQ(modelRoutes().size(), 10);
    // Each route sits on its own row, and only rows of the table are routes.
    for (int row = 0; row < modelRoutes().size(); ++row) {
        EXPECT_EQ(routeRow(modelRoutes().at(row).route), row);
        EXPECT_EQ(routeAtRow(row), modelRoutes().at(row).route);
    }
    // The rows just outside 0 to 9 give no route instead of reading past the table.
    EXPECT_FALSE(routeAtRow(-1));
    EXPECT_FALSE(routeAtRow(10));
    EXPECT_EQ(routeWithStatsName("Kimi Code"), ModelRoute::kimiCode);
    // "JEV" is the name routeOf gives the decision route, but that route has no statistics name,
    // so the reverse lookup finds nothing.
    EXPECT_FALSE(routeWithStatsName("JEV"));
    // The stored endpoint is used by the custom route only; here "x" is ignored in favour of the
    // route's fixed address.
    EXPECT_EQ(routePage(ModelRoute::decision, "x", "y").endpoint, "https://api.typesafe.ai/v1/systemone");
    EXPECT_EQ(routePage(ModelRoute::custom, "http://localhost:1/v1", "m").endpoint, "http://localhost:1/v1");
    EXPECT_EQ(routePage(ModelRoute::custom, "http://localhost:1/v1", "m").modelID, "m");
    EXPECT_EQ(routePage(ModelRoute::kimiCode, {}, {}).runTitle, "Send to Kimi Code");
    EXPECT_EQ(routePage(ModelRoute::kling, {}, {}).credentialPlaceholder, "Higgsfield KEY_ID:KEY_SECRET (session only)");
}

TEST(CodexReply, ALongReplyIsCutOnACharacterBoundaryAndSaysSo)
{
    // Up to the cap the reply is read as it is.
    const QByteArray fits = QByteArray(chatReplyCap - 2, 'a') + "\xc3\xa9";
    EXPECT_EQ(codexReplyText(fits), QString(chatReplyCap - 2, u'a') + QStringLiteral("\u00e9"));

    // Past it: a two-byte character across the cap is left out whole, and a
    // three-byte one whose last byte is the cap's.
    const QString note = QStringLiteral("\n\n[The reply was cut at 4,000,000 bytes.]");
    const QByteArray across = QByteArray(chatReplyCap - 1, 'a') + "\xc3\xa9" + "tail";
    // One byte past the cap is enough to show that the reply is too long. The cut would leave the
    // first byte of the character behind, so that byte goes as well and cap - 1 letters remain.
    EXPECT_EQ(codexReplyText(across.left(chatReplyCap + 1)), QString(chatReplyCap - 1, u'a') + note);
    const QByteArray ending = QByteArray(chatReplyCap - 3, 'a') + "\xe2\x82\xac" + "b";
    // The euro sign's three bytes fill the cap exactly, so it is kept whole; the "b" after it is
    // what triggers the note.
    EXPECT_EQ(codexReplyText(ending), QString(chatReplyCap - 3, u'a') + QStringLiteral("\u20ac") + note);
    // Differs from bridgeOutput, where a split character leaves a replacement character behind.
    EXPECT_FALSE(codexReplyText(across.left(chatReplyCap + 1)).contains(QChar::ReplacementCharacter));
}
