// The picker's window under a real window manager (openbox): the global hot
// key brings it over another application that the user is typing in, as a
// panel that no taskbar or pager lists, on every workspace, above other
// windows and with the V mark as its icon; it still hides when the other
// application takes the keyboard back, and keeps its manners when it comes
// again.
#include "picker_fake_backend.h"
#include "VantleFalve/picker/ContentView.h"
#include "VantleFalve/picker/PanelController.h"
#include "VantleFalve/picker/PickerViews.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/GlobalHotKeys.h"
#include "platform/WindowSystem.h"
#include "support/XWindowProbe.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace vantle;
using vantle::test::FakePickerBackend;
using vantle::test::ForeignWindow;
using vantle::test::XWindowProbe;

namespace {

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void expectPanelManners(XWindowProbe& x, xcb_window_t id)
{
    for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
        EXPECT_TRUE(QTest::qWaitFor([&] { return x.hasState(id, state); }, 2000)) << state;
    EXPECT_EQ(x.property(id, "_NET_WM_DESKTOP"), QList<quint32>{0xFFFFFFFFu}) << "on every workspace";

    // _NET_WM_ICON holds width, height and the pixels of the V mark.
    const QImage mark = QImage(QStringLiteral(VANTLE_SOURCE_DIR "/resources/falve/VantleMark.png"))
                            .convertToFormat(QImage::Format_ARGB32);
    const QList<quint32> icon = x.property(id, "_NET_WM_ICON", 1 << 16);
    ASSERT_GE(icon.size(), 2 + mark.width() * mark.height());
    ASSERT_EQ(icon[0], quint32(mark.width()));
    ASSERT_EQ(icon[1], quint32(mark.height()));
    const int centre = 2 + (mark.height() / 2) * mark.width() + mark.width() / 2;
    EXPECT_EQ(icon[centre], mark.pixel(mark.width() / 2, mark.height() / 2));
    EXPECT_EQ(icon[2 + 10 * mark.width() + 20], mark.pixel(20, 10));
}

} // namespace

TEST(PickerWindowDesktop, TheHotKeyBringsThePickerOverAnotherApplicationAsAPanelNotATask)
{
    XWindowProbe x;
    ASSERT_TRUE(x.wmRuns()) << "needs a window manager (VANTLE_DESKTOP_WM=openbox)";
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    Defaults defaults(QStringLiteral("picker.window.test"));
    FakePickerBackend backend;
    ManualClock clock;
    PanelController controller(&backend, &clock, &defaults);
    const auto keys = GlobalHotKeys::createX11();
    ASSERT_EQ(keys->install(), HotKeyStatus::Ok);
    ASSERT_EQ(keys->grab(1, HotKeyModifier::Control | HotKeyModifier::Alt, 0x6a), HotKeyStatus::Ok);
    QObject::connect(keys.get(), &GlobalHotKeys::activated, &controller, [&] { controller.toggle(); });

    // The user works in another application.
    ForeignWindow other(x);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(other.id()); }, 5000));
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(other.id())}));
    ASSERT_TRUE(xdotool({"key", "shift"}));
    QTest::qWait(100);

    FalvePanel* panel = controller.panel();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first opening" : "opened again");
        ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+alt+j"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isVisible(); }, 5000));
        const auto id = xcb_window_t(panel->winId());
        EXPECT_TRUE(QTest::qWaitFor([&] { return x.activeWindow() == id && panel->isActiveWindow(); }, 5000))
            << "the picker takes the keyboard from the other application";
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller.contentView()->searchField()->hasFocus(); }, 3000));
        expectPanelManners(x, id);

        // The other application takes the keyboard back: the picker hides.
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(other.id())}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.isVisible(); }, 5000));
        ASSERT_TRUE(xdotool({"key", "shift"}));
        QTest::qWait(100);
    }
    keys->uninstall();
}

TEST(PickerWindowDesktop, WithoutACompositorThePickerIsCutToItsRoundedShape)
{
    XWindowProbe x;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    Defaults defaults(QStringLiteral("picker.window.test"));
    FakePickerBackend backend;
    ManualClock clock;
    PanelController controller(&backend, &clock, &defaults);
    FalvePanel* panel = controller.panel();
    // The depth of the panel's X window: 32 with an alpha channel, 24 without.
    const auto depth = [&] {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), xcb_window_t(panel->winId())), nullptr);
        const int d = reply ? reply->depth : 0;
        std::free(reply);
        return d;
    };

    // Openbox alone composites nothing: the corners are cut away, and the
    // window has no alpha channel that nothing would blend.
    ASSERT_FALSE(WindowSystem::compositing());
    controller.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isVisible(); }, 5000));
    const QRegion mask = panel->windowHandle()->mask();
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(1, 1)));
    EXPECT_FALSE(mask.contains(QPoint(panel->width() - 2, panel->height() - 2)));
    EXPECT_TRUE(mask.contains(QPoint(panel->width() / 2, 1)));
    EXPECT_TRUE(mask.contains(panel->rect().center()));
    EXPECT_EQ(depth(), 24);
    controller.hide();

    // A compositing manager starts (it takes _NET_WM_CM_S0): the next show
    // keeps the whole window and lets its transparent corners through.
    ForeignWindow compositor(x);
    xcb_set_selection_owner(x.connection(), compositor.id(), x.atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    xcb_flush(x.connection());
    ASSERT_TRUE(QTest::qWaitFor([] { return WindowSystem::compositing(); }, 3000));
    controller.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isVisible(); }, 5000));
    EXPECT_TRUE(panel->windowHandle()->mask().isEmpty());
    EXPECT_EQ(depth(), 32) << "a translucent window of its own";
    controller.hide();

    // And back without one: opaque and cut again.
    xcb_set_selection_owner(x.connection(), XCB_NONE, x.atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    xcb_flush(x.connection());
    ASSERT_TRUE(QTest::qWaitFor([] { return !WindowSystem::compositing(); }, 3000));
    controller.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isVisible(); }, 5000));
    EXPECT_FALSE(panel->windowHandle()->mask().isEmpty());
    EXPECT_EQ(depth(), 24);
    controller.hide();
}
