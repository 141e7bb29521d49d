// The application delegate over scripted platform parts: launch (menu, status
// lines, tooltip, readiness file), clicks, hot key, URLs, reopen, quit and
// shut-down, with recording stand-ins for the services of the approvals and
// Activity subsystems.
#include "VantleFalve/shell/AppDelegate.h"

#include "VantleFalve/picker/PanelController.h"
#include "VantleFalve/picker/PickerBackend.h"
#include "VantleFalve/shell/ReadinessFile.h"
#include "VantleFalve/update/UpdateController.h"
#include "platform/Clock.h"
#include "platform/ImageFiles.h"
#include "platform/testing/FakeSoftwareUpdater.h"
#include "platform/testing/ScriptedGlobalHotKeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;

namespace {

// Drives a real AppDelegate whose surroundings all come from the factories in AppDelegateParts.
// Harness fills in those factories and keeps raw pointers to some of the objects they make, which
// can be used only after the delegate has asked for them, so the tests launch first. The recording
// services write to one shared Log, which lets a test compare the order of calls across services.
// Input then goes in through the scripted status item, the scripted keys, menu actions or URLs,
// and the effects are read from the log, the menu, the tooltip and the readiness file.
class SilentBackend final : public PickerBackend {
public:
    void fetchTargets(std::function<void(TargetsResult)>) override {}
    void postFalve(const QString&, const QString&, std::function<void(FalveOutcome)>) override {}
};

struct Log {
    QStringList calls;
};

// Has two modes. Until a callback is set, both show methods write to the log, as a panel that
// opens itself; once it is set they hand the request on and log nothing. A "decision:" entry
// therefore proves that the inline route was not taken.
class RecordingDecisions final : public DecisionPanelService {
public:
    explicit RecordingDecisions(Log& log) : m_log(log) {}
    void show(const QString& taskId) override
    {
        if (inline_)
            return inline_(taskId);
        m_log.calls << QStringLiteral("decision:") + taskId;
    }
    void showFirstPending() override
    {
        // std::nullopt tells the callback that no particular task was asked for.
        if (inline_)
            return inline_(std::nullopt);
        m_log.calls << QStringLiteral("decision:first");
    }
    void setOnInlineDecision(std::function<void(std::optional<QString>)> cb) override { inline_ = std::move(cb); }
    // Public so that a test can check whether it was wired, call it late, or clear it to return to
    // the logging mode.
    std::function<void(std::optional<QString>)> inline_;

private:
    Log& m_log;
};

// Keeps the two callbacks it is given in public members, so that a test can fire them as the
// window would.
class RecordingActivity final : public ActivityService {
public:
    explicit RecordingActivity(Log& log) : m_log(log) {}
    void toggle() override { m_log.calls << QStringLiteral("activity:toggle"); }
    // The bool is written as a number: "activity:window:0" is a window that is not pinned.
    void showWindow(bool pinned) override { m_log.calls << QStringLiteral("activity:window:%1").arg(pinned); }
    void showDecisions(std::optional<QString> id) override
    {
        // A dash marks a missing id, so it cannot be mistaken for an empty one.
        m_log.calls << QStringLiteral("activity:decisions:") + id.value_or(QStringLiteral("-"));
    }
    void setOnFalve(std::function<void()> cb) override { onFalve = std::move(cb); }
    void setOnConnections(std::function<void()> cb) override { onConnections = std::move(cb); }
    void start(StatusItem&) override { m_log.calls << QStringLiteral("activity:start"); }
    void stop() override { m_log.calls << QStringLiteral("activity:stop"); }
    std::function<void()> onFalve, onConnections;

private:
    Log& m_log;
};

class RecordingConnections final : public ConnectionsService {
public:
    explicit RecordingConnections(Log& log) : m_log(log) {}
    void show() override { m_log.calls << QStringLiteral("connections"); }

private:
    Log& m_log;
};

// The order of the members matters. The delegate comes last and is destroyed first, while the
// clock, the log and the decisions that it or its services refer to still exist. The lambdas in
// the constructor capture this, so a Harness must stay where it was built.
struct Harness {
    QTemporaryDir tmp;
    ManualClock clock;
    Log log;
    // This pointer and the two below do not own anything: the factories hand the objects over as
    // unique_ptr. They are null until the factory has run, and activity stays null in a harness
    // without services.
    ScriptedStatusItem* item = nullptr;
    ScriptedGlobalHotKeys* keys = nullptr;
    RecordingActivity* activity = nullptr;
    RecordingDecisions decisions{log};
    int quits = 0;
    std::unique_ptr<AppDelegate> delegate;

    // The run directory is not made here, so writing the readiness file has to create it as well.
    QString readinessPath() const { return tmp.path() + QStringLiteral("/run/hotkey-status.json"); }

    // setupKeys runs on the new key object before the delegate receives it, so refusals are in
    // place when keys are registered. adjust sees the parts after all defaults are filled in and
    // can replace or wrap them.
    explicit Harness(bool withServices, std::function<void(ScriptedGlobalHotKeys&)> setupKeys = {},
                     std::function<void(AppDelegateParts&)> adjust = {})
    {
        // Set before the delegate exists, so that anything looked up through this variable lands
        // in tmp and not in the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + QStringLiteral("/config")));
        AppDelegateParts parts;
        parts.makeStatusItem = [this] {
            auto i = std::make_unique<ScriptedStatusItem>();
            item = i.get();
            return i;
        };
        parts.makeGlobalHotKeys = [this, setupKeys] {
            auto k = std::make_unique<ScriptedGlobalHotKeys>();
            keys = k.get();
            // Calling an empty std::function throws, hence the check.
            if (setupKeys)
                setupKeys(*k);
            return k;
        };
        parts.makePickerBackend = [] { return std::make_unique<SilentBackend>(); };
        parts.clock = &clock;
        parts.readinessLocation = [this] { return readinessPath(); };
        parts.bundlePath = tmp.path() + QStringLiteral("/dev/build");
        // Quitting is only counted, so the test program goes on and can tell one request from two.
        parts.quit = [this] { ++quits; };
        // Without services these three factories stay empty, which is a setup the delegate has to
        // work with.
        if (withServices) {
            parts.makeActivity = [this] {
                auto a = std::make_unique<RecordingActivity>(log);
                activity = a.get();
                return a;
            };
            parts.makeConnections = [this] { return std::make_unique<RecordingConnections>(log); };
            // Hands out the address of a member of the harness, so the delegate must not delete
            // it.
            parts.decisionPanel = [this] { return &decisions; };
        }
        if (adjust)
            adjust(parts);
        delegate = std::make_unique<AppDelegate>(std::move(parts));
    }
};

// Separators become "---", so comparing the list also checks where they stand.
QStringList titles(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

// Gives the first exact match, or nullptr. Trigger the result only for a title the menu is known
// to have; the last test uses nullptr to show that an item is absent.
QAction* action(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

} // namespace

TEST(AppDelegate, LaunchBuildsMenuTooltipAndReadinessFile)
{
    Harness h(false);
    // Read before launch: the revision is already known once the delegate is built.
    EXPECT_EQ(h.delegate->startupRevision(), QStringLiteral("source"));
    h.delegate->applicationDidFinishLaunching();

    QMenu* menu = h.delegate->contextMenu();
    ASSERT_NE(menu, nullptr);
    // Decisions and Connections are listed even though this harness has no services behind them.
    // There is no update item because no update controller was supplied.
    EXPECT_EQ(titles(menu), (QStringList{"Open project picker", "Super+Alt+J ready", "Ctrl+Alt+J ready",
                                         "Decisions", QString::fromUtf8("Connections\u2026"), "---", "Quit"}));
    // The two key lines only inform, so they cannot be chosen.
    EXPECT_FALSE(menu->actions().at(1)->isEnabled());
    EXPECT_FALSE(menu->actions().at(2)->isEnabled());
    EXPECT_EQ(action(menu, "Quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(h.item->toolTip(), QStringLiteral("VANTLE Falve. Super+Alt+J ready; Ctrl+Alt+J ready"));
    EXPECT_TRUE(h.item->isVisible());
    EXPECT_FALSE(h.item->image().isNull()); // the mark inside the program
    EXPECT_EQ(h.delegate->updateController(), nullptr);

    QFile file(h.readinessPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(json.value("pid").toInteger(), QCoreApplication::applicationPid());
    EXPECT_EQ(json.value("revision").toString(), QStringLiteral("source"));
    EXPECT_EQ(json.value("bundle_path").toString(), h.tmp.path() + QStringLiteral("/dev/build"));
    EXPECT_EQ(json.value("updated_at").toString(), QStringLiteral("2026-01-01T12:00:00Z"));
    // Moving the manual clock is enough to get the file rewritten, without real waiting:
    // updated_at goes from 12:00:00 to 12:00:15.
    h.clock.advance(std::chrono::seconds(15));
    file.close();
    // Opened afresh by its path, since the first handle has been read to the end and might belong
    // to a file since replaced.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value("updated_at").toString(),
              QStringLiteral("2026-01-01T12:00:15Z"));

    // Shut-down: file removed, keys released.
    h.delegate->applicationWillTerminate();
    EXPECT_FALSE(QFile::exists(h.readinessPath()));
    EXPECT_TRUE(h.keys->grabbedIds().isEmpty());
    EXPECT_FALSE(h.keys->isInstalled());
}

TEST(AppDelegate, RefusedKeysShowInLinesAndTooltip)
{
    {
        // Key id 1 is Super+Alt+J and id 2 is Ctrl+Alt+J. Refusing only the first shows that each
        // key is registered and reported by itself.
        Harness h(false, [](ScriptedGlobalHotKeys& k) { k.grabStatuses[1] = HotKeyStatus::Taken; });
        h.delegate->applicationDidFinishLaunching();
        // mid(1, 2) picks the two key lines that follow the picker item. The line carries the
        // error code and its reason, the icon's tooltip says just "unavailable", and the line's
        // own tooltip puts the reason in other words.
        EXPECT_EQ(titles(h.delegate->contextMenu()).mid(1, 2),
                  (QStringList{"Super+Alt+J unavailable (X error 10: another program holds this key)", "Ctrl+Alt+J ready"}));
        EXPECT_EQ(h.item->toolTip(), QStringLiteral("VANTLE Falve. Super+Alt+J unavailable; Ctrl+Alt+J ready"));
        EXPECT_EQ(h.delegate->contextMenu()->actions().at(1)->toolTip(),
                  QStringLiteral("taken by another application"));
        // The legacy key still toggles the picker.
        h.keys->press(2);
        // Lets work posted to the event loop finish before the visibility is read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(h.delegate->panelController()->isVisible());
        h.keys->press(2);
        QCoreApplication::processEvents();
        EXPECT_FALSE(h.delegate->panelController()->isVisible());
    }
    // Here the key facility as a whole cannot be installed, so both keys show the same status,
    // unlike the single refusal above.
    Harness h(false, [](ScriptedGlobalHotKeys& k) { k.installStatus = HotKeyStatus::WaylandSession; });
    h.delegate->applicationDidFinishLaunching();
    EXPECT_EQ(titles(h.delegate->contextMenu()).mid(1, 2),
              (QStringList{"Super+Alt+J unavailable (status -9872: global keys are not available in a Wayland session)",
                           "Ctrl+Alt+J unavailable (status -9872: global keys are not available in a Wayland session)"}));
    EXPECT_EQ(h.item->toolTip(), QStringLiteral("VANTLE Falve. Super+Alt+J unavailable; Ctrl+Alt+J unavailable"));
    EXPECT_EQ(h.delegate->contextMenu()->actions().at(2)->toolTip(),
              QStringLiteral("global keys are not available in a Wayland session"));
    QFile file(h.readinessPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The failure does not stop the file from being written. Matching raw text works because
    // QJsonObject keeps its keys sorted: error, label, registered.
    EXPECT_TRUE(file.readAll().contains(R"({"error":-9872,"label":"Ctrl+Alt+J","registered":false})"));
}

TEST(AppDelegate, AKeyLostAfterAKeyboardMapChangeShowsEverywhereAndComesBack)
{
    Harness h(false);
    h.delegate->applicationDidFinishLaunching();
    // Reads the file anew on each call. A missing file gives an empty array, so the checks fail in
    // the ordinary way.
    const auto readiness = [&h] {
        QFile file(h.readinessPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(readiness().contains(R"("label":"Super+Alt+J","registered":true)"));

    // No events are processed between the signal and the checks, so the menu line, both tooltips
    // and the file have to be updated while the signal is being delivered.
    Q_EMIT h.keys->grabStatusChanged(1, HotKeyStatus::Taken);
    EXPECT_EQ(titles(h.delegate->contextMenu()).mid(1, 2),
              (QStringList{"Super+Alt+J unavailable (X error 10: another program holds this key)", "Ctrl+Alt+J ready"}));
    EXPECT_EQ(h.delegate->contextMenu()->actions().at(1)->toolTip(), QStringLiteral("taken by another application"));
    EXPECT_EQ(h.item->toolTip(), QStringLiteral("VANTLE Falve. Super+Alt+J unavailable; Ctrl+Alt+J ready"));
    EXPECT_TRUE(readiness().contains(R"({"error":10,"label":"Super+Alt+J","registered":false})")) << readiness().constData();

    // The way back must undo each of those changes, including the explanation on the line.
    Q_EMIT h.keys->grabStatusChanged(1, HotKeyStatus::Ok);
    EXPECT_EQ(titles(h.delegate->contextMenu()).mid(1, 2), (QStringList{"Super+Alt+J ready", "Ctrl+Alt+J ready"}));
    // No explanation of a failure is left on the line (a plain action's tooltip is its text).
    EXPECT_EQ(h.delegate->contextMenu()->actions().at(1)->toolTip(), QStringLiteral("Super+Alt+J ready"));
    EXPECT_EQ(h.item->toolTip(), QStringLiteral("VANTLE Falve. Super+Alt+J ready; Ctrl+Alt+J ready"));
    EXPECT_TRUE(readiness().contains(R"("label":"Super+Alt+J","registered":true)"));

    // A key this program never held is not its concern.
    Q_EMIT h.keys->grabStatusChanged(7, HotKeyStatus::Taken);
    EXPECT_EQ(h.item->toolTip(), QStringLiteral("VANTLE Falve. Super+Alt+J ready; Ctrl+Alt+J ready"));
}

TEST(AppDelegate, ClicksWithAndWithoutActivityWindow)
{
    {
        // With no Activity window to toggle, the left button opens the menu just as the right one
        // does, so two clicks give two pop-ups.
        Harness h(false);
        h.delegate->applicationDidFinishLaunching();
        h.item->click(StatusItem::Click::Left);
        h.item->click(StatusItem::Click::Right);
        EXPECT_EQ(h.item->popUps, 2);
        EXPECT_EQ(h.item->lastMenu, h.delegate->contextMenu());
        // Only the left and right buttons act.
        h.item->click(StatusItem::Click::Middle);
        EXPECT_EQ(h.item->popUps, 2);
    }
    // With the Activity window the left button toggles it and the menu is left to the right
    // button.
    Harness h(true);
    h.delegate->applicationDidFinishLaunching();
    h.item->click(StatusItem::Click::Left);
    EXPECT_EQ(h.item->popUps, 0);
    h.item->click(StatusItem::Click::Right);
    EXPECT_EQ(h.item->popUps, 1);
    h.item->click(StatusItem::Click::Middle);
    EXPECT_EQ(h.item->popUps, 1);
    // One start from the launch and one toggle from the left click: the right and middle clicks
    // reached no service.
    EXPECT_EQ(h.log.calls, (QStringList{"activity:start", "activity:toggle"}));
}

TEST(AppDelegate, CtrlQInTheOpenMenuQuitsThroughTheGuard)
{
    Harness h(false);
    h.delegate->applicationDidFinishLaunching();
    QMenu* menu = h.delegate->contextMenu();
    menu->popup(QPoint(10, 10));
    // The keys below mean something only in an open menu, so the test stops here if it never
    // appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    QTest::keyClick(menu, Qt::Key_J, Qt::ControlModifier); // not ours
    QCoreApplication::processEvents();
    EXPECT_EQ(h.quits, 0);
    EXPECT_TRUE(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Q, Qt::ControlModifier);
    // Waits because the quit need not happen within the key press itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.quits == 1; }, 2000));
    EXPECT_FALSE(menu->isVisible());
}

TEST(AppDelegate, MenuCommandsAndCallbacksReachTheirTargets)
{
    Harness h(true);
    h.delegate->applicationDidFinishLaunching();
    QMenu* menu = h.delegate->contextMenu();
    // Drops the entry made at launch, so that the list below holds only what the commands caused.
    h.log.calls.clear();

    action(menu, "Open project picker")->trigger();
    EXPECT_TRUE(h.delegate->panelController()->isVisible());
    // Hidden again so that onFalve below has to bring it back; otherwise the second check would
    // pass by itself.
    h.delegate->panelController()->hide();
    action(menu, QString::fromUtf8("Connections\u2026"))->trigger();
    action(menu, "Decisions")->trigger(); // handed to the Activity window's inline list
    h.activity->onConnections();
    h.activity->onFalve();
    EXPECT_TRUE(h.delegate->panelController()->isVisible());
    // "connections" stands twice, once from the menu item and once from the Activity window's
    // callback. The dash means that no particular decision was asked for.
    EXPECT_EQ(h.log.calls, (QStringList{"connections", "activity:decisions:-", "connections"}));

    h.delegate->reopen();
    // With an Activity window, reopening shows that window, not pinned, instead of the picker.
    EXPECT_EQ(h.log.calls.last(), QStringLiteral("activity:window:0"));

    h.delegate->requestQuit(); // no update gate: quits at once
    EXPECT_EQ(h.quits, 1);

    h.delegate->applicationWillTerminate();
    EXPECT_EQ(h.log.calls.last(), QStringLiteral("activity:stop"));
    // Callbacks hold the delegate weakly.
    auto onFalve = h.activity->onFalve;
    auto inlineDecision = h.decisions.inline_;
    // Both callbacks were copied first because the delegate may take its Activity service with it,
    // which would leave h.activity dangling.
    h.delegate.reset();
    // Nothing is compared after these calls: the test passes if they return without touching the
    // destroyed delegate.
    onFalve();
    inlineDecision(QStringLiteral("t9"));
}

TEST(AppDelegate, UrlsAreRoutedInOrderAndKeptUntilLaunch)
{
    Harness h(true);
    // Arrives before there are services to take it, so it has to be stored and not lost.
    h.delegate->openUrls({"vantle-decision://connect/claude"});
    EXPECT_TRUE(h.log.calls.isEmpty());
    h.delegate->applicationDidFinishLaunching();
    // The stored URL is handled only after the Activity service has started.
    EXPECT_EQ(h.log.calls, (QStringList{"activity:start", "connections"}));

    // Before the inline list is wired the panel opens itself.
    h.log.calls.clear();
    h.decisions.inline_ = nullptr;
    // Six URLs lead to three calls. The scheme may be in capitals (t1), yet t2 never comes out of
    // "Review". With a path after review and two task values, the first value counts (a). The web
    // address and the connect URL with a fragment leave no entry.
    h.delegate->openUrls({"VANTLE-DECISION://review?task=t1", "vantle-decision://Review?task=t2",
                          "vantle-decision://review?task=", "https://example.com",
                          "vantle-decision://connect/claude#top", "vantle-decision://review/x?task=a&task=b"});
    EXPECT_EQ(h.log.calls, (QStringList{"decision:t1", "decision:first", "decision:a"}));
}

TEST(AppDelegate, NotifierStartsFirstAndDecisionsOpenThePanelUntilAnActivityWindowExists)
{
    struct StartedNotifier final : public ApprovalNotifierService {
        Log& log;
        explicit StartedNotifier(Log& l) : log(l) {}
        void start() override { log.calls << QStringLiteral("notifier:start"); }
    };
    // Still null while the harness is being built. The factories capture the variable by reference
    // and read it when they run, so it has to be set before launch.
    Log* log = nullptr;
    Harness h(false, {}, [&log](AppDelegateParts& parts) {
        // The harness's own factory is copied before it is replaced, and the new one keeps that
        // copy by value, because this local is gone by the time of the launch. Calling it also
        // keeps h.item filled in.
        auto makeItem = parts.makeStatusItem;
        parts.makeApprovalNotifier = [&log] { return std::make_unique<StartedNotifier>(*log); };
        parts.makeStatusItem = [&log, makeItem] {
            log->calls << QStringLiteral("status item");
            return makeItem();
        };
    });
    log = &h.log;
    h.delegate->applicationDidFinishLaunching();
    ASSERT_GE(h.log.calls.size(), 2);
    // Only the first two entries are compared, so later launch steps may log more. The notifier
    // must come before the status item.
    EXPECT_EQ(h.log.calls.mid(0, 2), (QStringList{"notifier:start", "status item"}));

    // Naming p inside its own initializer works here because the lambda only stores a reference,
    // and the decisions member is built before the constructor's body runs.
    Harness p(false, {}, [&p](AppDelegateParts& parts) { parts.decisionPanel = [&p] { return &p.decisions; }; });
    p.delegate->applicationDidFinishLaunching();
    // A panel alone is not enough for the inline route: with no Activity window to show the list,
    // the callback stays unset.
    EXPECT_FALSE(p.decisions.inline_);
    action(p.delegate->contextMenu(), "Decisions")->trigger();
    p.delegate->openUrls({"vantle-decision://review?task=t4"});
    // The menu item and the URL both reach the panel itself, the first without a task id and the
    // second with one.
    EXPECT_EQ(p.log.calls, (QStringList{"decision:first", "decision:t4"}));
}

TEST(AppDelegate, WithoutServicesReopenShowsThePickerAndUrlsDoNothing)
{
    Harness h(false);
    h.delegate->applicationDidFinishLaunching();
    // With neither a panel nor a connections service, these requests must end quietly and must not
    // bring up the picker as a substitute.
    h.delegate->openUrls({"vantle-decision://review?task=t1", "vantle-decision://connect/claude"});
    action(h.delegate->contextMenu(), "Decisions")->trigger();
    EXPECT_FALSE(h.delegate->panelController()->isVisible());
    h.delegate->reopen();
    EXPECT_TRUE(h.delegate->panelController()->isVisible());
}

TEST(AppDelegate, MarkImageLoadsAtStatusSize)
{
    // The program's own mark is inside it: found with no file beside the
    // program (this test lies where none is).
    const QIcon own = AppDelegate::loadMark();
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(own.availableSizes().value(0), QSize(18, 18));
    // Rules out that the icon above was read from a file next to the program.
    EXPECT_FALSE(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/VantleMark.png"));

    QTemporaryDir tmp;
    QImage mark(64, 64, QImage::Format_ARGB32);
    mark.fill(Qt::black);
    ASSERT_TRUE(mark.save(tmp.path() + "/mark.png"));
    const QIcon icon = AppDelegate::loadMark(readImageFile(tmp.path() + "/mark.png"));
    ASSERT_FALSE(icon.isNull());
    // The 64 by 64 picture is brought down to 18 by 18, the same size as the built-in mark.
    EXPECT_EQ(icon.availableSizes().value(0), QSize(18, 18));
    QFile broken(tmp.path() + "/broken.png");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a png");
    broken.close();
    // A picture that was given but cannot be read yields a null icon. It does not fall back to the
    // built-in mark, which is used when no argument is passed. A missing file behaves the same.
    EXPECT_TRUE(AppDelegate::loadMark(readImageFile(tmp.path() + "/broken.png")).isNull());
    EXPECT_TRUE(AppDelegate::loadMark(readImageFile(tmp.path() + "/missing.png")).isNull());
}

TEST(AppDelegate, CheckForUpdatesOnlyWithAnUpdateGate)
{
    // Declared before the harness so that it outlives the delegate, whose update controller works
    // with this framework.
    FakeSoftwareUpdater updater;
    Harness h(false, {}, [&](AppDelegateParts& parts) {
        parts.makeUpdateController = [&] {
            UpdateGateEnvironment env;
            env.revision = [] { return std::optional<QString>(QStringLiteral("abc")); };
            return UpdateController::make(QStringLiteral("/opt/Vantle.app"),
                                          QStringLiteral("/opt/Vantle.app/Contents/Helpers/VANTLE Falve.app"),
                                          env, updater.framework());
        };
    });
    h.delegate->applicationDidFinishLaunching();
    ASSERT_NE(h.delegate->updateController(), nullptr);
    EXPECT_EQ(titles(h.delegate->contextMenu()),
              (QStringList{"Open project picker", "Super+Alt+J ready", "Ctrl+Alt+J ready", "Decisions",
                           QString::fromUtf8("Connections\u2026"), QString::fromUtf8("Check for Updates\u2026"),
                           "---", "Quit"}));
    // The one start comes from the launch, before the menu item is used.
    EXPECT_EQ(updater.startCalls(), 1);
    action(h.delegate->contextMenu(), QString::fromUtf8("Check for Updates\u2026"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return updater.checkCalls() == 1; }, 2000));
    // Nothing being restored: quitting is not held up.
    h.delegate->requestQuit();
    EXPECT_EQ(h.quits, 1);

    // When no updater can be made there is no item and no gate.
    FakeSoftwareUpdater broken;
    // Makes the creation of the updater fail, so that the delegate ends up without a controller
    // although a factory was supplied.
    broken.setMakeUpdaterError(QStringLiteral("no framework"));
    Harness without(false, {}, [&](AppDelegateParts& parts) {
        parts.makeUpdateController = [&] {
            UpdateGateEnvironment env;
            env.revision = [] { return std::optional<QString>(QStringLiteral("abc")); };
            return UpdateController::make(QStringLiteral("/opt/Vantle.app"), QString(), env, broken.framework());
        };
    });
    without.delegate->applicationDidFinishLaunching();
    EXPECT_EQ(without.delegate->updateController(), nullptr);
    // The item is left out altogether, not shown disabled.
    EXPECT_EQ(action(without.delegate->contextMenu(), QString::fromUtf8("Check for Updates\u2026")), nullptr);
}
