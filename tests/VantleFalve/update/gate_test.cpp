// The update gate against a real lifecycle script (a stand-in run by the real
// Python interpreter from a temporary main-app tree) and a fake updater.

#include "VantleFalve/update/GatedUserDriver.h"
#include "VantleFalve/update/UpdateController.h"
#include "platform/testing/FakeSoftwareUpdater.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

using namespace vantle;
using namespace std::chrono_literals;

namespace {

// The revision a LifecycleBundle reports unless a test resets it. The argument check expects this
// exact text after --expected-revision.
const QString kRevision = QStringLiteral("4f0c2a6d1b9e8c7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f");
// The source directory macro is a string literal joined to the path at compile time. The script is
// copied from here into each temporary tree, so its plan and call files stay apart from the
// sources.
const QString kFixture = QStringLiteral(VANTLE_SOURCE_DIR "/tests/VantleFalve/update/fixtures/gate/update_lifecycle.py");

// A main-app tree with the stand-in lifecycle script and the system's Python
// in place of the bundled runtime.
class LifecycleBundle {
public:
    // Builds the tree in dependency order: the directories come first, because neither the link
    // nor the copy creates a missing parent. With withInterpreter false the bin directory stays
    // empty, so starting the script fails at the program itself.
    explicit LifecycleBundle(bool withInterpreter = true)
    {
        root = dir.filePath(QStringLiteral("Vantle.app"));
        appDir = root + QStringLiteral("/Contents/Resources/app");
        home = dir.filePath(QStringLiteral("home"));
        QDir().mkpath(appDir);
        QDir().mkpath(home);
        QDir().mkpath(root + QStringLiteral("/Contents/Resources/python/bin"));
        // The link carries the name python3.12 whatever version the system interpreter has,
        // because the driver looks for that exact file name.
        if (withInterpreter)
            QFile::link(QStringLiteral("/usr/bin/python3"),
                        root + QStringLiteral("/Contents/Resources/python/bin/python3.12"));
        QFile::copy(kFixture, appDir + QStringLiteral("/update_lifecycle.py"));
        // By default both commands succeed. A test that needs something else replaces the whole
        // plan, so a command it leaves out has no entry.
        plan(R"({"prepare": [{"stdout": "{\"status\": \"ready\"}"}],
                 "cancel": [{"stdout": "{\"status\": \"ready\"}"}]})");
    }

    // Overwrites plan.json next to the script, so a test can change the script's behaviour between
    // runs. A failed open is reported and leaves this function only; the calling test goes on.
    void plan(const QByteArray& json) const
    {
        QFile file(appDir + QStringLiteral("/plan.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    // Reads back what the script recorded, one JSON object per line and per run. A file that is
    // not there gives an empty list, which tests take as proof that the script did not run.
    QList<QJsonObject> calls() const
    {
        QList<QJsonObject> result;
        QFile file(appDir + QStringLiteral("/calls.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return result;
        // A line break at the end of the file leaves an empty last piece after the split, which
        // must not count as a run.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                result.append(QJsonDocument::fromJson(line).object());
        return result;
    }

    // "prepare <id>" per run, in order.
    QStringList runs() const
    {
        QStringList result;
        for (const QJsonObject& call : calls()) {
            // argv[0] is the script path, argv[1] the command, and the last entry the value of
            // --request-id. A run with "prepare" and id "abc" becomes "prepare abc".
            const QJsonArray argv = call.value(QStringLiteral("argv")).toArray();
            result.append(argv.at(1).toString() + QLatin1Char(' ') + argv.last().toString());
        }
        return result;
    }

    // The two callbacks hold a pointer to this bundle, so it has to outlive any driver or
    // controller made from the result.
    UpdateGateEnvironment environment(AlertPresenter* alerts = nullptr,
                                      std::chrono::milliseconds deadline = 60s)
    {
        UpdateGateEnvironment env;
        // Reads the member at the time of the call rather than copying it now, so a later change
        // to the revision is seen too.
        env.revision = [this] { return revision; };
        env.homePath = home;
        env.alerts = alerts;
        env.scriptDeadline = deadline;
        env.systemLog = [this](const QString& line) { logLines.append(line); };
        return env;
    }

    // Removes the whole tree when the bundle goes out of scope, so each bundle starts with no
    // recorded calls.
    QTemporaryDir dir;
    QString root;
    QString appDir;
    QString home;
    // An empty optional stands for an installation whose revision cannot be determined.
    std::optional<QString> revision = kRevision;
    QStringList logLines;
};

// Stands in for the message box: it returns at once with a preset button index and keeps the
// request, so no modal loop blocks the test.
class AlertRecorder final : public AlertPresenter {
public:
    int runModal(const AlertRequest& alert) override
    {
        alerts.append(alert);
        return answer;
    }
    // Joins each alert as "message | informative text", so one list comparison checks the number,
    // the order and both texts of the alerts.
    QStringList messages() const
    {
        QStringList result;
        for (const AlertRequest& alert : alerts)
            result.append(alert.message + QStringLiteral(" | ") + alert.informativeText);
        return result;
    }
    QList<AlertRequest> alerts;
    // Index of the button to "click" in the requested button list. 0 is the first one, which in
    // the quit guard means keeping the app open.
    int answer = 0;
};

// Runs the event loop until the task is done, then takes its result out. A timeout gives an empty
// optional, which equals no expected text, so the caller's comparison fails instead of hanging.
template <typename T>
std::optional<T> await(const GateTask<T>& task, int timeoutMs = 15000)
{
    if (!QTest::qWaitFor([&] { return task.isDone(); }, timeoutMs))
        return std::nullopt;
    std::optional<T> value;
    // The callback writes to a local variable by reference. That works because the task is already
    // done here and hands over its value before then() returns.
    task.then([&](const T& v) { value = v; });
    return value;
}

// Makes a driver without a controller, for tests that run the script directly. The bundle must
// stay alive as long as the driver, whose environment points back to it.
std::unique_ptr<GatedUserDriver> makeDriver(LifecycleBundle& bundle, AlertPresenter* alerts = nullptr,
                                            std::chrono::milliseconds deadline = 60s)
{
    FakeSoftwareUpdater fake;
    return std::make_unique<GatedUserDriver>(bundle.root,
                                             fake.framework()->makeStandardUserDriver(bundle.root),
                                             bundle.environment(alerts, deadline));
}

bool processGone(pid_t pid)
{
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    if (::kill(pid, 0) != 0)
        return true;
    // A killed process that its new parent has not reaped yet is a zombie.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process can disappear between the signal test and this open, which also means it is
    // gone.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // The third field is the state, as in "1234 (python3) Z 1 ...", where index 2 gives "Z". The
    // size check keeps a short or empty read from indexing past the end.
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return fields.size() > 2 && fields.at(2) == "Z";
}

// Title of the alert shown when a preparation does not end in "ready". The texts below are its
// possible explanations, chosen by the script's answer.
const QString kWillUpdateLater = QStringLiteral("VANTLE will update later");
const QString kBusyText = QStringLiteral(
    "VANTLE has active work or an older AI connection. Finish the work or reconnect your AI "
    "apps, then check again.");
// Goes with the "busy_reconnect" outcome, where the script's detail names an older connection.
const QString kReconnectText =
    QStringLiteral("Quit and reopen your connected AI app, then check for updates again.");
// Shown when "prepare" failed but the following "cancel" succeeded, so a later attempt can start
// afresh.
const QString kRestoredText = QStringLiteral(
    "VANTLE could not safely pause its services. Check for updates again after the app is "
    "available.");
// Shown when both "prepare" and the following "cancel" failed. The driver then remembers the
// failed restore until a retry succeeds.
const QString kRestoreFailedText = QStringLiteral(
    "VANTLE could not clear the update pause. Keep VANTLE open and use Check for Updates to "
    "retry recovery.");

} // namespace

// ---------------------------------------------------------------- script runs

TEST(LifecycleScript, RunsTheBundledInterpreterWithTheThirteenArguments)
{
    LifecycleBundle bundle;
    auto driver = makeDriver(bundle);
    const QString id = driver->requestID();
    EXPECT_EQ(await(driver->runLifecycle(QStringLiteral("prepare"), id)), QStringLiteral("ready"));

    const QList<QJsonObject> calls = bundle.calls();
    ASSERT_EQ(calls.size(), 1);
    const QStringList argv = calls[0].value(QStringLiteral("argv")).toVariant().toStringList();
    // The script sees ten entries: its own path and nine arguments. The interpreter consumes the
    // three flags before it, which makes the thirteen arguments of the full invocation.
    EXPECT_EQ(argv, (QStringList{bundle.appDir + QStringLiteral("/update_lifecycle.py"),
                                 QStringLiteral("prepare"), QStringLiteral("--home"), bundle.home,
                                 QStringLiteral("--app-dir"), bundle.appDir,
                                 QStringLiteral("--expected-revision"), kRevision,
                                 QStringLiteral("--request-id"), id}));
    // -E, -s and -B reached the interpreter.
    EXPECT_EQ(calls[0].value(QStringLiteral("flags")).toArray(), (QJsonArray{1, 1, 1}));

    // The full invocation, as built.
    const ProcessSpec spec = GatedUserDriver::lifecycleProcess(bundle.root, QStringLiteral("cancel"),
                                                               bundle.home, kRevision, id, 60s);
    EXPECT_EQ(spec.program, bundle.root + QStringLiteral("/Contents/Resources/python/bin/python3.12"));
    EXPECT_EQ(spec.arguments.size(), 13);
    EXPECT_EQ(spec.arguments.mid(0, 3), (QStringList{"-E", "-s", "-B"}));
    // Index 3 is the script path, after the three interpreter flags, so the command sits at index
    // 4.
    EXPECT_EQ(spec.arguments.at(4), QStringLiteral("cancel"));
    EXPECT_EQ(spec.deadline, 60s);
}

// Pins how exit code and output combine. "ready" and unknown statuses count only with exit 0,
// while "busy" is accepted with exit 1 too. The output must be a single JSON object whose status
// is text; anything else becomes "error".
TEST(LifecycleScript, OutcomeTable)
{
    struct Case {
        const char* name;
        QByteArray step; // one plan step for "prepare"
        QString expected;
    };
    // The reconnect answer depends on a case-sensitive match inside a text detail. "An older
    // VANTLE MCP connection is open." gives "busy_reconnect", but the same words in other case, or
    // inside a list, stay plain "busy".
    const QList<Case> cases = {
        {"ready, exit 0", R"({"stdout": "{\"status\": \"ready\"}"})", "ready"},
        {"ready, exit 1", R"({"stdout": "{\"status\": \"ready\"}", "exit": 1})", "error"},
        {"busy, exit 1", R"({"stdout": "{\"status\": \"busy\", \"detail\": \"2 jobs running\"}", "exit": 1})", "busy"},
        {"busy, reconnect detail, exit 1",
         R"({"stdout": "{\"status\": \"busy\", \"detail\": \"An older VANTLE MCP connection is open.\"}", "exit": 1})",
         "busy_reconnect"},
        {"busy, reconnect detail in other case",
         R"({"stdout": "{\"status\": \"busy\", \"detail\": \"an OLDER vantle mcp connection\"}"})", "busy"},
        {"busy, detail not text",
         R"({"stdout": "{\"status\": \"busy\", \"detail\": [\"older VANTLE MCP connection\"]}"})", "busy"},
        {"other status, exit 0", R"({"stdout": "{\"status\": \"paused\"}"})", "paused"},
        {"other status, exit 2", R"({"stdout": "{\"status\": \"paused\"}", "exit": 2})", "error"},
        {"empty output", R"({"stdout": ""})", "error"},
        {"not JSON", R"({"stdout": "ready\n"})", "error"},
        {"a JSON list", R"({"stdout": "[{\"status\": \"ready\"}]"})", "error"},
        {"no status", R"({"stdout": "{\"detail\": \"ready\"}"})", "error"},
        {"status not text", R"({"stdout": "{\"status\": 1}"})", "error"},
        {"two objects", R"({"stdout": "{\"status\": \"ready\"}{\"status\": \"ready\"}"})", "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bundle per case keeps the call count below at this case's single run.
        LifecycleBundle bundle;
        bundle.plan("{\"prepare\": [" + c.step + "]}");
        auto driver = makeDriver(bundle);
        test::LogCapture log;
        EXPECT_EQ(await(driver->runLifecycle(QStringLiteral("prepare"), driver->requestID())), c.expected);
        // A failed run is not repeated: one request gives one call, whatever the outcome.
        EXPECT_EQ(bundle.calls().size(), 1);
        // Every "error" is one log line saying why; other answers log nothing.
        const QStringList lines = log.messages("vantle.update");
        if (c.expected == "error") {
            ASSERT_EQ(lines.size(), 1) << log.dump().toStdString();
            EXPECT_TRUE(lines[0].startsWith("update lifecycle script prepare failed: ")) << lines[0].toStdString();
        } else {
            EXPECT_TRUE(lines.isEmpty()) << log.dump().toStdString();
        }
    }
}

// Three ways a run can lack what it needs. Each must still finish the task with "error" rather
// than leave the caller waiting.
TEST(LifecycleScript, MissingInterpreterScriptOrRevisionIsAnErrorWithoutARun)
{
    {
        LifecycleBundle bundle(/*withInterpreter=*/false);
        auto driver = makeDriver(bundle);
        test::LogCapture log;
        EXPECT_EQ(await(driver->runLifecycle(QStringLiteral("prepare"), driver->requestID())),
                  QStringLiteral("error"));
        // The script writes its own call record, so an empty list shows that it did not start.
        EXPECT_TRUE(bundle.calls().isEmpty());
        EXPECT_EQ(log.messages("vantle.update"),
                  QStringList{"update lifecycle script prepare failed: could not start (No such file or directory)"});
    }
    {
        LifecycleBundle bundle;
        // Here the interpreter exists but has nothing to run. The call record is not checked,
        // since the script that would write it is gone.
        QFile::remove(bundle.appDir + QStringLiteral("/update_lifecycle.py"));
        auto driver = makeDriver(bundle);
        EXPECT_EQ(await(driver->runLifecycle(QStringLiteral("prepare"), driver->requestID())),
                  QStringLiteral("error"));
    }
    {
        LifecycleBundle bundle;
        // Without a revision there is no value for --expected-revision, so the driver gives up
        // before starting the process.
        bundle.revision.reset();
        auto driver = makeDriver(bundle);
        EXPECT_EQ(await(driver->runLifecycle(QStringLiteral("prepare"), driver->requestID())),
                  QStringLiteral("error"));
        EXPECT_TRUE(bundle.calls().isEmpty());
    }
}

TEST(LifecycleScript, AHangingScriptAndItsChildrenAreKilledAtTheDeadline)
{
    // The script's child keeps standard output open: the run still ends at the
    // deadline, and the whole process group is gone.
    LifecycleBundle bundle;
    // The "prepare" step hangs without writing an answer, while "cancel" writes "busy" first and
    // then hangs. The two runs thus show both results a kill at the deadline can have.
    bundle.plan(R"({"prepare": [{"child": true, "hang": true}],
                    "cancel": [{"child": true, "stdout": "{\"status\": \"busy\"}", "hang": true}]})");
    // Long enough for the interpreter to start and write its answer on a slow,
    // loaded machine (sanitizer builds, two cores), short next to the 60 s limit.
    auto driver = makeDriver(bundle, nullptr, 1500ms);

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(await(driver->runLifecycle(QStringLiteral("prepare"), driver->requestID())),
              QStringLiteral("error"));
    // The bound leaves 3.5 seconds above the 1.5 second deadline for a slow machine, yet still
    // fails if the run waits for the child to close its output.
    EXPECT_LT(timer.elapsed(), 5000);

    QFile pidFile(bundle.appDir + QStringLiteral("/child.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(pidFile.readAll().toInt());
    // toInt() gives 0 for text that is not a number, and kill() with pid 0 addresses the test's
    // own process group, so the check below would look at the wrong processes.
    ASSERT_GT(child, 0);
    // The kill takes effect a little after the run has ended, so the child is polled rather than
    // checked once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(child); }, 3000));

    // What it wrote before the kill still counts: "busy" stays "busy".
    timer.restart();
    EXPECT_EQ(await(driver->runLifecycle(QStringLiteral("cancel"), driver->requestID())),
              QStringLiteral("busy"));
    EXPECT_LT(timer.elapsed(), 5000);
}

// ---------------------------------------------------------------- the gate

namespace {

// Joins the real controller and driver to the recorded alerts, the fake updater and a temporary
// bundle. A test plays the updater and the user through fake, then reads the answers, the script
// runs and the alerts.
struct Gate {
    explicit Gate(std::chrono::milliseconds deadline = 60s)
    {
        controller = UpdateController::make(bundle.root, QStringLiteral("/opt/Vantle.app/Contents/Helpers/VANTLE Falve.app"),
                                            bundle.environment(&alerts, deadline), fake.framework());
    }
    GatedUserDriver* driver() const { return controller->driver(); }
    // Answers pile up over the life of a Gate, so a test waits for 1 after its first prompt, 2
    // after its second and so on. More answers than asked for also end the wait.
    bool waitForAnswers(size_t count)
    {
        return QTest::qWaitFor([&] { return fake.answers().size() >= count; }, 15000);
    }
    // Waits until a running restore has ended, whether it succeeded or failed;
    // cancellationFailed() tells which.
    bool waitIdle()
    {
        return QTest::qWaitFor([&] { return !driver()->cancellationInProgress(); }, 15000);
    }

    LifecycleBundle bundle;
    AlertRecorder alerts;
    FakeSoftwareUpdater fake;
    // Declared last so that it is destroyed first, while the bundle, alerts and fake updater it
    // was given still exist.
    std::unique_ptr<UpdateController> controller;
};

const UpdateItem kItem{QStringLiteral("412"), QStringLiteral("4.12")};

} // namespace

// Each missing part alone must make the factory return null, so the failing conditions are tried
// one after another on the same bundle and fake.
TEST(UpdateGate, MakeNeedsARootARevisionAndAnUpdater)
{
    {
        Gate gate;
        ASSERT_TRUE(gate.controller);
        EXPECT_TRUE(gate.fake.updaterMade());
        EXPECT_EQ(gate.fake.hostBundlePath(), gate.bundle.root);
        EXPECT_EQ(gate.fake.standardDriverHostBundlePath(), gate.bundle.root);
        EXPECT_EQ(gate.fake.applicationBundlePath(),
                  QStringLiteral("/opt/Vantle.app/Contents/Helpers/VANTLE Falve.app"));
        EXPECT_FALSE(gate.controller->cancellationInProgress());
        EXPECT_FALSE(gate.controller->cancellationFailed());
        // A lower-cased UUID in its standard text form.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"))
                        .match(gate.driver()->requestID()).hasMatch());
    }
    LifecycleBundle bundle;
    FakeSoftwareUpdater fake;
    EXPECT_FALSE(UpdateController::make(QString(), QStringLiteral("/x"), bundle.environment(), fake.framework()));
    bundle.revision.reset();
    EXPECT_FALSE(UpdateController::make(bundle.root, QStringLiteral("/x"), bundle.environment(), fake.framework()));
    // Puts the revision back, so that the next refusal can come only from the updater error.
    bundle.revision = kRevision;
    fake.setMakeUpdaterError(QStringLiteral("no feed"));
    EXPECT_FALSE(UpdateController::make(bundle.root, QStringLiteral("/x"), bundle.environment(), fake.framework()));
    EXPECT_FALSE(UpdateController::make(bundle.root, QStringLiteral("/x"), bundle.environment(), nullptr));
    // This system has no update framework: the updater cannot be made, and a
    // test binary does not run from an installed main app anyway.
    EXPECT_FALSE(SoftwareUpdateFramework::load(bundle.root + QStringLiteral("/Contents/Frameworks")));
    EXPECT_FALSE(UpdateController::make());
}

TEST(UpdateGate, StartFailureOnlyWritesTheSystemLogLine)
{
    Gate gate;
    gate.fake.setStartError(QStringLiteral("The feed address is missing."));
    gate.controller->start();
    EXPECT_EQ(gate.fake.startCalls(), 1);
    EXPECT_EQ(gate.bundle.logLines,
              QStringList{QStringLiteral("VANTLE updater could not start: The feed address is missing.")});
    // A failed start is not shown to the user: the system log line is its only trace here.
    EXPECT_TRUE(gate.alerts.alerts.isEmpty());
}

TEST(UpdateGate, AnswersWithoutPreparation)
{
    // Install before the download runs nothing yet; dismiss and skip never prepare.
    struct Case {
        UpdateStage stage;
        UpdateChoice user;
        UpdateChoice answer;
    };
    // The user's choice goes through unchanged except in one row: Dismiss while the update is
    // already installing is answered with Skip.
    const QList<Case> cases = {
        {UpdateStage::NotDownloaded, UpdateChoice::Install, UpdateChoice::Install},
        {UpdateStage::NotDownloaded, UpdateChoice::Dismiss, UpdateChoice::Dismiss},
        {UpdateStage::Downloaded, UpdateChoice::Dismiss, UpdateChoice::Dismiss},
        {UpdateStage::Installing, UpdateChoice::Dismiss, UpdateChoice::Skip},
        {UpdateStage::Downloaded, UpdateChoice::Skip, UpdateChoice::Skip},
    };
    for (const Case& c : cases) {
        // Packs both enum values into one number for the failure message: stage 1 with choice 2
        // would show as 12.
        SCOPED_TRACE(int(c.stage) * 10 + int(c.user));
        Gate gate;
        gate.fake.offerUpdate(kItem, UpdateState{c.stage, true});
        ASSERT_TRUE(gate.fake.userChooses(c.user));
        ASSERT_TRUE(gate.waitForAnswers(1));
        EXPECT_EQ(gate.fake.answers().front(), c.answer);
        EXPECT_TRUE(gate.bundle.calls().isEmpty());
        EXPECT_FALSE(gate.driver()->installPrepared());
    }
    // Not install at the ready-to-install prompt: skip, nothing run.
    Gate gate;
    gate.fake.offerReadyToInstall();
    gate.fake.userChooses(UpdateChoice::Dismiss);
    ASSERT_TRUE(gate.waitForAnswers(1));
    EXPECT_EQ(gate.fake.answers().front(), UpdateChoice::Skip);
    EXPECT_TRUE(gate.bundle.calls().isEmpty());
}

// Follows the normal path from download to install. Preparation happens at the first Install after
// the download, and its result is kept for later prompts.
TEST(UpdateGate, PreparesOnceThenInstalls)
{
    Gate gate;
    gate.fake.offerUpdate(kItem, UpdateState{UpdateStage::NotDownloaded, true});
    gate.fake.userChooses(UpdateChoice::Install);
    ASSERT_TRUE(gate.waitForAnswers(1));

    gate.fake.offerReadyToInstall();
    EXPECT_EQ(gate.fake.answers().size(), 1u); // waits for the user first
    gate.fake.userChooses(UpdateChoice::Install);
    ASSERT_TRUE(gate.waitForAnswers(2));
    EXPECT_EQ(gate.fake.answers()[1], UpdateChoice::Install);
    // This flag is what lets the next install prompt be answered without another "prepare".
    EXPECT_TRUE(gate.driver()->installPrepared());
    const QString id = gate.driver()->requestID();
    EXPECT_EQ(gate.bundle.runs(), QStringList{QStringLiteral("prepare ") + id});

    // A second install prompt does not run "prepare" again.
    gate.fake.offerReadyToInstall();
    gate.fake.userChooses(UpdateChoice::Install);
    ASSERT_TRUE(gate.waitForAnswers(3));
    EXPECT_EQ(gate.fake.answers()[2], UpdateChoice::Install);
    EXPECT_EQ(gate.bundle.calls().size(), 1);
    EXPECT_TRUE(gate.alerts.alerts.isEmpty());
    EXPECT_FALSE(gate.controller->cancellationInProgress());
}

TEST(UpdateGate, TwoPromptsShareOnePreparation)
{
    Gate gate;
    // The delay keeps the first run going while the second choice arrives. There is no "cancel"
    // entry because none should run.
    gate.bundle.plan(R"({"prepare": [{"delay": 0.3, "stdout": "{\"status\": \"ready\"}"}]})");
    gate.fake.offerUpdate(kItem, UpdateState{UpdateStage::Downloaded, true});
    gate.fake.offerReadyToInstall();
    gate.fake.userChooses(UpdateChoice::Install);
    // The event loop does not turn between the two choices, so the second one meets a preparation
    // still under way and has to join it.
    gate.fake.userChooses(UpdateChoice::Install);
    ASSERT_TRUE(gate.waitForAnswers(2));
    EXPECT_EQ(gate.fake.answers(), (std::vector<UpdateChoice>{UpdateChoice::Install, UpdateChoice::Install}));
    EXPECT_EQ(gate.bundle.calls().size(), 1);
}

// "busy" is a refusal, not a failure: the update is put off with an explanation, and neither a
// restore nor the failed-restore state follows.
TEST(UpdateGate, BusyAnswersSkipWithItsTextAndRestoresNothing)
{
    struct Case {
        QByteArray prepare;
        QString text;
    };
    const QList<Case> cases = {
        {R"({"stdout": "{\"status\": \"busy\", \"detail\": \"3 tasks running\"}", "exit": 1})", kBusyText},
        {R"({"stdout": "{\"status\": \"busy\", \"detail\": \"Close the older VANTLE MCP connection first\"}"})",
         kReconnectText},
    };
    for (const Case& c : cases) {
        Gate gate;
        gate.bundle.plan("{\"prepare\": [" + c.prepare + "]}");
        gate.fake.offerUpdate(kItem, UpdateState{UpdateStage::Downloaded, true});
        gate.fake.userChooses(UpdateChoice::Install);
        ASSERT_TRUE(gate.waitForAnswers(1));
        EXPECT_EQ(gate.fake.answers().front(), UpdateChoice::Skip);
        // The alert is read as soon as the answer is there, so it has to be shown before the
        // updater gets its Skip.
        EXPECT_EQ(gate.alerts.messages(), QStringList{kWillUpdateLater + QStringLiteral(" | ") + c.text});
        EXPECT_EQ(gate.bundle.calls().size(), 1); // no "cancel"
        EXPECT_FALSE(gate.driver()->installPrepared());
        EXPECT_FALSE(gate.controller->cancellationFailed());
    }
}

TEST(UpdateGate, FailedPrepareRestoresWithTheSameIdAndRenewsIt)
{
    Gate gate;
    // A "ready" with exit 1 counts as an error, so the driver cannot rely on the pause and runs
    // "cancel" before it answers.
    gate.bundle.plan(R"({"prepare": [{"stdout": "{\"status\": \"ready\"}", "exit": 1}],
                         "cancel": [{"stdout": "{\"status\": \"ready\"}"}]})");
    // Taken before the prompt, because the successful restore below replaces the driver's id.
    const QString id = gate.driver()->requestID();
    gate.fake.offerReadyToInstall();
    gate.fake.userChooses(UpdateChoice::Install);
    ASSERT_TRUE(gate.waitForAnswers(1));
    EXPECT_EQ(gate.fake.answers().front(), UpdateChoice::Skip);
    // The restore must name the same request as the failed preparation; the new id takes effect
    // only after it.
    EXPECT_EQ(gate.bundle.runs(), (QStringList{QStringLiteral("prepare ") + id, QStringLiteral("cancel ") + id}));
    EXPECT_EQ(gate.alerts.messages(), QStringList{kWillUpdateLater + QStringLiteral(" | ") + kRestoredText});
    EXPECT_NE(gate.driver()->requestID(), id);
    EXPECT_FALSE(gate.controller->cancellationInProgress());
    EXPECT_FALSE(gate.controller->cancellationFailed());
    EXPECT_TRUE(gate.bundle.logLines.isEmpty());
    EXPECT_TRUE(UpdateController::shouldTerminate(gate.controller.get(), gate.alerts));
}

// Walks through three restore attempts: the first two fail and the third succeeds. Between them it
// checks what the failed state does to quitting and to update checks.
TEST(UpdateGate, FailedRestoreHoldsQuitAndCheckForUpdatesRetries)
{
    Gate gate;
    // One "cancel" entry per attempt. "busy" is a proper answer from the script, but for a restore
    // anything other than "ready" is a failure.
    gate.bundle.plan(R"({"prepare": [{"stdout": "garbage"}],
                         "cancel": [{"stdout": "{\"status\": \"error\"}"},
                                    {"stdout": "{\"status\": \"busy\"}"},
                                    {"stdout": "{\"status\": \"ready\"}"}]})");
    const QString id = gate.driver()->requestID();
    gate.fake.offerUpdate(kItem, UpdateState{UpdateStage::Downloaded, true});
    gate.fake.userChooses(UpdateChoice::Install);
    ASSERT_TRUE(gate.waitForAnswers(1));
    EXPECT_EQ(gate.fake.answers().front(), UpdateChoice::Skip);
    EXPECT_EQ(gate.alerts.messages(), QStringList{kWillUpdateLater + QStringLiteral(" | ") + kRestoreFailedText});
    EXPECT_TRUE(gate.controller->cancellationFailed());
    EXPECT_EQ(gate.bundle.logLines,
              QStringList{QStringLiteral("VANTLE update cancellation could not restore its services")});
    // The id is kept after a failed restore, so that a retry still refers to the same preparation.
    EXPECT_EQ(gate.driver()->requestID(), id);

    // The quit guard asks; "Keep VANTLE Open" holds the quit, "Quit Anyway" lets it go.
    gate.alerts.alerts.clear();
    gate.alerts.answer = 0;
    EXPECT_FALSE(UpdateController::shouldTerminate(gate.controller.get(), gate.alerts));
    ASSERT_EQ(gate.alerts.alerts.size(), 1);
    EXPECT_EQ(gate.alerts.alerts[0].message, QStringLiteral("VANTLE could not restore its services"));
    EXPECT_EQ(gate.alerts.alerts[0].informativeText,
              QStringLiteral("Check for Updates will retry recovery. Quitting now leaves VANTLE work "
                             "paused until recovery succeeds."));
    EXPECT_EQ(gate.alerts.alerts[0].buttons,
              (QStringList{QStringLiteral("Keep VANTLE Open"), QStringLiteral("Quit Anyway")}));
    gate.alerts.answer = 1;
    // Quitting is allowed by the user's choice alone; the failed state itself stays, as the checks
    // below show.
    EXPECT_TRUE(UpdateController::shouldTerminate(gate.controller.get(), gate.alerts));

    // "Check for Updates…" retries the restore first (same id); it fails again:
    // the alert shows and no check starts.
    gate.alerts.alerts.clear();
    gate.alerts.answer = 0;
    gate.controller->checkForUpdates();
    // The retry runs the script, so its result comes after checkForUpdates() has returned. The
    // alert is the sign that it has failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gate.alerts.alerts.isEmpty(); }, 15000));
    EXPECT_EQ(gate.alerts.messages(),
              QStringList{QStringLiteral("VANTLE could not restore its services | Keep VANTLE open and try "
                                         "Check for Updates again.")});
    EXPECT_EQ(gate.fake.checkCalls(), 0);
    EXPECT_TRUE(gate.controller->cancellationFailed());

    // The next one restores and then checks.
    gate.alerts.alerts.clear();
    gate.controller->checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.fake.checkCalls() == 1; }, 15000));
    EXPECT_TRUE(gate.alerts.alerts.isEmpty());
    EXPECT_FALSE(gate.controller->cancellationFailed());
    // One preparation and three restores, all with the first id: the failed attempts did not renew
    // it.
    EXPECT_EQ(gate.bundle.runs(),
              (QStringList{QStringLiteral("prepare ") + id, QStringLiteral("cancel ") + id,
                           QStringLiteral("cancel ") + id, QStringLiteral("cancel ") + id}));
    EXPECT_NE(gate.driver()->requestID(), id);
    EXPECT_TRUE(UpdateController::shouldTerminate(gate.controller.get(), gate.alerts));
}

TEST(UpdateGate, CheckForUpdatesRespectsTheUpdater)
{
    Gate gate;
    gate.fake.setCanCheckForUpdates(false);
    gate.controller->checkForUpdates();
    EXPECT_EQ(gate.fake.checkCalls(), 0); // returns at once
    // Gives a check that was merely put off time to show up before it is ruled out.
    QTest::qWait(50);
    EXPECT_EQ(gate.fake.checkCalls(), 0);
    gate.fake.setCanCheckForUpdates(true);
    gate.controller->checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.fake.checkCalls() == 1; }, 5000));
    // With no failed restore outstanding, a check goes straight to the updater without running the
    // script.
    EXPECT_TRUE(gate.bundle.calls().isEmpty());
}

// After a failed restore, an Install first runs "cancel" again. Only when that succeeds does a new
// preparation follow, with a new id.
TEST(UpdateGate, InstallAfterAFailedRestoreRetriesItFirst)
{
    Gate gate;
    // The single "cancel" entry serves both the first restore and its retry, so both of them fail.
    gate.bundle.plan(R"({"prepare": [{"stdout": "", "exit": 3}, {"stdout": "{\"status\": \"ready\"}"}],
                         "cancel": [{"stdout": "{\"status\": \"error\"}"}]})");
    gate.fake.offerReadyToInstall();
    gate.fake.userChooses(UpdateChoice::Install);
    ASSERT_TRUE(gate.waitForAnswers(1));
    ASSERT_TRUE(gate.controller->cancellationFailed());

    // The retry fails again: the install is refused with the recovery alert.
    gate.alerts.alerts.clear();
    gate.fake.offerReadyToInstall();
    gate.fake.userChooses(UpdateChoice::Install);
    ASSERT_TRUE(gate.waitForAnswers(2));
    EXPECT_EQ(gate.fake.answers()[1], UpdateChoice::Skip);
    EXPECT_EQ(gate.alerts.messages(),
              QStringList{QStringLiteral("VANTLE needs to recover before updating | Keep VANTLE open and "
                                         "check for updates again to retry restoring its services.")});
    // Still one "prepare": the refused install did not reach a second preparation.
    EXPECT_EQ(gate.bundle.calls().size(), 3); // prepare, cancel, cancel

    // The retry succeeds: preparation runs with the renewed id and the update installs.
    gate.bundle.plan(R"({"prepare": [{"stdout": "", "exit": 3}, {"stdout": "{\"status\": \"ready\"}"}],
                         "cancel": [{"stdout": "{\"status\": \"ready\"}"}]})");
    // Cleared so that the check below sees only alerts from the attempt that succeeds.
    gate.alerts.alerts.clear();
    gate.fake.offerReadyToInstall();
    gate.fake.userChooses(UpdateChoice::Install);
    ASSERT_TRUE(gate.waitForAnswers(3));
    EXPECT_EQ(gate.fake.answers()[2], UpdateChoice::Install);
    EXPECT_TRUE(gate.alerts.alerts.isEmpty());
    const QStringList runs = gate.bundle.runs();
    ASSERT_EQ(runs.size(), 5);
    // The fifth run is the second preparation, after prepare, cancel, cancel, cancel. Its id must
    // be the driver's current one.
    EXPECT_EQ(runs[4], QStringLiteral("prepare ") + gate.driver()->requestID());
    // section(' ', 1) drops the command and leaves the id, so "prepare abc" gives "abc". The two
    // ids differ because the restore in between succeeded.
    EXPECT_NE(runs[4].section(' ', 1), runs[0].section(' ', 1));
}

// Once services are paused for an install that will not happen, they must be resumed. Both ways
// out are tried: the updater aborting, and the user declining at the last prompt.
TEST(UpdateGate, AbortOrANonInstallChoiceWhilePreparedRestores)
{
    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "abort" : "dismissed at ready-to-install");
        Gate gate;
        // The delay on "cancel" leaves the restore running long enough for the checks made while
        // it is in progress.
        gate.bundle.plan(R"({"prepare": [{"stdout": "{\"status\": \"ready\"}"}],
                             "cancel": [{"delay": 0.3, "stdout": "{\"status\": \"ready\"}"}]})");
        const QString id = gate.driver()->requestID();
        gate.fake.offerUpdate(kItem, UpdateState{UpdateStage::Downloaded, true});
        gate.fake.userChooses(UpdateChoice::Install);
        ASSERT_TRUE(gate.waitForAnswers(1));
        ASSERT_TRUE(gate.driver()->installPrepared());

        if (abort) {
            gate.fake.abort(QStringLiteral("The download was interrupted."));
        } else {
            gate.fake.offerReadyToInstall();
            gate.fake.userChooses(UpdateChoice::Dismiss);
        }
        // Checked without turning the event loop: the prepared state must end, and the restore
        // begin, within the abort or choice call itself.
        EXPECT_FALSE(gate.driver()->installPrepared());
        ASSERT_TRUE(gate.controller->cancellationInProgress());
        // While the restore runs, quitting is refused with the restoring alert.
        EXPECT_FALSE(UpdateController::shouldTerminate(gate.controller.get(), gate.alerts));
        ASSERT_EQ(gate.alerts.alerts.size(), 1);
        EXPECT_EQ(gate.alerts.alerts[0].message, QStringLiteral("VANTLE is restoring its services"));
        EXPECT_EQ(gate.alerts.alerts[0].informativeText, QStringLiteral("Please try quitting again in a moment."));
        // There is a single button, so unlike after a failed restore the user gets no way to quit
        // regardless.
        EXPECT_EQ(gate.alerts.alerts[0].buttons, QStringList{QStringLiteral("OK")});

        ASSERT_TRUE(gate.waitIdle());
        EXPECT_EQ(gate.bundle.runs(), (QStringList{QStringLiteral("prepare ") + id, QStringLiteral("cancel ") + id}));
        EXPECT_FALSE(gate.controller->cancellationFailed());
        EXPECT_NE(gate.driver()->requestID(), id);
    }

    // An abort with nothing prepared restores nothing.
    Gate gate;
    gate.fake.abort(QStringLiteral("no network"));
    EXPECT_FALSE(gate.controller->cancellationInProgress());
    // Leaves time for an unwanted script run to start and record itself before the empty list is
    // checked.
    QTest::qWait(100);
    EXPECT_TRUE(gate.bundle.calls().isEmpty());
}

// The factory can return null, and the app must still be able to quit then, without asking
// anything.
TEST(UpdateGate, QuitIsNeverGuardedWithoutAController)
{
    AlertRecorder alerts;
    EXPECT_TRUE(UpdateController::shouldTerminate(nullptr, alerts));
    EXPECT_TRUE(alerts.alerts.isEmpty());
}
