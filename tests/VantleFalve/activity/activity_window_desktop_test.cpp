// The Activity window among real windows (Xvfb and openbox): once it has
// been shown and closed and another application holds the keyboard, the app
// counts as inactive again and polls at the slow pace; and a Connections
// window asked for while the Activity window floats comes up in front of it.
#include "VantleFalve/activity/ActivityController.h"
#include "VantleFalve/activity/ConnectionsController.h"
#include "platform/Clock.h"
#include "platform/StatusItem.h"
#include "activity_fixtures.h"
#include "support/XWindowProbe.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace vantle;
using namespace std::chrono_literals;
using vantle::test::ForeignWindow;
using vantle::test::XWindowProbe;

namespace {

// Runs the tool with the given arguments and waits up to 10 s. A tool that fails to start, runs
// over the limit, crashes or exits with a code other than 0 gives false, so a test can assert on
// each step instead of waiting for a window change that never comes.
bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Answers every call at once and counts the reports asked for.
class ImmediateBackend final : public ActivityBackend {
public:
    // The clock is kept by reference, so it has to outlive the backend; both tests declare it
    // first.
    explicit ImmediateBackend(Clock& clock) : m_clock(clock) {}
    int reports = 0;
    void fetchProjects(Completion<QList<FalveProject>> done) override
    {
        done(QList<FalveProject>{FalveProject{"p1", "Project one", "/p1", {}, {}}});
    }
    void fetchActivity(Completion<ActivityResponse> done) override
    {
        // Counted before the completion runs. Since the answer comes inside the call, the count
        // can be compared right after start() or clock.advance(), without running the event loop.
        ++reports;
        done(activityfixtures::report(m_clock.now(), 0, {}));
    }
    // The completion is dropped, so a preview asked for here would stay open.
    void fetchOutput(const QString&, Completion<ActivityOutputPreview>) override {}

private:
    Clock& m_clock;
};

} // namespace

TEST(ActivityWindowDesktop, AfterTheWindowClosesAndAnotherAppTakesTheKeyboardPollsSlowDown)
{
    XWindowProbe x;
    ASSERT_TRUE(x.wmRuns()) << "needs a window manager (VANTLE_DESKTOP_WM=openbox)";
    // This clock moves only through advance(), while the waits below run on real time. However
    // long the window manager takes, that adds no timed poll.
    ManualClock clock;
    ImmediateBackend backend(clock);
    ActivityController::Options options;
    options.backend = &backend;
    options.clock = &clock;
    InlineDecisionsModel::Operations ops;
    ops.fetch = [](InlineDecisionsModel::Completion<QList<ApprovalCard>> done) { done(QList<ApprovalCard>{}); };
    ops.approve = [](const QString&, qint64, const QString&, InlineDecisionsModel::Completion<void> done) { done({}); };
    ops.reject = [](const QString&, const QString&, qint64, const QString&, InlineDecisionsModel::Completion<void> done) {
        done({});
    };
    ops.dismiss = [](const QList<DecisionNavigation::ApprovalRequest>&, InlineDecisionsModel::Completion<void> done) {
        done({});
    };
    options.decisionOperations = ops;
    ActivityController controller(options);
    ScriptedStatusItem statusItem;
    controller.start(statusItem);
    ASSERT_EQ(backend.reports, 1);

    // The user opens the window, which takes the keyboard.
    controller.showWindow(false);
    QWidget* window = controller.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(xcb_window_t(window->winId())); }, 5000));
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(window->winId())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 5000));
    // Taken only now, since showing and activating the window may ask for reports of their own.
    const int shown = backend.reports;
    clock.advance(5s);
    EXPECT_EQ(backend.reports, shown + 1) << "5 s while the window is on screen";

    // Alt+F4 closes it and another application takes the keyboard.
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+F4"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.windowVisible(); }, 5000));
    ForeignWindow other(x);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(other.id()); }, 5000));
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(other.id())}));
    // The X server naming the other window active does not mean that Qt has heard of it yet, hence
    // the extra wait that follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.activeWindow() == other.id(); }, 5000));
    QTest::qWait(300); // the focus-out reaches us

    const int closed = backend.reports;
    clock.advance(5s);
    clock.advance(5s);
    // With polls still 5 s apart, the two steps would have added two reports. The third step makes
    // 15 s in all, and exactly one report is due.
    EXPECT_EQ(backend.reports, closed) << "no 5 s polls once nothing of ours is shown or active";
    clock.advance(5s);
    EXPECT_EQ(backend.reports, closed + 1) << "15 s later the slow poll runs";
    controller.stop();
}

TEST(ActivityWindowDesktop, ConnectionsAskedForFromAPinnedActivityWindowComesUpInFront)
{
    XWindowProbe x;
    ASSERT_TRUE(x.wmRuns()) << "needs a window manager (VANTLE_DESKTOP_WM=openbox)";
    ManualClock clock;
    ImmediateBackend backend(clock);
    ActivityController::Options options;
    options.backend = &backend;
    options.clock = &clock;
    InlineDecisionsModel::Operations ops;
    // Only fetch is set here. Approve, reject and dismiss stay unset, so this test must not decide
    // a card.
    ops.fetch = [](InlineDecisionsModel::Completion<QList<ApprovalCard>> done) { done(QList<ApprovalCard>{}); };
    options.decisionOperations = ops;
    ActivityController activity(options);
    ScriptedStatusItem statusItem;
    activity.start(statusItem);
    activity.showWindow(true); // pinned: it floats
    const auto activityId = xcb_window_t(activity.window()->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(activityId); }, 5000));
    // Without this wait the stacking check at the end could run against a window that does not
    // float yet, and would prove nothing about coming up in front of one that does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.hasState(activityId, "_NET_WM_STATE_ABOVE"); }, 5000));

    // Never answers, so no result reaches the rows while the windows are compared.
    class Silent final : public ConnectionsBackend {
    public:
        void call(ConnectionProvider, ConnectionOperation, std::function<void(ConnectionCallResult)>) override {}
    } connectionsBackend;
    ConnectionsController::Options connectionOptions;
    connectionOptions.backend = &connectionsBackend;
    connectionOptions.clock = &clock;
    ConnectionsController connections(connectionOptions);
    connections.show(); // as a vantle-decision URL or the footer asks
    const auto connectionsId = xcb_window_t(connections.window()->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(connectionsId); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return x.activeWindow() == connectionsId; }, 5000)) << "it has the keyboard";
    // Above the Activity window in the window manager's stacking order
    // (bottom to top).
    const auto stackedAbove = [&] {
        // indexOf gives -1 for a window not in the list. With only Connections listed, 0 > -1
        // would hold, hence the contains check; a missing Connections window gives -1 and fails
        // the comparison by itself. With Activity at 0 and Connections at 1 the result is true.
        const QList<quint32> stacking = x.property(x.root(), "_NET_CLIENT_LIST_STACKING");
        return stacking.indexOf(connectionsId) > stacking.indexOf(activityId) && stacking.contains(activityId);
    };
    EXPECT_TRUE(QTest::qWaitFor(stackedAbove, 5000));
    activity.stop();
}
