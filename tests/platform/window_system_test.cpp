// Window manners under a real window manager (openbox) on the private Xvfb
// display: the states, workspace and icon read back from the X server after
// the window manager took the window on, kept over hiding and showing again,
// and activation of our window while another client's window has the focus.
#include "platform/WindowSystem.h"
#include "support/XWindowProbe.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

using namespace vantle;
using vantle::test::ForeignWindow;
using vantle::test::XWindowProbe;

namespace {

// How long the window manager may take to answer. Every wait ends as soon as
// it does; a busy machine (the whole suite in parallel) can hold openbox up
// for seconds.
constexpr int wmWaitMs = 10000;

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A round trip: every request sent before it has been carried out.
void sync(xcb_connection_t* conn)
{
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

// The server's time now, read on conn from a property change of a window of
// its own.
quint32 serverTimeOf(xcb_connection_t* conn)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t window = xcb_generate_id(conn);
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, "t");
    xcb_flush(conn);
    quint32 time = 0;
    while (xcb_generic_event_t* event = xcb_wait_for_event(conn)) {
        if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY)
            time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (time)
            break;
    }
    xcb_destroy_window(conn, window);
    xcb_flush(conn);
    return time;
}

class WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.wmRuns()) << "needs a window manager (VANTLE_DESKTOP_WM=openbox)";
        ASSERT_TRUE(WindowSystem::isAvailable());
    }

    static std::unique_ptr<QWidget> toolWindow()
    {
        auto w = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        w->resize(200, 80);
        return w;
    }

    static QIcon redMark()
    {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        return QIcon(pixmap);
    }

    bool waitManaged(QWidget& w)
    {
        const auto id = xcb_window_t(w.winId());
        return QTest::qWaitFor([&] { return x.managed(id); }, wmWaitMs);
    }

    XWindowProbe x;
};

} // namespace

TEST_F(WindowSystemTest, MannersSetBeforeShowingHoldAfterTheWindowManagerTookTheWindowAndAfterShowingAgain)
{
    auto w = toolWindow();
    ASSERT_TRUE(WindowSystem::apply(w.get(), {.skipTaskbar = true, .skipPager = true, .allWorkspaces = true,
                                              .keepAbove = true, .icon = redMark()}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first showing" : "shown again");
        w->show();
        ASSERT_TRUE(waitManaged(*w));
        const auto id = xcb_window_t(w->winId());
        for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
            EXPECT_TRUE(QTest::qWaitFor([&] { return x.hasState(id, state); }, wmWaitMs)) << state;
        // Every workspace: the desktop number for all; a window manager that
        // knows the sticky state (openbox does not) also shows it there.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return x.property(id, "_NET_WM_DESKTOP") == QList<quint32>{0xFFFFFFFFu}; }, wmWaitMs));
        if (x.wmSupports("_NET_WM_STATE_STICKY")) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return x.hasState(id, "_NET_WM_STATE_STICKY"); }, wmWaitMs));
        }

        // _NET_WM_ICON: width, height, then ARGB pixels of our mark.
        const QList<quint32> icon = x.property(id, "_NET_WM_ICON", 1 << 16);
        ASSERT_GE(icon.size(), 3);
        EXPECT_GT(icon[0], 0u);
        EXPECT_GT(icon[1], 0u);
        EXPECT_EQ(icon[2], 0xFFFF0000u);

        w->hide();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !x.managed(id); }, wmWaitMs));
        QTest::qWait(100);
    }
}

TEST_F(WindowSystemTest, MannersAppliedToAShownWindowAreAskedOfTheWindowManager)
{
    auto w = toolWindow();
    w->show();
    ASSERT_TRUE(waitManaged(*w));
    const auto id = xcb_window_t(w->winId());
    EXPECT_FALSE(x.hasState(id, "_NET_WM_STATE_SKIP_TASKBAR"));

    ASSERT_TRUE(WindowSystem::apply(w.get(), WindowManners{.skipTaskbar = true, .skipPager = false, .allWorkspaces = true, .keepAbove = false, .icon = {}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return x.hasState(id, "_NET_WM_STATE_SKIP_TASKBAR"); }, wmWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return x.property(id, "_NET_WM_DESKTOP") == QList<quint32>{0xFFFFFFFFu}; },
                                wmWaitMs));
    EXPECT_FALSE(x.hasState(id, "_NET_WM_STATE_SKIP_PAGER"));
    ASSERT_TRUE(WindowSystem::mannersOf(w.get()).has_value());
    EXPECT_FALSE(WindowSystem::mannersOf(w.get())->skipPager);
}

TEST_F(WindowSystemTest, ActivationTakesTheFocusFromAnotherApplicationsWindow)
{
    auto w = toolWindow();
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    WindowSystem::apply(w.get(), WindowManners{});
    w->show();
    ASSERT_TRUE(waitManaged(*w));

    ForeignWindow other(x);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(other.id()); }, wmWaitMs));
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(other.id())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.activeWindow() == other.id(); }, wmWaitMs));
    ASSERT_FALSE(w->isActiveWindow());

    EXPECT_GT(WindowSystem::serverTime(), 0u);
    EXPECT_TRUE(WindowSystem::activate(w.get(), ActivationSource::User));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->isActiveWindow(); }, wmWaitMs));
    const auto id = xcb_window_t(w->winId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return x.activeWindow() == id; }, wmWaitMs)) << "the window manager agrees";
}

TEST_F(WindowSystemTest, AWindowActivatedAsItIsShownGetsTheFocusOnceMapped)
{
    ForeignWindow other(x);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(other.id()); }, wmWaitMs));
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(other.id())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.activeWindow() == other.id(); }, wmWaitMs));
    // The user types there: a window coming up later may not take the focus
    // on its own.
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("shift")}));
    QTest::qWait(100);

    auto w = toolWindow();
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->show();
    EXPECT_TRUE(WindowSystem::activate(w.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->isActiveWindow(); }, wmWaitMs));
    const auto id = xcb_window_t(w->winId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return x.activeWindow() == id; }, wmWaitMs)) << "the window manager agrees";
}

// Hidden and shown again before the toolkit has settled the focus it lost on
// hiding (its grace period for a focus coming straight back): the window that
// the X server gives the keyboard is still the application's active window.
TEST_F(WindowSystemTest, AWindowShownAgainRightAfterHidingIsActiveOnceItHasTheFocus)
{
    ForeignWindow other(x);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(other.id()); }, wmWaitMs));
    auto w = toolWindow();
    WindowSystem::apply(w.get(), WindowManners{});
    w->show();
    ASSERT_TRUE(waitManaged(*w));
    ASSERT_TRUE(WindowSystem::activate(w.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->isActiveWindow(); }, wmWaitMs));
    const auto id = xcb_window_t(w->winId());

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Hidden, and the window manager gives the keyboard to the other
        // window; this process sees none of it until it shows the window
        // again, so the focus it lost and the focus it gets back arrive
        // together.
        w->hide();
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(other.id())}));
        QElapsedTimer waited;
        waited.start();
        while (x.activeWindow() != other.id() && waited.elapsed() < wmWaitMs)
            QThread::msleep(10);
        ASSERT_EQ(x.activeWindow(), other.id());
        w->show();
        EXPECT_TRUE(WindowSystem::activate(w.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return x.activeWindow() == id; }, wmWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->isActiveWindow(); }, 2000))
            << "the X server gave the window the keyboard, but the application does not count it as active";
    }
}

// A time request that gave up waiting (the X server held by another client)
// leaves its answer behind; the next request reads its own, later time.
TEST_F(WindowSystemTest, AServerTimeIsNeverAnEarlierRequestsLateAnswer)
{
    ASSERT_GT(WindowSystem::serverTime(), 0u);
    xcb_connection_t* holder = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(holder));
    xcb_grab_server(holder);
    sync(holder);
    EXPECT_EQ(WindowSystem::serverTime(), 0u) << "the server was held: no time can be had";
    xcb_ungrab_server(holder);
    sync(holder);
    QThread::msleep(30);
    const quint32 released = serverTimeOf(holder);
    xcb_disconnect(holder);
    ASSERT_GT(released, 0u);
    const quint32 now = WindowSystem::serverTime();
    EXPECT_GE(now, released) << "the time of the request that gave up";
}

// What prepareShow asks ahead of a show is used only a moment after: a state
// another client put on the hidden window since, or a compositing manager
// started since, is seen by a later show.
TEST_F(WindowSystemTest, AnswersAskedAheadOfAShowAreUsedOnlyAMomentAfter)
{
    auto w = toolWindow();
    ASSERT_TRUE(WindowSystem::apply(w.get(), {.skipTaskbar = true, .skipPager = true, .icon = QIcon()}));
    w->show();
    ASSERT_TRUE(waitManaged(*w));
    const auto id = xcb_window_t(w->winId());
    w->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !x.managed(id) && x.property(id, "_NET_WM_STATE").isEmpty(); }, wmWaitMs));
    ASSERT_FALSE(WindowSystem::compositing());

    WindowSystem::prepareShow(w.get());
    xcb_connection_t* other = x.connection();
    const xcb_atom_t below = x.atom("_NET_WM_STATE_BELOW");
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, id, x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &below);
    const xcb_window_t owner = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, owner, x.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray screen = display.contains('.') ? display.mid(display.lastIndexOf('.') + 1) : "0";
    xcb_set_selection_owner(other, owner, x.atom(("_NET_WM_CM_S" + screen).constData()), XCB_CURRENT_TIME);
    sync(other);
    QTest::qWait(300);

    EXPECT_TRUE(WindowSystem::compositing());
    w->show();
    ASSERT_TRUE(waitManaged(*w));
    for (const char* state : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(QTest::qWaitFor([&] { return x.hasState(id, state); }, wmWaitMs)) << state;
    xcb_destroy_window(other, owner);
    sync(other);
    EXPECT_FALSE(WindowSystem::compositing());

    // Asked for right before the show, the answers are used: the manners
    // hold as ever.
    w->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !x.managed(id) && x.property(id, "_NET_WM_STATE").isEmpty(); }, wmWaitMs));
    WindowSystem::prepareShow(w.get());
    w->show();
    ASSERT_TRUE(waitManaged(*w));
    for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(QTest::qWaitFor([&] { return x.hasState(id, state); }, wmWaitMs)) << state;
}
