// The Ask-a-model page through the palette delegate, offscreen: the page for
// each route, what it shows and counts of the requests it forwards to the
// transports (fixture scripts for the Codex client and the bridge, a loopback
// server for HTTPS and video), cancelling, the Kimi Desktop hook, and reply
// trips. The transports on their own are in model_transports_test.cpp.
#include "palette/pages/InboxPage.h"
#include "palette/pages/ModelsPage.h"
#include "palette/routes/CodexClient.h"
#include "palette/routes/ModelRequests.h"
#include "palette/routes/ModelRoutes.h"
#include "palette/app/AppDelegate.h"
#include "palette/look/BrindelColor.h"
#include "palette/app/BrindelWindow.h"
#include "palette/trip/ContextTrip.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/testing/FakeWorkspace.h"
#include "tests/palette/routes/model_fixtures.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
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
using vantle::test::bridgeFixture;
using vantle::test::codexFixture;
using vantle::test::readAll;
using namespace std::chrono_literals;

namespace {

// Signal 0 delivers nothing and only asks the kernel whether the process can be signalled. The pid
// must be above 0 because kill() reads 0 as the caller's own process group and -1 as every process
// it may signal. An empty pid file parses to 0 and so counts as not running.
bool alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

class AskAModelPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // half-built delegate.
        ASSERT_TRUE(config.isValid());
        // Set before the delegate is built, so a lookup of the XDG configuration directory from
        // here on lands in this test's own folder. The variable belongs to the whole process, and
        // each SetUp points it at a new directory.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        // QFile does not create missing directories, so this must come before the bridge script is
        // written.
        ASSERT_TRUE(QDir().mkpath(resources()));
        writeFile(resources() + "/widget_bridge.py", bridgeFixture);
        // The client is named directly in codex().paths below and so needs the execute bit. The
        // bridge script does without it, because it is handed to an interpreter from the runtimes
        // list.
        writeFile(config.filePath("codex"), codexFixture, true);

        AppDelegate::Parts parts;
        parts.bundlePath = config.filePath("Brindel.app");
        parts.resourceDirectory = resources();
        delegate = std::make_unique<AppDelegate>(parts);
        delegate->setWorkspace(&ws);
        // This clock moves only when a test advances it, so the seconds recorded for a route can
        // be compared exactly.
        delegate->captureClock = &clock;
        delegate->buildWindow();
        delegate->session().refreshTargets();
        // The first candidate of each list is never created, so the fixtures are reached only if
        // the lookup goes past a missing file. Tests of the failure paths later leave just the
        // missing candidate in the list.
        delegate->models().bridge().runtimes = {config.filePath("no-python"), QStringLiteral("/usr/bin/python3")};
        delegate->models().codex().paths = {config.filePath("no-codex"), config.filePath("codex")};
    }

    QString resources() const { return config.filePath("resources"); }

    // One of the page's controls, by its name.
    template <typename Control>
    Control* control(const char* name) const
    {
        // Matches both the object name and the type, so a control of another class under the same
        // name is not found.
        auto* found = delegate->models().findChild<Control*>(QString::fromLatin1(name));
        // ASSERT macros need a function returning void, so a missing control is recorded here with
        // its name and the null pointer is returned.
        EXPECT_TRUE(found) << name;
        return found;
    }

    static void writeFile(const QString& path, const QByteArray& data, bool executable = false)
    {
        // WriteOnly truncates, so writing the same file again replaces its content. The Codex test
        // depends on this when it changes the fixture's mode between sends.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        // Closing flushes the buffered bytes. It also has to happen before the file is run, since
        // Linux refuses to execute a file that is open for writing.
        file.close();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void route(ModelRoute chosen)
    {
        control<QComboBox>("modelKind")->setCurrentIndex(routeRow(chosen));
        // Called directly because setCurrentIndex emits no change signal when the row is already
        // selected. Choosing the same route twice therefore still resets the page.
        delegate->models().modelChanged();
    }

    void send(ModelRoute chosen, const QString& prompt)
    {
        // The route comes first because changing it clears the prompt and the credential. Tests
        // that need an endpoint, model ID or credential call route() themselves, fill the fields
        // and then call sendModel().
        route(chosen);
        control<QPlainTextEdit>("prompt")->setPlainText(prompt);
        delegate->models().sendModel();
    }

    QString answer() const { return control<QPlainTextEdit>("answer")->toPlainText(); }
    bool idle() const { return !delegate->models().request().busy(); }
    // Reads the stored statistics afresh on each call. A route with no entry gives an empty
    // object, whose numbers read as 0.
    QJsonObject stats(const QString& name) { return readRouteStats(delegate->defaults())[name].toObject(); }
    // A log that does not parse as JSON gives an empty object, so the comparisons on it fail
    // instead of crashing.
    QJsonObject bridgeLog() { return QJsonDocument::fromJson(readAll(resources() + "/log.json")).object(); }

    // A chosen destination, a captured field with a selection: the home
    // page's send tile then starts a reply trip.
    void captureFor(const QString& destination, const QString& selection)
    {
        bool found = false;
        for (const AppTarget& t : delegate->session().targets()) {
            // The kind is compared as well as the name, so a target of another kind with the same
            // name is passed over.
            if (t.name == destination && t.kind == AppTarget::Kind::destination) {
                delegate->session().setChosenURL(t.url);
                found = true;
                break;
            }
        }
        // A fatal failure returns from this helper only; the calling test carries on.
        ASSERT_TRUE(found) << destination.toStdString();
        delegate->session().setAnchor(FieldAnchor(nullptr, AxApplication{5, "Notes", {}, {}}, AxElement(), std::nullopt,
                                       std::nullopt, selection));
        // The selection is held both in the anchor and on the session. The test without a
        // selection has to clear both.
        delegate->session().setSelectedText(selection);
    }

    // Members are destroyed in reverse order: the delegate goes before the clock and workspace
    // whose addresses it was given, and the directory is removed last.
    QTemporaryDir config;
    FakeWorkspace ws;
    ManualClock clock;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(AskAModelPage, EachRouteShapesThePage)
{
    // Saved before the custom route is chosen, since that row is expected to show both values from
    // the defaults.
    delegate->defaults().setString("customEndpoint", "http://localhost:11434/v1/chat/completions");
    delegate->defaults().setString("customModel", "llama3");
    // What the page should show for one route. The array below is in the order of the combo box,
    // so the index is the row number.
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
    // Fatal, so the loop below neither indexes past the combo box nor leaves an eleventh route
    // untested.
    ASSERT_EQ(control<QComboBox>("modelKind")->count(), 10);
    // The page starts on route 0.
    EXPECT_EQ(control<CommandButton>("run")->text(), "Send to GPT");
    // Each pass first fills the fields with leftovers, so finding them empty afterwards proves
    // that the route change cleared them. Row 0 is already selected on the first pass, which
    // covers a reset without a change of row.
    for (int i = 0; i < 10; ++i) {
        control<QLineEdit>("credential")->setText("secret");
        control<QPlainTextEdit>("answer")->setPlainText("old answer");
        control<QPlainTextEdit>("prompt")->setPlainText("old prompt");
        // Turns the row into a route, which route() turns back into a row, so the two mappings
        // have to agree for the right page to appear.
        route(*routeAtRow(i));
        const Row& r = rows[i];
        // Adds the row number to failure messages, which would otherwise not tell the ten passes
        // apart.
        SCOPED_TRACE(i);
        EXPECT_TRUE(control<QLineEdit>("credential")->text().isEmpty());
        EXPECT_TRUE(answer().isEmpty());
        EXPECT_TRUE(control<QPlainTextEdit>("prompt")->toPlainText().isEmpty());
        EXPECT_EQ(control<QLineEdit>("endpoint")->text(), r.endpoint);
        // isHidden() tells whether the widget itself was hidden. isVisible() would also depend on
        // the window being on screen.
        EXPECT_EQ(!control<QLineEdit>("endpoint")->isHidden(), r.endpointShown);
        EXPECT_EQ(!control<QLineEdit>("endpoint")->isReadOnly(), r.endpointEditable);
        EXPECT_EQ(control<QLineEdit>("modelID")->text(), r.model);
        EXPECT_EQ(!control<QLineEdit>("modelID")->isHidden(), r.modelShown);
        EXPECT_EQ(!control<QLineEdit>("modelID")->isReadOnly(), r.modelEditable);
        EXPECT_EQ(!control<QLineEdit>("credential")->isHidden(), r.credentialShown);
        EXPECT_EQ(control<QLineEdit>("credential")->isEnabled(), r.credentialShown);
        EXPECT_EQ(control<QLineEdit>("credential")->placeholderText(), r.placeholder);
        EXPECT_EQ(control<QLabel>("inputLabel")->text(), r.input);
        EXPECT_EQ(control<CommandButton>("run")->text(), r.run);
        EXPECT_EQ(control<QLabel>("delivery")->text(), modelRoutes().at(i).delivery);
        EXPECT_EQ(control<QLabel>("delivery")->palette().color(QPalette::WindowText), BrindelColor::muted());
    }
}

TEST_F(AskAModelPage, CancelLeavesItsTextAndDropsTheLateReply)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    TestHttpServer::Response late = TestHttpServer::json(200, R"({"choices":[{"message":{"content":"late"}}]})");
    // Long enough for the cancel below to come first. The later wait of 600 ms is twice this, so
    // the late reply has time to arrive and would show if it were not dropped.
    late.delay = 300ms;
    provider.route("POST", "/v1", late);
    route(ModelRoute::custom);
    control<QLineEdit>("endpoint")->setText(QStringLiteral("http://127.0.0.1:%1/v1").arg(provider.port()));
    control<QLineEdit>("modelID")->setText("m");
    control<QPlainTextEdit>("prompt")->setPlainText("p");
    delegate->models().sendModel();
    // Makes sure there is a running request; otherwise the cancel below would prove nothing.
    ASSERT_FALSE(idle());
    delegate->models().sendModel(); // a second press while one runs does nothing
    delegate->models().cancelModel();
    EXPECT_TRUE(idle());
    QTest::qWait(600);
    EXPECT_EQ(answer(), "Request cancelled locally.");
}

TEST_F(AskAModelPage, TheCodexRouteShowsAndCountsItsReplies)
{
    // This second passes before the request is sent and must not be counted: the test expects 4
    // seconds for the reply, not 5.
    clock.advance(1s);
    send(ModelRoute::gpt, "");
    EXPECT_EQ(answer(), "Reviewed text and replies must be nonempty UTF-8, at most 64 KiB, without NUL characters.");

    route(ModelRoute::gpt);
    control<QLineEdit>("modelID")->setText(QString(180, u'm'));
    control<QPlainTextEdit>("prompt")->setPlainText("Write a haiku\n");
    delegate->models().sendModel();
    EXPECT_EQ(answer(), "Invalid model ID.");
    EXPECT_TRUE(idle());

    // Only the model ID is replaced. The refused send left the prompt in place, as the check of
    // the client's input below shows.
    control<QLineEdit>("modelID")->setText("o3");
    delegate->models().sendModel();
    EXPECT_EQ(answer(), "Waiting for Codex\u2026");
    // No events are processed between the send and this line, so the reply is handled only after
    // the clock has moved, which gives exactly 4 seconds.
    clock.advance(4s);
    ASSERT_WAIT_EQ(answer(), QStringLiteral("codex answer\n"), 10000);
    // The client receives the prompt unchanged, with its trailing newline.
    EXPECT_EQ(readAll(config.filePath("stdin")), "Write a haiku\n");
    EXPECT_EQ(stats("ChatGPT")["passed"].toDouble(), 1);
    EXPECT_EQ(stats("ChatGPT")["seconds"].toDouble(), 4);

    // An empty reply with status 0, and a failing client, count as failed.
    writeFile(config.filePath("mode"), "empty");
    send(ModelRoute::gpt, "again");
    ASSERT_WAIT_EQ(answer(), codexFailureText(0), 10000);
    writeFile(config.filePath("mode"), "fail");
    send(ModelRoute::gpt, "again");
    ASSERT_WAIT_EQ(answer(), codexFailureText(4), 10000);
    // One for the empty reply and one for exit status 4. The empty prompt and the long model ID
    // were refused before a client started and are not counted; with them the total would be 4.
    EXPECT_EQ(stats("ChatGPT")["failed"].toDouble(), 2);

    // Cancel says so.
    writeFile(config.filePath("mode"), "sleep");
    // A pid file left by an earlier run would end the wait below at once and name the wrong
    // process.
    QFile::remove(config.filePath("pid"));
    send(ModelRoute::gpt, "long");
    ASSERT_WAIT_TRUE(!readAll(config.filePath("pid")).isEmpty(), 10000);
    const qint64 sleeper = readAll(config.filePath("pid")).trimmed().toLongLong();
    delegate->models().cancelModel();
    // The answer changes at once on a cancel, but the process may take a moment to go, so its end
    // is waited for.
    ASSERT_WAIT_TRUE(!alive(sleeper), 5000);
    EXPECT_EQ(answer(), "Request cancelled locally.");

    delegate->models().codex().paths = {config.filePath("no-codex")};
    send(ModelRoute::gpt, "x");
    EXPECT_EQ(answer(), "Install and sign in to ChatGPT or Codex to use this route.");
    EXPECT_TRUE(idle());
}

TEST_F(AskAModelPage, TheBridgeRoutesShowAndCountTheirReplies)
{
    send(ModelRoute::claude, "Question?");
    EXPECT_EQ(answer(), "Waiting for the local client\u2026");
    ASSERT_WAIT_EQ(answer(), QStringLiteral("reply to claude: Question?"), 10000);
    EXPECT_EQ(stats("Claude")["passed"].toDouble(), 1);

    // A blank reply, a failing client and a plain success. The failing client's partial output is
    // still shown, although the request counts as failed.
    const struct {
        ModelRoute route;
        const char* prompt;
        const char* client;
        QString answer;
    } cases[] = {
        {ModelRoute::gemini, "BLANK", "gemini", "The local client exited without a result."},
        {ModelRoute::kimiCode, "FAIL", "kimi", "partial answer"},
        {ModelRoute::grok, "plain", "grok", "reply to grok: plain"},
    };
    for (const auto& c : cases) {
        send(c.route, c.prompt);
        // Waits for the request to end, not for a text, so a wrong answer is reported by the
        // comparison below instead of as a timeout.
        ASSERT_WAIT_TRUE(idle(), 10000);
        EXPECT_EQ(answer(), c.answer) << c.prompt;
        // The client's name is the last argument given to the bridge. Kimi Code goes by "kimi"
        // there, unlike its name in the statistics.
        EXPECT_EQ(bridgeLog()["argv"].toVariant().toStringList().last(), c.client);
    }
    EXPECT_EQ(stats("Gemini")["failed"].toDouble(), 1);
    EXPECT_EQ(stats("Kimi Code")["failed"].toDouble(), 1);
    EXPECT_EQ(stats("Grok")["passed"].toDouble(), 1);

    // Without a runtime the page stays idle.
    delegate->models().bridge().runtimes = {config.filePath("no-python")};
    send(ModelRoute::claude, "x");
    EXPECT_EQ(answer(), InboxFailure::missingRuntime().description());
    EXPECT_TRUE(idle());
}

TEST_F(AskAModelPage, CancellingTheBridgeEndsItsProcessGroup)
{
    send(ModelRoute::claude, "SLEEP");
    ASSERT_WAIT_TRUE(!readAll(resources() + "/pid").isEmpty(), 10000);
    const qint64 sleeper = readAll(resources() + "/pid").toLongLong();
    // Shows that the process was running, so its absence later is the work of the cancel.
    ASSERT_TRUE(alive(sleeper));
    delegate->models().cancelModel();
    ASSERT_WAIT_TRUE(!alive(sleeper), 5000);
    // Leaves time for a late result from the ended process to overwrite the cancel text, if it
    // were let through.
    QTest::qWait(200);
    EXPECT_EQ(answer(), "Request cancelled locally.");
    // A cancelled request counts neither as passed nor as failed.
    EXPECT_TRUE(stats("Claude").isEmpty());
}

TEST_F(AskAModelPage, ConnectingInstalledClients)
{
    // A marker: the check reports to the inbox page's status label and must leave the answer box
    // alone.
    control<QPlainTextEdit>("answer")->setPlainText("untouched");
    delegate->models().connectInstalled();
    EXPECT_EQ(delegate->inbox().findChild<QLabel*>("inboxStatus")->text(), "Checking installed clients\u2026");
    ASSERT_WAIT_EQ(delegate->inbox().findChild<QLabel*>("inboxStatus")->text(), QStringLiteral("reply to connect:"), 10000);
    // The first entry is skipped, and "connect" must be the only argument after it.
    EXPECT_EQ(bridgeLog()["argv"].toVariant().toStringList().mid(1), QStringList({"connect"}));
    EXPECT_EQ(bridgeLog()["stdin"].toString(), "");
    EXPECT_EQ(answer(), "untouched");
    EXPECT_TRUE(readRouteStats(delegate->defaults()).isEmpty());

    // Not while a request runs.
    send(ModelRoute::claude, "SLEEP");
    delegate->models().connectInstalled();
    EXPECT_EQ(delegate->inbox().findChild<QLabel*>("inboxStatus")->text(), "Finish your current request first.");
    // The running request has to end first, or the next check would be refused as this one was.
    delegate->models().cancelModel();

    // A cancelled check says so.
    writeFile(resources() + "/sleep", "");
    delegate->models().connectInstalled();
    // Follows the start with no events processed in between, so the check cannot have reported a
    // result yet.
    delegate->models().cancelModel();
    EXPECT_EQ(delegate->inbox().findChild<QLabel*>("inboxStatus")->text(), "Checking installed clients was cancelled.");
    QTest::qWait(300);
    EXPECT_EQ(delegate->inbox().findChild<QLabel*>("inboxStatus")->text(), "Checking installed clients was cancelled.");

    delegate->models().bridge().runtimes = {config.filePath("no-python")};
    delegate->models().connectInstalled();
    EXPECT_EQ(delegate->inbox().findChild<QLabel*>("inboxStatus")->text(), InboxFailure::missingRuntime().description());
}

TEST_F(AskAModelPage, ReplyTripsFromTheSendTile)
{
    // The reply comes back through the trip.
    captureFor("Claude", "fix this sentence");
    // Opens the model page, selects the route of the chosen destination and, as there is a
    // selection, sends it at once.
    delegate->openComposer();
    EXPECT_EQ(delegate->pages->currentIndex(), 2);
    EXPECT_EQ(control<QComboBox>("modelKind")->currentIndex(), routeRow(ModelRoute::claude));
    ASSERT_NE(delegate->session().trip(), nullptr);
    EXPECT_EQ(delegate->session().trip()->phase(), ContextTrip::Phase::modelPending);
    // The request remembers which generation the trip is waiting for, so a reply can be matched to
    // it. The mark is cleared once the reply is in.
    EXPECT_EQ(delegate->models().request().returnReplyFor(), delegate->models().request().generation());
    ASSERT_WAIT_TRUE(idle(), 10000);
    ASSERT_NE(delegate->session().trip(), nullptr);
    EXPECT_EQ(delegate->session().trip()->phase(), ContextTrip::Phase::modelReady);
    EXPECT_FALSE(delegate->models().request().returnReplyFor().has_value());
    // Ending the trip also removes it from the session, so the next capture starts without one.
    delegate->session().trip()->end();
    EXPECT_EQ(delegate->session().trip(), nullptr);

    // A reply longer than a packet may be is shown, but the trip fails.
    captureFor("Claude", "BIG");
    delegate->openComposer();
    ASSERT_NE(delegate->session().trip(), nullptr);
    ASSERT_WAIT_TRUE(idle(), 10000);
    EXPECT_EQ(delegate->session().trip(), nullptr);
    // The box holds exactly bridgeOutputCap characters, so a reply too long for the trip can still
    // be read on the page.
    EXPECT_EQ(answer().size(), bridgeOutputCap);
    EXPECT_EQ(delegate->pages->currentIndex(), 2);

    // Cancelling the awaited request ends the waiting trip.
    captureFor("Claude", "SLEEP");
    delegate->openComposer();
    ASSERT_NE(delegate->session().trip(), nullptr);
    delegate->models().cancelModel();
    // Checked without waiting: the trip must be gone by the time cancelModel() returns.
    EXPECT_EQ(delegate->session().trip(), nullptr);
    EXPECT_FALSE(delegate->models().request().returnReplyFor().has_value());

    // A request that cannot start fails the trip at once.
    delegate->models().bridge().runtimes = {config.filePath("no-python")};
    captureFor("Claude", "anything");
    delegate->openComposer();
    // There is no wait here either, since the missing runtime is found while openComposer() is
    // still running.
    EXPECT_EQ(delegate->session().trip(), nullptr);
    EXPECT_TRUE(idle());
    EXPECT_EQ(answer(), InboxFailure::missingRuntime().description());
}

TEST_F(AskAModelPage, TheSendTileWithoutASelectionOrOnTheDecisionRoute)
{
    // Used here only to pick the destination. Its empty selection is still a value, so the next
    // lines replace it with nullopt, meaning that no selection was available.
    captureFor("ChatGPT", "");
    delegate->session().setAnchor(FieldAnchor(nullptr, AxApplication{5, "Notes", {}, {}}, AxElement(), std::nullopt, std::nullopt,
                                   std::nullopt));
    delegate->session().setSelectedText(std::nullopt);
    delegate->openComposer();
    EXPECT_EQ(control<QComboBox>("modelKind")->currentIndex(), routeRow(ModelRoute::gpt));
    EXPECT_EQ(control<QLabel>("inputLabel")->text(), "Write a prompt. No selected text was available.");
    EXPECT_TRUE(control<QPlainTextEdit>("prompt")->toPlainText().isEmpty());
    // With nothing to send, the page opens ready for typing: no request runs and no trip begins.
    EXPECT_TRUE(idle());
    EXPECT_EQ(delegate->session().trip(), nullptr);
}

TEST_F(AskAModelPage, VideoJobsAskBeforeTheySpendCredits)
{
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.route("POST", "/kling",
                   TestHttpServer::json(200, R"({"status":"completed","request_id":"r1","video":{"url":"https://cdn.example/v.mp4"}})"));
    QStringList asked;
    bool generate = false;
    // Stands in for the confirmation dialog. It captures by reference, so it records each question
    // and setting generate to true later changes its answer.
    delegate->models().confirmVideo = [&](const QString& title, const QString& text) {
        asked << title << text;
        return generate;
    };
    QString path = "/kling";
    delegate->models().videoEndpoint = [&](ModelRoute) { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(provider.port()).arg(path)); };

    // Choosing the route clears the credential, so this stops before the confirmation. The list of
    // questions checked below holds only the later one.
    send(ModelRoute::kling, "a cat");
    EXPECT_EQ(answer(), "Enter your provider credential.");

    // Declined: nothing changes, nothing is sent.
    route(ModelRoute::kling);
    control<QLineEdit>("credential")->setText("id:secret");
    control<QPlainTextEdit>("prompt")->setPlainText("a cat");
    delegate->models().sendModel();
    // The question names the host that will receive the prompt, without the port.
    EXPECT_EQ(asked, QStringList({"Generate a 3-second Kling video?",
                                  "This submits your prompt to 127.0.0.1 and uses your provider credits."}));
    EXPECT_TRUE(idle());
    EXPECT_TRUE(answer().isEmpty());

    generate = true;
    // The declined attempt left the credential and prompt in the fields, so pressing again is
    // enough.
    delegate->models().sendModel();
    EXPECT_EQ(answer(), "Submitting video request\u2026");
    ASSERT_WAIT_EQ(answer(), QStringLiteral("Completed\nhttps://cdn.example/v.mp4"), 10000);
    EXPECT_TRUE(idle());
    // One request in all: the attempts without a credential and without consent sent nothing, and
    // a first response that is already completed needs no polling.
    EXPECT_EQ(provider.requests().size(), 1);
}

TEST_F(AskAModelPage, TheKimiDesktopRouteGoesThroughItsDriver)
{
    // Without a driver the route says it is not available.
    delegate->models().kimiSend = {};
    send(ModelRoute::kimiDesktop, "hello Kimi");
    EXPECT_EQ(answer(), QStringLiteral("Not available in this version yet."));
    EXPECT_TRUE(idle());

    // Keeps the driver's callback so that the test decides when the result arrives, even after a
    // cancel.
    std::function<void(const QString&)> finish;
    std::optional<QUuid> asked;
    bool refuse = false;
    delegate->models().kimiSend = [&](const QString& packet, const QUuid& id,
                             std::function<void(const QString&)> done) -> std::expected<void, QString> {
        EXPECT_EQ(packet, "hello Kimi");
        if (refuse)
            return std::unexpected(QStringLiteral("Open Kimi Desktop first."));
        asked = id;
        finish = std::move(done);
        return {};
    };
    send(ModelRoute::kimiDesktop, "hello Kimi");
    ASSERT_TRUE(asked);
    // The driver is given the request's generation as its id, which ties a result to the request
    // it belongs to.
    EXPECT_EQ(delegate->models().request().generation(), asked);
    finish("Sent to Kimi.");
    ASSERT_WAIT_TRUE(idle(), 2000);
    EXPECT_EQ(answer(), "Sent to Kimi.");

    // A result after Cancel is dropped.
    send(ModelRoute::kimiDesktop, "hello Kimi");
    delegate->models().cancelModel();
    // By now this is the second request's callback, because the send above replaced the first.
    finish("Sent to Kimi.");
    QTest::qWait(50);
    EXPECT_EQ(answer(), "Request cancelled locally.");

    // The driver now returns an error instead of accepting, so its text must be shown and the page
    // be idle with no callback made.
    refuse = true;
    send(ModelRoute::kimiDesktop, "hello Kimi");
    EXPECT_EQ(answer(), "Open Kimi Desktop first.");
    EXPECT_TRUE(idle());
}

TEST_F(AskAModelPage, TheReplyBoxIsInViewAndKimiSaysItIsOpening)
{
    delegate->openPage(2);
    // The geometry checked below needs a window that has been shown and laid out.
    delegate->window->show();
    route(ModelRoute::custom);
    control<QPlainTextEdit>("prompt")->setPlainText("p");
    delegate->models().sendModel(); // no endpoint: the answer says so at once
    ASSERT_FALSE(answer().isEmpty());
    // Lets pending layout and scrolling events run before positions are measured.
    QTest::qWait(50);
    QWidget* page = control<QPlainTextEdit>("answer")->parentWidget();
    // Climbs to the scroll area that holds the page. The answer box has scroll bars of its own but
    // is not a QScrollArea, so it could not match.
    while (page && !qobject_cast<QScrollArea*>(page))
        page = page->parentWidget();
    ASSERT_TRUE(page);
    QWidget* viewport = static_cast<QScrollArea*>(page)->viewport();
    // Mapped into the viewport's coordinates, the box already reflects the scroll position. It
    // must lie wholly inside, so a partly visible box fails.
    const QRect box(control<QPlainTextEdit>("answer")->mapTo(viewport, QPoint(0, 0)), control<QPlainTextEdit>("answer")->size());
    EXPECT_TRUE(viewport->rect().contains(box))
        << "reply box at y " << box.top() << "-" << box.bottom() << ", visible to " << viewport->height() << " scroll "
        << static_cast<QScrollArea*>(page)->verticalScrollBar()->value() << "/"
        << static_cast<QScrollArea*>(page)->verticalScrollBar()->maximum();

    // Kimi Desktop may take a while to come up: the page says what it waits for.
    delegate->models().kimiSend = [](const QString&, const QUuid&, std::function<void(const QString&)>)
        -> std::expected<void, QString> { return {}; };
    // The driver accepts but never calls back, so the waiting text stays until the cancel below
    // ends the request.
    send(ModelRoute::kimiDesktop, "hello Kimi");
    EXPECT_EQ(answer(), QStringLiteral("Opening Kimi Desktop\u2026"));
    delegate->models().cancelModel();
}
