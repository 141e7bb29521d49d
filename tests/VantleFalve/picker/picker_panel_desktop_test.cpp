// The picker panel on a real X display: it takes the keyboard when shown,
// real key presses drive it, and it hides when another window takes the
// keyboard.
#include "picker_fake_backend.h"
#include "VantleFalve/picker/ContentView.h"
#include "VantleFalve/picker/FalveViewModel.h"
#include "VantleFalve/picker/PanelController.h"
#include "VantleFalve/picker/PickerViews.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/GlobalHotKeys.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;
using vantle::test::FakePickerBackend;

namespace {

// True if the program ran to its end and returned 0. A crash, a run past the deadline or a missing
// program count as failure, so callers can ASSERT on it.
bool xdotool(const QStringList& args)
{
    ProcessSpec spec;
    spec.program = QStringLiteral("xdotool");
    spec.arguments = args;
    // Bounds commands that wait for the display, such as windowfocus --sync, which could otherwise
    // hold up the test for good.
    spec.deadline = std::chrono::seconds(10);
    const ProcessResult result = runProcess(spec);
    return result.exitedNormally() && result.exitCode == 0;
}

FalveDestination dest(const QString& key, bool available)
{
    return FalveDestination{key, key, "web", available, std::nullopt};
}

} // namespace

TEST(PickerPanelDesktop, TakesTheKeyboardAndHidesWhenItLosesIt)
{
    // The key presses below go through the X server. On another Qt platform they would not arrive,
    // and the test would fail for the wrong reason.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    Defaults defaults(QStringLiteral("picker.desktop.test"));
    FakePickerBackend backend;
    // Delays inside the picker pass when the test advances this clock. The waits below run in real
    // time, since the X server answers when it is ready.
    ManualClock clock;
    PanelController controller(&backend, &clock, &defaults);

    controller.show();
    ASSERT_EQ(backend.loads.size(), 1);
    backend.loads.takeFirst()(FalveTargetsResponse{
        {FalveProject{"p1", "alpha", "/srv/alpha", 1, std::nullopt},
         FalveProject{"p2", "beta", "/srv/beta", 2, std::nullopt}},
        {dest("claude", true), dest("codex", false), dest("gemini", true)}});
    FalvePanel* panel = controller.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isActiveWindow(); }, 5000)) << "show() takes the keyboard";
    SearchField* field = controller.contentView()->searchField();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));

    // On screen where the pure placement puts it.
    const QRect available = panel->screen()->availableGeometry();
    EXPECT_EQ(panel->pos(), pickerPanelOrigin(available, panelSize));
    // The list and the bottom bar as first shown, to compare with a later
    // showing of the same state.
    const auto belowSearchRow = [panel] {
        // Reads the screen itself, not a fresh drawing of the widget, so it shows what really
        // reached the display. The search row on top is left out because its blinking cursor could
        // make two equal states differ.
        return panel->screen()
            ->grabWindow(0, panel->x(), panel->y() + 53, panel->width(), panel->height() - 53)
            .toImage();
    };
    const QImage firstShown = belowSearchRow();

    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+3"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.viewModel()->selectedDestKey() == "gemini"; }, 5000));
    // A digit without Ctrl is text: the 3 has to end up in the search and not choose a
    // destination.
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "be3"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.viewModel()->searchText() == "be3"; }, 5000))
        << controller.viewModel()->searchText().toStdString();
    // There are three destinations, so 7 names none. X delivers keys in order: once Left has taken
    // effect, Ctrl+7 has been handled as well, and the checks after the wait need no wait of their
    // own.
    ASSERT_TRUE(xdotool({"key", "ctrl+7"}));
    ASSERT_TRUE(xdotool({"key", "Left"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.viewModel()->selectedDestKey() == "claude"; }, 5000));
    // Still behind the three typed characters: Left went from gemini past the unavailable codex to
    // claude and did not move the cursor.
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_EQ(controller.viewModel()->searchText(), "be3") << "Ctrl+7 types nothing";

    const QString shot = QStringLiteral(VANTLE_BINARY_DIR) + QStringLiteral("/picker-panel-desktop.png");
    // Kept in the build directory to be looked at; the test does not check that it was saved.
    panel->screen()->grabWindow(0, panel->x(), panel->y(), panel->width(), panel->height()).save(shot);

    // Another window takes the keyboard: the picker hides.
    QLineEdit other;
    other.resize(300, 40);
    other.move(10, 10);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(other.winId())}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.isVisible(); }, 5000));
    // Hidden for a while, it keeps its X window and its surface: the show
    // below maps and paints them as they are, into the same memory.
    const auto storeSize = [panel] { return panel->backingStore() ? panel->backingStore()->size() : QSize(); };
    // The address of the pixels the window is painted into, or null without a store or with one
    // that is not an image. constBits() does not detach, so asking for the address cannot itself
    // move the pixels.
    const auto storeBits = [panel] {
        QPaintDevice* device = panel->backingStore() ? panel->backingStore()->paintDevice() : nullptr;
        return device && device->devType() == QInternal::Image ? static_cast<QImage*>(device)->constBits() : nullptr;
    };
    // Unlike winId(), internalWinId() does not create a window, so a destroyed one would show up
    // here and not be replaced by the question.
    const auto window = panel->internalWinId();
    const uchar* bits = storeBits();
    ASSERT_NE(bits, nullptr);
    // Lets whatever the controller has due by then run, followed by 100 ms of real event handling.
    // None of it may give up the window or the memory it is painted into.
    clock.advance(PanelController::heapKeptFor);
    QTest::qWait(100);
    EXPECT_EQ(storeSize(), panelSize);
    EXPECT_EQ(storeBits(), bits) << "the surface is the one the picker was painted into";
    EXPECT_EQ(panel->internalWinId(), window);

    // The hot key again: shown anew, reset, with the keyboard, and painted
    // as at first (the search text is gone, the destination is Claude again).
    controller.toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isActiveWindow(); }, 5000));
    EXPECT_EQ(panel->internalWinId(), window);
    EXPECT_EQ(controller.viewModel()->searchText(), "");
    EXPECT_EQ(storeSize(), panelSize);
    EXPECT_EQ(storeBits(), bits);
    // The load of this showing is left unanswered, so the rows on screen are those kept from the
    // first answer. Painting arrives some time after activation, hence the repeated comparison.
    EXPECT_TRUE(QTest::qWaitFor([&] { return belowSearchRow() == firstShown; }, 5000))
        << "the rows and the bottom bar are painted again";
    controller.toggle();
    EXPECT_FALSE(controller.isVisible());
}

TEST(PickerPanelDesktop, TheHotKeyClosesTheOpenPicker)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    Defaults defaults(QStringLiteral("picker.desktop.hotkey"));
    FakePickerBackend backend;
    ManualClock clock;
    PanelController controller(&backend, &clock, &defaults);
    const auto keys = GlobalHotKeys::createX11();
    ASSERT_EQ(keys->install(), HotKeyStatus::Ok);
    // 0x6a is the X keysym of j, the key that xdotool presses below.
    ASSERT_EQ(keys->grab(1, HotKeyModifier::Control | HotKeyModifier::Alt, 0x6a), HotKeyStatus::Ok);
    // Counting the presses tells a key that never arrived from one that arrived and toggled the
    // wrong way.
    int presses = 0;
    QObject::connect(keys.get(), &GlobalHotKeys::activated, &controller, [&] {
        ++presses;
        controller.toggle();
    });

    // The load stays unanswered; the hot key has to work on a picker without rows as well.
    controller.show();
    FalvePanel* panel = controller.panel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isActiveWindow(); }, 5000));
    QTest::qWait(200);

    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+alt+j"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, 5000));
    // While a grabbed key is held, X sends the focused window a focus-out event. Were the picker
    // to hide on that, toggle() would find it hidden and show it again. The pause lets such late
    // events arrive before the state is checked.
    QTest::qWait(300);
    EXPECT_FALSE(controller.isVisible()) << "the hot key hides the open picker";

    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+alt+j"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses == 2; }, 5000));
    QTest::qWait(300);
    EXPECT_TRUE(controller.isVisible()) << "and shows it again";
    keys->uninstall();
}
