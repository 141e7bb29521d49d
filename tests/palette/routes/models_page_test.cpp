// The Ask-a-model page through the palette delegate, offscreen: the page for
// each route, HTTPS requests against loopback servers (redirects, the
// credential header, the body cap), the Codex client and the bridge script
// as fixture scripts (arguments, standard input, empty and large output,
// cancel), video jobs, and reply trips.
#include "palette/pages/InboxPage.h"
#include "palette/pages/ModelsPage.h"
#include "palette/routes/ModelRequests.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/app/AppDelegate.h"
#include "palette/look/BrindelColor.h"
#include "palette/app/BrindelWindow.h"
#include "palette/trip/ContextTrip.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/FakeWorkspace.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace vantle;
using namespace vantle::palette;
using vantle::test::TestHttpServer;
using namespace std::chrono_literals;

namespace {

// The run is logged first, then the start of standard input selects the behaviour. A file named
// "sleep" beside the script also makes it hang, which serves runs whose input is empty, such as
// the check for installed clients.
const char* const bridgeFixture = R"PY(
import json, os, subprocess, sys, time
here = os.path.dirname(os.path.abspath(__file__))
text = sys.stdin.buffer.read().decode("utf-8", "replace")
with open(os.path.join(here, "log.json"), "w") as f:
    json.dump({"argv": sys.argv, "isolated": sys.flags.isolated, "stdin": text}, f)
if text.startswith("SLEEP") or os.path.exists(os.path.join(here, "sleep")):
    child = subprocess.Popen(["sleep", "30"])
    with open(os.path.join(here, "pid"), "w") as f:
        f.write(str(child.pid))
    child.wait()
elif text.startswith("BIG"):
    sys.stdout.write("b" * 200000)
elif text.startswith("BLANK"):
    sys.stdout.write("  \n\t ")
elif text.startswith("FAIL"):
    print("partial answer")
    sys.exit(3)
else:
    print("  reply to %s: %s  " % (sys.argv[-1], text))
)PY";

// The prompt has no influence on the behaviour; a "mode" file beside the script does. If that file
// is absent, cat prints nothing and the last case gives the normal answer. In sleep mode the shell
// waits for its child, so a cancel finds both still running.
const char* const codexFixture = R"SH(#!/bin/sh
d=$(dirname "$0")
printf '%s\n' "$@" > "$d/args"
cat > "$d/stdin"
pwd > "$d/cwd"
reply=""; prev=""
for a in "$@"; do [ "$prev" = "--output-last-message" ] && reply="$a"; prev="$a"; done
case "$(cat "$d/mode" 2>/dev/null)" in
  empty) : > "$reply"; exit 0 ;;
  fail) printf 'half' > "$reply"; exit 4 ;;
  sleep) sleep 30 & echo $! > "$d/pid"; wait; exit 0 ;;
  *) printf 'codex answer\n' > "$reply"; exit 0 ;;
esac
)SH";

// Succeeds for a zombie too, since a pid exists until it is reaped. Waiting for this to turn false
// therefore also waits for the reaping.
bool alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// Gives an empty array for a missing file, so polling for a script's output needs no separate
// existence check.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the whole palette delegate with a fake workspace and a manual clock. The tests fill in
// the page's widgets, call the page's methods and read the answer box, so a request passes through
// the same checks, texts and statistics as one started by a user.
class AskAModelPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        // Has to come before the delegate is created, so that settings located through this
        // variable go to the temporary folder.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(resources()));
        writeFile(resources() + "/widget_bridge.py", bridgeFixture);
        writeFile(config.filePath("codex"), codexFixture, true);

        // The resource directory is where the bridge script was written above, so the page runs
        // that copy.
        AppDelegate::Parts parts;
        parts.bundlePath = config.filePath("Brindel.app");
        parts.resourceDirectory = resources();
        delegate = std::make_unique<AppDelegate>(parts);
        delegate->setWorkspace(&ws);
        // Time for the page moves only when a test advances this clock, which makes recorded
        // durations exact.
        delegate->captureClock = &clock;
        delegate->buildWindow();
        delegate->refreshTargets();
        // The leading path in both lists is missing on purpose: a working run shows that the
        // search goes on to the next one.
        delegate->models().bridgeRuntimes = {config.filePath("no-python"), QStringLiteral("/usr/bin/python3")};
        delegate->models().codexPaths = {config.filePath("no-codex"), config.filePath("codex")};
    }

    QString resources() const { return config.filePath("resources"); }

    static void writeFile(const QString& path, const QByteArray& data, bool executable = false)
    {
        // Truncates an existing file, so tests can change the mode file by writing it again. It is
        // closed before it gets its permissions, since a script still open for writing cannot be
        // executed on Linux.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void route(int index)
    {
        // A combo box emits no change signal when the index stays the same, so modelChanged is
        // called directly. That resets the page even when a test picks the current route again.
        delegate->models().modelKind->setCurrentIndex(index);
        delegate->models().modelChanged();
    }

    void send(int index, const QString& prompt)
    {
        // The route has to come first: changing it clears the prompt, the credential and the
        // answer, so text set earlier would be lost.
        route(index);
        delegate->models().prompt->setPlainText(prompt);
        delegate->models().sendModel();
    }

    QString answer() const { return delegate->models().answer->toPlainText(); }
    // The page holds an id in generation while a request runs, and having none means that a new
    // request can start.
    bool idle() const { return !delegate->models().generation.has_value(); }
    // An unknown name gives an empty object, which tests use to show that nothing was counted for
    // a route.
    QJsonObject stats(const QString& name) { return readRouteStats(delegate->defaults())[name].toObject(); }
    QJsonObject bridgeLog() { return QJsonDocument::fromJson(readAll(resources() + "/log.json")).object(); }

    // A chosen destination, a captured field with a selection: the home
    // page's send tile then starts a reply trip.
    void captureFor(const QString& destination, const QString& selection)
    {
        bool found = false;
        // Matches the kind as well as the name, so a target of another kind with the same name is
        // not chosen.
        for (const AppTarget& t : delegate->allTargets) {
            if (t.name == destination && t.kind == AppTarget::Kind::destination) {
                delegate->chosenURL = t.url;
                found = true;
                break;
            }
        }
        // A failure here leaves this helper but not the test that called it.
        ASSERT_TRUE(found) << destination.toStdString();
        // The selection is stored twice, in the anchor and in selectedText, so a test that wants
        // no selection has to replace both.
        delegate->anchor = FieldAnchor(nullptr, AxApplication{5, "Notes", {}, {}}, AxElement(), std::nullopt,
                                       std::nullopt, selection);
        delegate->selectedText = selection;
    }

    // Members are destroyed in reverse order: the delegate goes first, while the workspace and
    // clock it points to and the folder its scripts live in still exist.
    QTemporaryDir config;
    FakeWorkspace ws;
    ManualClock clock;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(AskAModelPage, EachRouteShapesThePage)
{
    // Stored before any route is chosen, because the custom route fills its two fields from these
    // settings.
    delegate->defaults().setString("customEndpoint", "http://localhost:11434/v1/chat/completions");
    delegate->defaults().setString("customModel", "llama3");
    // What one route shows. The texts are expected even where the shown flag is false, since
    // hidden fields are filled too.
    struct Row {
        QString endpoint;
        bool endpointShown, endpointEditable;
        QString model;
        bool modelShown, modelEditable, credentialShown;
        QString placeholder, input, run;
    };
    const QString bearer = "Provider bearer key (session only)";
    const QString prompt = "Your prompt";
    const QString local = "Local subscription client";
    // The row number is the index in the route box, so the order must follow that box. Row 2, the
    // custom route, is the sole one with an endpoint that is shown and can be edited.
    const Row rows[10] = {
        {"Installed Codex client", false, false, "", false, true, false, bearer, prompt, "Send to GPT"},
        {"https://api.typesafe.ai/v1/systemone", false, false, "jev-latest", true, true, true, bearer,
         "State and typed questions (JSON)", "Send to JEV"},
        {"http://localhost:11434/v1/chat/completions", true, true, "llama3", true, true, true, bearer, prompt,
         "Send to custom model"},
        {"https://platform.higgsfield.ai/kling-video/v4.0/text-to-video", false, false,
         "Kling 4.0 \u00b7 3 s \u00b7 720p", false, false, true, "Higgsfield KEY_ID:KEY_SECRET (session only)", prompt,
         "Generate with Kling"},
        {"https://api.ltx.video/v2/text-to-video", false, false, "ltx-2-5-pro \u00b7 8 s \u00b7 1080p", false, false,
         true, bearer, prompt, "Generate with LTX"},
        {"Signed-in Kimi Desktop \u00b7 reply in Kimi", false, false, "", false, false, false, bearer, prompt,
         "Send to Kimi"},
        {local, false, false, "", false, false, false, bearer, prompt, "Send to Claude"},
        {local, false, false, "", false, false, false, bearer, prompt, "Send to Gemini"},
        {local, false, false, "", false, false, false, bearer, prompt, "Send to Kimi Code"},
        {local, false, false, "", false, false, false, bearer, prompt, "Send to Grok"},
    };
    ASSERT_EQ(delegate->models().modelKind->count(), 10);
    // The page starts on route 0.
    EXPECT_EQ(delegate->models().runButton()->text(), "Send to GPT");
    for (int i = 0; i < 10; ++i) {
        // Each pass first puts text in the fields, so that an empty field after route() proves the
        // change cleared it.
        delegate->models().credential->setText("secret");
        delegate->models().answer->setPlainText("old answer");
        delegate->models().prompt->setPlainText("old prompt");
        route(i);
        const Row& r = rows[i];
        SCOPED_TRACE(i);
        EXPECT_TRUE(delegate->models().credential->text().isEmpty());
        EXPECT_TRUE(answer().isEmpty());
        EXPECT_TRUE(delegate->models().prompt->toPlainText().isEmpty());
        EXPECT_EQ(delegate->models().endpoint->text(), r.endpoint);
        // Asks isHidden and not isVisible: the window is never shown in this test, and isVisible
        // would be false for all fields.
        EXPECT_EQ(!delegate->models().endpoint->isHidden(), r.endpointShown);
        EXPECT_EQ(!delegate->models().endpoint->isReadOnly(), r.endpointEditable);
        EXPECT_EQ(delegate->models().modelID->text(), r.model);
        EXPECT_EQ(!delegate->models().modelID->isHidden(), r.modelShown);
        EXPECT_EQ(!delegate->models().modelID->isReadOnly(), r.modelEditable);
        EXPECT_EQ(!delegate->models().credential->isHidden(), r.credentialShown);
        // The credential box is disabled as well as hidden on routes that take none.
        EXPECT_EQ(delegate->models().credential->isEnabled(), r.credentialShown);
        EXPECT_EQ(delegate->models().credential->placeholderText(), r.placeholder);
        EXPECT_EQ(delegate->models().inputLabel->text(), r.input);
        EXPECT_EQ(delegate->models().runButton()->text(), r.run);
        // Taken from the route table itself, so the test checks that the text reaches the label,
        // not how it is worded.
        EXPECT_EQ(delegate->models().delivery->text(), modelRoutes().at(i).delivery);
        EXPECT_EQ(delegate->models().delivery->palette().color(QPalette::WindowText), BrindelColor::muted());
    }
}

// The same redirect as in the transport test, but sent from the page, so it also covers trimming,
// the waiting text and the return to idle.
TEST_F(AskAModelPage, ARedirectIsTheAnswerAndItsTargetIsNeverContacted)
{
    TestHttpServer provider, elsewhere;
    ASSERT_TRUE(provider.listen());
    ASSERT_TRUE(elsewhere.listen());
    // A valid completion waits at the target, so a followed redirect would show up as "stolen" in
    // the answer box.
    elsewhere.route("*", "/steal", TestHttpServer::json(200, R"({"choices":[{"message":{"content":"stolen"}}]})"));
    TestHttpServer::Response moved = TestHttpServer::empty(302);
    moved.headers << qMakePair(QByteArray("Location"),
                               QStringLiteral("http://127.0.0.1:%1/steal").arg(elsewhere.port()).toUtf8());
    provider.route("POST", "/v1/chat/completions", moved);

    // Chosen before the fields are filled, because the change of route would clear the credential
    // and the prompt.
    route(2);
    delegate->models().endpoint->setText(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(provider.port()));
    // The spaces around the ID must be gone both in the request body and in the stored setting
    // checked below.
    delegate->models().modelID->setText("  gpt-test  ");
    delegate->models().credential->setText("sk-secret");
    delegate->models().prompt->setPlainText("Hello");
    delegate->models().sendModel();
    // Read right after sendModel, before any network event, so the page has to show this text at
    // once.
    EXPECT_EQ(answer(), "Waiting for 127.0.0.1\u2026");
    ASSERT_WAIT_EQ(answer(), QStringLiteral("Provider returned HTTP 302 or an unreadable reply."), 10000);
    EXPECT_TRUE(idle());
    // A redirect followed late would still connect within this pause.
    QTest::qWait(100);
    EXPECT_EQ(elsewhere.connectionCount(), 0);
    ASSERT_EQ(provider.requests().size(), 1);
    const auto sent = provider.requests().first();
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-secret");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.body, R"({"messages":[{"content":"Hello","role":"user"}],"model":"gpt-test"})");
    EXPECT_FALSE(sent.hasHeader("cookie"));
    // Stored even though the request failed.
    EXPECT_EQ(delegate->defaults().string("customModel"), "gpt-test");
    EXPECT_EQ(delegate->defaults().string("customEndpoint"),
              QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(provider.port()));
    // The credential is never stored.
    EXPECT_FALSE(readAll(delegate->defaults().filePath()).contains("sk-secret"));
}

// After one good request without a credential, the page refuses a series of inputs. The final
// count of 1 shows that none of them was sent.
TEST_F(AskAModelPage, TheCredentialHeaderOnlyWithACredentialAndSafe)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.route("POST", "/v1", TestHttpServer::json(200, R"({"choices":[{"message":{"content":"Hi back"}}]})"));
    const QString url = QStringLiteral("http://localhost:%1/v1").arg(provider.port());

    route(2);
    delegate->models().endpoint->setText(url);
    delegate->models().modelID->setText("m");
    delegate->models().prompt->setPlainText("Hi");
    delegate->models().sendModel();
    ASSERT_WAIT_EQ(answer(), QStringLiteral("Hi back"), 10000);
    ASSERT_EQ(provider.requests().size(), 1);
    // With an empty credential box the header is left out altogether, rather than sent with an
    // empty value.
    EXPECT_FALSE(provider.requests().first().hasHeader("authorization"));

    // A credential with a line break never becomes a header.
    delegate->models().credential->setText("sk-1\r\nX-Injected: yes");
    delegate->models().sendModel();
    EXPECT_EQ(answer(), "Remove line breaks and control characters from the credential.");
    // A refusal must not leave a request id behind, or the page would block the next send.
    EXPECT_TRUE(idle());

    // An endpoint outside the rules, or no model ID, sends nothing.
    delegate->models().credential->clear();
    // The first address uses plain HTTP to a host that is not loopback; the second is the loopback
    // address that worked above with a query added. Both are refused with the same text.
    for (const QString& bad : {QStringLiteral("http://example.com/v1"), url + "?x=1"}) {
        delegate->models().endpoint->setText(bad);
        delegate->models().sendModel();
        EXPECT_EQ(answer(), "Enter a model ID and HTTPS endpoint, or a local loopback endpoint.");
    }
    delegate->models().endpoint->setText(url);
    // The endpoint is good again here, so the 180-character ID is what gets refused. It has a
    // message of its own, unlike the empty ID below.
    delegate->models().modelID->setText(QString(180, u'm'));
    delegate->models().sendModel();
    EXPECT_EQ(answer(), "Invalid model ID.");
    delegate->models().modelID->setText("");
    delegate->models().sendModel();
    EXPECT_EQ(answer(), "Enter a model ID and HTTPS endpoint, or a local loopback endpoint.");
    // The decision route needs a key.
    route(1);
    // The field is read-only for the user on this route but can still be set from code. The
    // refusal must come from the missing key, as the packet itself has a state and a typed
    // question.
    delegate->models().endpoint->setText(url);
    delegate->models().prompt->setPlainText(R"({"state":1,"questions":{"q":"bool"}})");
    delegate->models().sendModel();
    EXPECT_EQ(answer(), "JEV needs a TypeSafe key, state and typed questions.");
    EXPECT_EQ(provider.requests().size(), 1);
}

TEST_F(AskAModelPage, ReplyBodiesAreCappedWhileTheyArrive)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    const QByteArray json = R"({"choices":[{"message":{"content":"fits"}}]})";
    // Spaces after the JSON keep it valid, so length is the sole difference between the cases: 44
    // bytes of JSON plus chatReplyCap - 44 spaces is exactly the cap, and the next route goes one
    // byte over.
    const QByteArray atCap = json + QByteArray(chatReplyCap - json.size(), ' ');
    provider.route("POST", "/at-cap", TestHttpServer::json(200, atCap));
    provider.route("POST", "/over-cap", TestHttpServer::json(200, atCap + " "));
    TestHttpServer::Response endless = TestHttpServer::json(200, {});
    endless.streamBytes = 64 * 1024 * 1024; // no length: only the cap stops it
    endless.omitLength = true;
    // The endless body consists of spaces, so it never turns into a complete JSON value.
    endless.streamFill = ' ';
    provider.route("POST", "/endless", endless);

    const struct {
        const char* path;
        QString text;
    } cases[] = {{"/at-cap", "fits"},
                 {"/over-cap", "Provider returned HTTP 200 or an unreadable reply."},
                 {"/endless", "Provider returned HTTP 200 or an unreadable reply."}};
    for (const auto& c : cases) {
        // Resets the page for each case, so that an answer left by the previous one cannot be
        // taken for the new result.
        route(2);
        delegate->models().endpoint->setText(QStringLiteral("http://127.0.0.1:%1%2").arg(provider.port()).arg(c.path));
        delegate->models().modelID->setText("m");
        delegate->models().prompt->setPlainText("p");
        delegate->models().sendModel();
        // Waits for idle and not for a text, so a wrong answer fails in the comparison below
        // instead of running into the timeout.
        ASSERT_WAIT_TRUE(idle(), 20000);
        EXPECT_EQ(answer(), c.text) << c.path;
    }
}

// The reply is delayed so that the cancel comes first; the reply then has to be ignored even if it
// still arrives.
TEST_F(AskAModelPage, CancelLeavesItsTextAndDropsTheLateReply)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    TestHttpServer::Response late = TestHttpServer::json(200, R"({"choices":[{"message":{"content":"late"}}]})");
    late.delay = 300ms;
    provider.route("POST", "/v1", late);
    route(2);
    delegate->models().endpoint->setText(QStringLiteral("http://127.0.0.1:%1/v1").arg(provider.port()));
    delegate->models().modelID->setText("m");
    delegate->models().prompt->setPlainText("p");
    delegate->models().sendModel();
    // Makes sure a request is really running, as otherwise the second press and the cancel would
    // test nothing.
    ASSERT_FALSE(idle());
    delegate->models().sendModel(); // a second press while one runs does nothing
    delegate->models().cancelModel();
    EXPECT_TRUE(idle());
    // Twice the server's delay of 300 ms, so a reply that was not dropped would have replaced the
    // text by now.
    QTest::qWait(600);
    EXPECT_EQ(answer(), "Request cancelled locally.");
}

// Takes the Codex route through a refused prompt, a good run, two failures, a cancel and a missing
// client, and checks which of them reach the statistics.
TEST_F(AskAModelPage, TheCodexClientRunsInAPrivateFolder)
{
    clock.advance(1s);
    // An empty prompt is refused before any client starts, with the general rule for packets.
    send(0, "");
    EXPECT_EQ(answer(), "Reviewed text and replies must be nonempty UTF-8, at most 64 KiB, without NUL characters.");

    route(0);
    // This field is hidden on the route but still read: its value is expected among the client's
    // arguments below.
    delegate->models().modelID->setText("o3");
    delegate->models().prompt->setPlainText("Write a haiku\n");
    delegate->models().sendModel();
    EXPECT_EQ(answer(), "Waiting for Codex\u2026");
    // The client's end cannot be handled until the wait below turns the event loop, so these four
    // seconds fall within the run. The clock stands at five seconds past its start, but the
    // recorded duration has to be 4, counted from the send.
    clock.advance(4s);
    ASSERT_WAIT_EQ(answer(), QStringLiteral("codex answer\n"), 10000);
    const QString cwd = QString::fromUtf8(readAll(config.filePath("cwd"))).trimmed();
    EXPECT_TRUE(QFileInfo(cwd).fileName().startsWith("vantle-model-")) << cwd.toStdString();
    EXPECT_FALSE(QFileInfo::exists(cwd)); // removed once the reply was read
    // The expected arguments are built from the folder the script recorded, which ties the reply
    // file to that private folder.
    EXPECT_EQ(readAll(config.filePath("args")),
              (codexArguments(cwd + "/reply.txt", "o3").join('\n') + '\n').toUtf8());
    EXPECT_EQ(readAll(config.filePath("stdin")), "Write a haiku\n");
    EXPECT_EQ(stats("ChatGPT")["passed"].toDouble(), 1);
    EXPECT_EQ(stats("ChatGPT")["seconds"].toDouble(), 4);

    // An empty reply with status 0, and a failing client, count as failed.
    writeFile(config.filePath("mode"), "empty");
    send(0, "again");
    ASSERT_WAIT_EQ(answer(), codexFailureText(0), 10000);
    writeFile(config.filePath("mode"), "fail");
    send(0, "again");
    ASSERT_WAIT_EQ(answer(), codexFailureText(4), 10000);
    // Exactly 2, from the empty reply and the exit status 4; the empty prompt refused at the start
    // is not counted.
    EXPECT_EQ(stats("ChatGPT")["failed"].toDouble(), 2);

    // Cancel ends the client's whole process group.
    writeFile(config.filePath("mode"), "sleep");
    // Removes any earlier pid so that the wait below can end only on the new run's child.
    QFile::remove(config.filePath("pid"));
    send(0, "long");
    ASSERT_WAIT_TRUE(!readAll(config.filePath("pid")).isEmpty(), 10000);
    // The pid belongs to the sleep started by the script, so its end shows that the cancel reached
    // beyond the direct child.
    const qint64 sleeper = readAll(config.filePath("pid")).trimmed().toLongLong();
    ASSERT_TRUE(alive(sleeper));
    delegate->models().cancelModel();
    ASSERT_WAIT_TRUE(!alive(sleeper), 5000);
    // Read again because the cancelled run had a private folder of its own, and that one must
    // disappear too.
    const QString sleptIn = QString::fromUtf8(readAll(config.filePath("cwd"))).trimmed();
    ASSERT_WAIT_TRUE(!QFileInfo::exists(sleptIn), 5000);
    EXPECT_EQ(answer(), "Request cancelled locally.");

    delegate->models().codexPaths = {config.filePath("no-codex")};
    send(0, "x");
    EXPECT_EQ(answer(), "Install and sign in to ChatGPT or Codex to use this route.");
    // A client that cannot be found must leave no request id behind.
    EXPECT_TRUE(idle());
}

TEST_F(AskAModelPage, TheBridgeAsksItsClient)
{
    // Route 6 is Claude in the route box; 7, 8 and 9 are Gemini, Kimi Code and Grok.
    send(6, "Question?");
    EXPECT_EQ(answer(), "Waiting for the local client\u2026");
    // The script pads its reply with spaces, so an exact match shows that the page displays it
    // trimmed.
    ASSERT_WAIT_EQ(answer(), QStringLiteral("reply to claude: Question?"), 10000);
    const QJsonObject log = bridgeLog();
    EXPECT_EQ(log["argv"].toVariant().toStringList(), QStringList({resources() + "/widget_bridge.py", "ask", "claude"}));
    EXPECT_EQ(log["isolated"].toInt(), 1); // python -I
    EXPECT_EQ(log["stdin"].toString(), "Question?");
    EXPECT_EQ(stats("Claude")["passed"].toDouble(), 1);

    // Pairs each route with the client name that must be passed as the script's last argument, and
    // with one kind of output: blank, failing or normal.
    const struct {
        int route;
        const char* prompt;
        const char* client;
        QString answer;
    } cases[] = {
        {7, "BLANK", "gemini", "The local client exited without a result."},
        {8, "FAIL", "kimi", "partial answer"},
        {9, "plain", "grok", "reply to grok: plain"},
    };
    for (const auto& c : cases) {
        send(c.route, c.prompt);
        ASSERT_WAIT_TRUE(idle(), 10000);
        EXPECT_EQ(answer(), c.answer) << c.prompt;
        EXPECT_EQ(bridgeLog()["argv"].toVariant().toStringList().last(), c.client);
    }
    // Gemini's script exited with 0 but printed only white space, and that counts as a failure
    // just like Kimi Code's exit status 3.
    EXPECT_EQ(stats("Gemini")["failed"].toDouble(), 1);
    EXPECT_EQ(stats("Kimi Code")["failed"].toDouble(), 1);
    EXPECT_EQ(stats("Grok")["passed"].toDouble(), 1);

    // Large output: only the first 131,072 bytes are used.
    send(6, "BIG");
    ASSERT_WAIT_TRUE(idle(), 10000);
    // The script writes 200,000 bytes, and reaching idle shows that the surplus does not stall the
    // run.
    EXPECT_EQ(answer(), QString(bridgeOutputCap, u'b'));

    // Without a runtime the page stays idle.
    delegate->models().bridgeRuntimes = {config.filePath("no-python")};
    send(6, "x");
    EXPECT_EQ(answer(), InboxFailure::missingRuntime().description());
    EXPECT_TRUE(idle());
}

// Cancels a bridge run whose script waits on a sleeping child, then checks the process, the text
// and the statistics.
TEST_F(AskAModelPage, CancellingTheBridgeEndsItsProcessGroup)
{
    send(6, "SLEEP");
    ASSERT_WAIT_TRUE(!readAll(resources() + "/pid").isEmpty(), 10000);
    // No trimming is needed here, since the script writes the pid without a newline.
    const qint64 sleeper = readAll(resources() + "/pid").toLongLong();
    ASSERT_TRUE(alive(sleeper));
    delegate->models().cancelModel();
    ASSERT_WAIT_TRUE(!alive(sleeper), 5000);
    // Gives the ended run time to report, so a late result that overwrote the cancel text would be
    // caught.
    QTest::qWait(200);
    EXPECT_EQ(answer(), "Request cancelled locally.");
    // A cancelled request counts neither as passed nor as failed.
    EXPECT_TRUE(stats("Claude").isEmpty());
}

// The check for installed clients uses the same bridge script as the models but reports to the
// inbox page. The answer box and the route statistics must stay as they were.
TEST_F(AskAModelPage, ConnectingInstalledClients)
{
    delegate->models().answer->setPlainText("untouched");
    delegate->models().connectInstalled();
    EXPECT_EQ(delegate->inbox().inboxStatus->text(), "Checking installed clients\u2026");
    // The script answers with its last argument and its input. Here these are "connect" and
    // nothing, so "  reply to connect:   " is trimmed to this text.
    ASSERT_WAIT_EQ(delegate->inbox().inboxStatus->text(), QStringLiteral("reply to connect:"), 10000);
    // mid(1) drops the script's path, leaving the single argument.
    EXPECT_EQ(bridgeLog()["argv"].toVariant().toStringList().mid(1), QStringList({"connect"}));
    EXPECT_EQ(bridgeLog()["stdin"].toString(), "");
    EXPECT_EQ(answer(), "untouched");
    EXPECT_TRUE(readRouteStats(delegate->defaults()).isEmpty());

    // Not while a request runs.
    send(6, "SLEEP");
    delegate->models().connectInstalled();
    // The running request keeps its place; the check is turned away with a message instead of
    // being queued.
    EXPECT_EQ(delegate->inbox().inboxStatus->text(), "Finish your current request first.");
    delegate->models().cancelModel();

    // A cancelled check says so.
    writeFile(resources() + "/sleep", "");
    delegate->models().connectInstalled();
    // The same cancel serves requests and checks. The "sleep" file keeps this check running, as
    // its empty input could not.
    delegate->models().cancelModel();
    EXPECT_EQ(delegate->inbox().inboxStatus->text(), "Checking installed clients was cancelled.");
    // The text must still be there after the stopped script has had time to report its end.
    QTest::qWait(300);
    EXPECT_EQ(delegate->inbox().inboxStatus->text(), "Checking installed clients was cancelled.");

    delegate->models().bridgeRuntimes = {config.filePath("no-python")};
    delegate->models().connectInstalled();
    EXPECT_EQ(delegate->inbox().inboxStatus->text(), InboxFailure::missingRuntime().description());
}

TEST_F(AskAModelPage, TheStandInBridgeAnswers)
{
    // Removed first because QFile::copy fails when the target already exists.
    QFile::remove(resources() + "/widget_bridge.py");
    ASSERT_TRUE(QFile::copy(STAND_IN_BRIDGE, resources() + "/widget_bridge.py"));
    send(7, "Summarise this\nplease");
    ASSERT_WAIT_TRUE(idle(), 10000);
    // All three words are counted, but only the first line of the prompt is quoted.
    EXPECT_EQ(answer(), "Gemini (stand-in bridge) read 3 words: \"Summarise this\"");
}

// A trip carries the selected text to a model and waits for the reply. The test covers the four
// ways it can go: reply ready, reply too long, request cancelled, and request not started.
TEST_F(AskAModelPage, ReplyTripsFromTheSendTile)
{
    // The reply comes back through the trip.
    captureFor("Claude", "fix this sentence");
    // Opens the page and sends the selection in one step, so the request is already running when
    // this returns.
    delegate->openComposer();
    EXPECT_EQ(delegate->pages->currentIndex(), 2);
    EXPECT_EQ(delegate->models().modelKind->currentIndex(), 6);
    ASSERT_NE(delegate->trip, nullptr);
    EXPECT_EQ(delegate->trip->phase(), ContextTrip::Phase::modelPending);
    // This id ties the trip to one request, so that the reply of a different request is not handed
    // to it.
    EXPECT_EQ(delegate->models().returnReplyFor, delegate->models().generation);
    ASSERT_WAIT_TRUE(idle(), 10000);
    ASSERT_NE(delegate->trip, nullptr);
    EXPECT_EQ(delegate->trip->phase(), ContextTrip::Phase::modelReady);
    // The link is cleared once the reply has been delivered.
    EXPECT_FALSE(delegate->models().returnReplyFor.has_value());
    delegate->trip->end();
    // Ending a trip also clears the delegate's pointer, so the trip must not be used after end().
    EXPECT_EQ(delegate->trip, nullptr);

    // A reply longer than a packet may be is shown, but the trip fails.
    captureFor("Claude", "BIG");
    delegate->openComposer();
    ASSERT_NE(delegate->trip, nullptr);
    ASSERT_WAIT_TRUE(idle(), 10000);
    // A packet may hold at most 64 KiB, or 65,536 bytes, and this reply has 131,072. The answer
    // box still shows it, but the trip cannot take it back.
    EXPECT_EQ(delegate->trip, nullptr);
    EXPECT_EQ(answer().size(), bridgeOutputCap);
    EXPECT_EQ(delegate->pages->currentIndex(), 2);

    // Cancelling the awaited request ends the waiting trip.
    captureFor("Claude", "SLEEP");
    delegate->openComposer();
    ASSERT_NE(delegate->trip, nullptr);
    delegate->models().cancelModel();
    // Checked without waiting: the cancel itself has to end the trip.
    EXPECT_EQ(delegate->trip, nullptr);
    EXPECT_FALSE(delegate->models().returnReplyFor.has_value());

    // A request that cannot start fails the trip at once.
    delegate->models().bridgeRuntimes = {config.filePath("no-python")};
    // The runtime was taken away just above, so the request fails inside openComposer and no trip
    // is left when it returns.
    captureFor("Claude", "anything");
    delegate->openComposer();
    EXPECT_EQ(delegate->trip, nullptr);
    EXPECT_TRUE(idle());
    EXPECT_EQ(answer(), InboxFailure::missingRuntime().description());
}

TEST_F(AskAModelPage, TheSendTileWithoutASelectionOrOnTheDecisionRoute)
{
    // Used for choosing the destination; the two statements that follow replace the empty
    // selection with none at all.
    captureFor("ChatGPT", "");
    delegate->anchor = FieldAnchor(nullptr, AxApplication{5, "Notes", {}, {}}, AxElement(), std::nullopt, std::nullopt,
                                   std::nullopt);
    delegate->selectedText.reset();
    delegate->openComposer();
    EXPECT_EQ(delegate->models().modelKind->currentIndex(), 0);
    // The label explains why the prompt is empty, and nothing is sent or started until the user
    // writes one.
    EXPECT_EQ(delegate->models().inputLabel->text(), "Write a prompt. No selected text was available.");
    EXPECT_TRUE(delegate->models().prompt->toPlainText().isEmpty());
    EXPECT_TRUE(idle());
    EXPECT_EQ(delegate->trip, nullptr);
}

// Replaces the confirmation dialog and the provider's address with functions, so the test can
// decline, accept and then lose the server.
TEST_F(AskAModelPage, VideoJobs)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.route("POST", "/kling",
                   TestHttpServer::json(200, R"({"status":"completed","request_id":"r1","video":{"url":"https://cdn.example/v.mp4"}})"));
    QStringList asked;
    bool generate = false;
    // Records what was asked and returns the current value of generate, which is captured by
    // reference so that the test can change the decision later.
    delegate->models().confirmVideo = [&](const QString& title, const QString& text) {
        asked << title << text;
        return generate;
    };
    QString path = "/kling";
    // Ignores the route index, so both video routes are sent to the loopback server.
    delegate->models().videoEndpoint = [&](int) { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(provider.port()).arg(path)); };

    send(3, "a cat");
    // The missing credential is noticed before the question is put: the list checked below holds a
    // single question.
    EXPECT_EQ(answer(), "Enter your provider credential.");

    // Declined: nothing changes, nothing is sent.
    route(3);
    delegate->models().credential->setText("id:secret");
    delegate->models().prompt->setPlainText("a cat");
    delegate->models().sendModel();
    // The host in the question is that of the replaced endpoint, so the user is told where the
    // prompt really goes.
    EXPECT_EQ(asked, QStringList({"Generate a 3-second Kling video?",
                                  "This submits your prompt to 127.0.0.1 and uses your provider credits."}));
    EXPECT_TRUE(idle());
    EXPECT_TRUE(answer().isEmpty());

    generate = true;
    // The fields are not filled again: declining left the credential and the prompt in place, and
    // this second press uses them.
    delegate->models().sendModel();
    EXPECT_EQ(answer(), "Submitting video request\u2026");
    ASSERT_WAIT_EQ(answer(), QStringLiteral("Completed\nhttps://cdn.example/v.mp4"), 10000);
    // One request in total, so the declined attempt sent nothing and the finished job needed no
    // poll.
    ASSERT_EQ(provider.requests().size(), 1);
    EXPECT_EQ(provider.requests().first().header("authorization"), "Key id:secret");
    EXPECT_EQ(QJsonDocument::fromJson(provider.requests().first().body).object()["duration"].toInt(), 3);

    // A transport failure keeps its description.
    provider.stop();
    // A change of route clears the credential, hence the new one for this provider.
    route(4);
    delegate->models().credential->setText("tok");
    delegate->models().prompt->setPlainText("a dog");
    delegate->models().sendModel();
    ASSERT_WAIT_TRUE(idle(), 10000);
    EXPECT_TRUE(answer().startsWith("Video request stopped. ")) << answer().toStdString();
    // No HTTP status exists when the connection fails, so the text must not present a zero as one.
    EXPECT_FALSE(answer().contains("HTTP 0")) << answer().toStdString();
}

// The page hands the Kimi route to a function that takes the packet, the request's id and a
// callback for the result. The test plays that function and decides when, and whether, a result
// comes.
TEST_F(AskAModelPage, TheKimiDesktopRouteGoesThroughItsDriver)
{
    // Without a driver the route says it is not available.
    delegate->models().kimiSend = {};
    // An empty std::function stands for a build without the driver, and the page must check for it
    // before calling.
    send(5, "hello Kimi");
    EXPECT_EQ(answer(), AppDelegate::notBuiltText());
    EXPECT_TRUE(idle());

    std::function<void(const QString&)> finish;
    std::optional<QUuid> asked;
    bool refuse = false;
    // Returning an error means that nothing was started, and done is then not kept. Otherwise the
    // callback is saved, so the test can finish the request whenever it likes.
    delegate->models().kimiSend = [&](const QString& packet, const QUuid& id,
                             std::function<void(const QString&)> done) -> std::expected<void, QString> {
        EXPECT_EQ(packet, "hello Kimi");
        if (refuse)
            return std::unexpected(QStringLiteral("Open Kimi Desktop first."));
        asked = id;
        finish = std::move(done);
        return {};
    };
    send(5, "hello Kimi");
    ASSERT_TRUE(asked);
    // The driver receives the very id the page stores, which lets a result be matched to its
    // request.
    EXPECT_EQ(delegate->models().generation, asked);
    finish("Sent to Kimi.");
    ASSERT_WAIT_TRUE(idle(), 2000);
    EXPECT_EQ(answer(), "Sent to Kimi.");

    // A result after Cancel is dropped.
    send(5, "hello Kimi");
    delegate->models().cancelModel();
    // This is the callback of the cancelled request. Its id no longer matches a running one, so
    // the text must not replace the cancel message.
    finish("Sent to Kimi.");
    QTest::qWait(50);
    EXPECT_EQ(answer(), "Request cancelled locally.");

    refuse = true;
    send(5, "hello Kimi");
    // The driver's own words are shown, and the page is free again at once.
    EXPECT_EQ(answer(), "Open Kimi Desktop first.");
    EXPECT_TRUE(idle());
}

namespace {

// Running and not yet a zombie: a process that was killed but not yet
// reaped by whoever adopted it counts as ended.
bool running(qint64 pid)
{
    // A zero or negative pid would make kill address process groups, so it is turned away first.
    // Signal 0 then tests for existence without disturbing the process.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name may contain parentheses, so the last one marks its end and the state letter
    // comes two characters later. In "7 (a) b) Z 1" that is index 7, and the letter is at 9.
    const qsizetype close = stat.lastIndexOf(')');
    // Without a readable stat file the successful kill check decides, and the process counts as
    // running.
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

} // namespace

// Repeats the redirect check for five status codes through the page, with a credential set, so a
// followed redirect could also have carried the key to another server.
TEST_F(AskAModelPage, NoRedirectIsFollowedToAnotherServer)
{
    TestHttpServer provider, elsewhere;
    ASSERT_TRUE(provider.listen());
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.route("*", "/steal", TestHttpServer::json(200, R"({"choices":[{"message":{"content":"stolen"}}]})"));
    for (const int status : {301, 302, 303, 307, 308}) {
        TestHttpServer::Response moved = TestHttpServer::empty(status);
        moved.headers << qMakePair(QByteArray("Location"),
                                   QStringLiteral("http://127.0.0.1:%1/steal").arg(elsewhere.port()).toUtf8());
        // Removes the answer for the previous status, leaving the new one as the provider's only
        // route.
        provider.clearRoutes();
        provider.route("POST", "/v1/chat/completions", moved);
        // Choosing the route again empties the answer, credential and prompt, so they are filled
        // anew for each status.
        route(2);
        delegate->models().endpoint->setText(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(provider.port()));
        delegate->models().modelID->setText("m");
        delegate->models().credential->setText("sk-secret");
        delegate->models().prompt->setPlainText("Hello");
        delegate->models().sendModel();
        // Adds the status to the failure message, which shows which pass of the loop timed out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 10000)) << status;
        QTest::qWait(100); // time for a followed request to arrive
        EXPECT_EQ(answer(), QStringLiteral("Provider returned HTTP %1 or an unreadable reply.").arg(status));
        EXPECT_EQ(elsewhere.connectionCount(), 0) << "HTTP " << status << " was followed";
    }
}

TEST_F(AskAModelPage, AnEndlessReplyIsStoppedWhileItArrives)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    TestHttpServer::Response endless = TestHttpServer::json(200, {});
    // One gibibyte is far more than the cap plus the allowance below, so reading on to the end
    // could not go unnoticed.
    endless.streamBytes = qint64(1) << 30; // no length: only the cap stops it
    endless.omitLength = true;
    endless.streamFill = ' ';
    provider.route("POST", "/endless", endless);
    route(2);
    delegate->models().endpoint->setText(QStringLiteral("http://127.0.0.1:%1/endless").arg(provider.port()));
    delegate->models().modelID->setText("m");
    delegate->models().prompt->setPlainText("p");
    delegate->models().sendModel();
    // The page must become idle because the client stopped reading, not because the server ran out
    // of data.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 30000)) << "still reading after 30 s";
    EXPECT_EQ(answer(), "Provider returned HTTP 200 or an unreadable reply.");
    // The cap, plus what the loopback connection's buffers hold, and no more:
    // the server sees the connection close and stops.
    const qint64 sent = provider.streamedBytes();
    // Data can sit in the socket buffers on both sides without reaching the client, so the server
    // may have sent up to 12 MiB more than the cap.
    EXPECT_LT(sent, chatReplyCap + 12 * 1024 * 1024) << "bytes streamed before the client stopped";
    QTest::qWait(300);
    // Compares two counts taken 300 ms apart; a growth of 1 MiB or more would mean that the
    // connection is still being served.
    EXPECT_LT(provider.streamedBytes() - sent, 1024 * 1024) << "the server still streams";
}

// Goes past the page and calls sendCapped directly, as the limit has to be short here and is set
// on the request itself.
TEST_F(AskAModelPage, ATransferLimitSaysTheProviderDidNotAnswer)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    TestHttpServer::Response silent = TestHttpServer::json(200, {});
    // The server accepts the request and then stays silent, so the limit of 300 ms is what ends
    // it.
    silent.hang = true;
    provider.route("POST", "/v1", silent);
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(provider.port())));
    request.setTransferTimeout(300);
    std::optional<HttpOutcome> ended;
    sendCapped(manager, request, QByteArray("{}"), chatReplyCap, [&](const HttpOutcome& outcome) { ended = outcome; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 5000));
    // Index 2 is the custom route, whose replies are otherwise read as chat completions; the
    // timeout text has to take precedence over that.
    EXPECT_EQ(providerReplyText(2, *ended), providerTimeoutText());
    EXPECT_EQ(providerTimeoutText(), "The provider did not answer in time. Try again later.");
}

TEST_F(AskAModelPage, CancelEndsTheWholeProcessGroupOfEveryLocalClient)
{
    // The Codex client and the bridge script each leave a sleeping child of
    // their own; cancelling ends it with them.
    writeFile(config.filePath("mode"), "sleep");
    // Route 0 runs the Codex script, which sleeps because of the mode file; route 6 runs the
    // bridge, which sleeps because of the prompt.
    const struct {
        int route;
        QString pidFile;
    } cases[] = {{0, config.filePath("pid")}, {6, resources() + "/pid"}};
    for (const auto& c : cases) {
        QFile::remove(c.pidFile);
        send(c.route, "SLEEP");
        // The file may exist for a moment before the pid is in it, so the wait is for its content.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !readAll(c.pidFile).trimmed().isEmpty(); }, 10000)) << c.route;
        const qint64 sleeper = readAll(c.pidFile).trimmed().toLongLong();
        ASSERT_TRUE(running(sleeper)) << c.route;
        delegate->models().cancelModel();
        // Uses running and not alive, so a child that was killed but is still waiting to be reaped
        // counts as ended.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !running(sleeper); }, 5000))
            << "route " << c.route << ": the client's child outlived the cancel";
        EXPECT_EQ(answer(), "Request cancelled locally.");
        ::kill(pid_t(sleeper), SIGKILL); // never leave it behind
    }
}

TEST_F(AskAModelPage, TheReplyBoxIsInViewAndKimiSaysItIsOpening)
{
    delegate->openPage(2);
    // The geometry checked below needs a real layout, so here the window is shown, although the
    // platform is offscreen.
    delegate->window->show();
    route(2);
    delegate->models().prompt->setPlainText("p");
    delegate->models().sendModel(); // no endpoint: the answer says so at once
    ASSERT_FALSE(answer().isEmpty());
    // Lets the event loop apply pending layout and scrolling before positions are read.
    QTest::qWait(50);
    // Climbs from the answer box until it meets the scroll area that holds the page; if there is
    // none, the loop ends on null and the assertion below stops the test.
    QWidget* page = delegate->models().answer->parentWidget();
    while (page && !qobject_cast<QScrollArea*>(page))
        page = page->parentWidget();
    ASSERT_TRUE(page);
    QWidget* viewport = static_cast<QScrollArea*>(page)->viewport();
    // The box is expressed in the viewport's coordinates, so the current scroll position is
    // already taken into account.
    const QRect box(delegate->models().answer->mapTo(viewport, QPoint(0, 0)), delegate->models().answer->size());
    // The whole box has to fit, not just its top edge; the message gives the scroll position and
    // range for finding the cause.
    EXPECT_TRUE(viewport->rect().contains(box))
        << "reply box at y " << box.top() << "-" << box.bottom() << ", visible to " << viewport->height() << " scroll "
        << static_cast<QScrollArea*>(page)->verticalScrollBar()->value() << "/"
        << static_cast<QScrollArea*>(page)->verticalScrollBar()->maximum();

    // Kimi Desktop may take a while to come up: the page says what it waits for.
    delegate->models().kimiSend = [](const QString&, const QUuid&, std::function<void(const QString&)>)
        -> std::expected<void, QString> { return {}; };
    send(5, "hello Kimi");
    // The driver above accepts the packet but never calls back, so this is the text the page shows
    // while it waits.
    EXPECT_EQ(answer(), QStringLiteral("Opening Kimi Desktop\u2026"));
    // Ends the pending request before the fixture is torn down.
    delegate->models().cancelModel();
}
