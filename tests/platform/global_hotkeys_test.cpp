// X11 key grabs on the private Xvfb display: one press, one activation;
// auto-repeat and lock keys do not change that; a combination another client
// holds is reported as taken.
#include "platform/GlobalHotKeys.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace vantle;

namespace {

constexpr quint32 kJ = 0x6a;
constexpr quint32 kSuperAlt = HotKeyModifier::Super | HotKeyModifier::Alt;
constexpr quint32 kCtrlAlt = HotKeyModifier::Control | HotKeyModifier::Alt;

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Lets the X server deliver and our listener read whatever is in flight.
void settle(int ms = 300)
{
    QTest::qWait(ms);
}

// Another X client holding Mod4+Mod1+J (Super+Alt+J on the default map).
struct OtherClientGrab {
    xcb_connection_t* conn = nullptr;
    bool ok = false;
    OtherClientGrab()
    {
        conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn))
            return;
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(conn);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, kJ);
        if (codes && codes[0] != XCB_NO_SYMBOL) {
            auto cookie = xcb_grab_key_checked(conn, 1, root, XCB_MOD_MASK_4 | XCB_MOD_MASK_1, codes[0],
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            xcb_generic_error_t* error = xcb_request_check(conn, cookie);
            ok = error == nullptr;
            free(error);
        }
        free(codes);
        xcb_key_symbols_free(syms);
    }
    ~OtherClientGrab() { xcb_disconnect(conn); }
};

} // namespace

TEST(GlobalHotKeysX11, OnePressFiresOnceAndUngrabStopsIt)
{
    auto keys = GlobalHotKeys::createX11();
    ASSERT_EQ(keys->install(), HotKeyStatus::Ok);
    ASSERT_EQ(keys->grab(1, kSuperAlt, kJ), HotKeyStatus::Ok);
    ASSERT_EQ(keys->grab(2, kCtrlAlt, kJ), HotKeyStatus::Ok);
    QSignalSpy spy(keys.get(), &GlobalHotKeys::activated);

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+j")}));
    ASSERT_TRUE(spy.wait(3000));
    settle();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 1u);

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")}));
    ASSERT_TRUE(spy.wait(3000));
    settle();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toUInt(), 2u);

    // J alone and other modifiers are not ours.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("j"), QStringLiteral("shift+alt+j")}));
    settle(500);
    EXPECT_EQ(spy.count(), 2);

    keys->ungrab(1);
    EXPECT_EQ(keys->grabbedIds(), QSet<quint32>{2});
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+j")}));
    settle(500);
    EXPECT_EQ(spy.count(), 2);

    keys->uninstall();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")}));
    settle(500);
    EXPECT_EQ(spy.count(), 2);
}

TEST(GlobalHotKeysX11, HeldKeyAndLockKeys)
{
    auto keys = GlobalHotKeys::createX11();
    ASSERT_EQ(keys->install(), HotKeyStatus::Ok);
    ASSERT_EQ(keys->grab(1, kSuperAlt, kJ), HotKeyStatus::Ok);
    QSignalSpy spy(keys.get(), &GlobalHotKeys::activated);
    QSignalSpy released(keys.get(), &GlobalHotKeys::released);

    // A held key repeats; only the first press counts, and its release
    // comes once, when the key is let go.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+j")}));
    ASSERT_TRUE(spy.wait(3000));
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("j")}));
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("j")}));
    QTest::qWait(900);
    EXPECT_EQ(released.count(), 0);
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("j"), QStringLiteral("keyup"),
                         QStringLiteral("super+alt")}));
    settle();
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released.at(0).at(0).toUInt(), 1u);

    // Caps Lock and Num Lock on: still one activation per press.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+j")}));
    ASSERT_TRUE(spy.wait(3000));
    settle();
    EXPECT_EQ(spy.count(), 2);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")}));

    // A second press after release fires again.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+j")}));
    ASSERT_TRUE(spy.wait(3000));
    settle();
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(released.count(), 3);
}

// A key held down repeats. The listener asks for XKB's detectable
// auto-repeat, so the repeats arrive as presses alone and the one release
// that comes is the key let go: one activation, and the release reported as
// soon as it is read, with no wait for a repeat that might follow it.
TEST(GlobalHotKeysX11, AHeldKeyActsOnceAndItsReleaseIsReportedAtOnce)
{
    auto keys = GlobalHotKeys::createX11();
    ASSERT_EQ(keys->install(), HotKeyStatus::Ok);
    ASSERT_EQ(keys->grab(1, kCtrlAlt, kJ), HotKeyStatus::Ok);
    QSignalSpy pressed(keys.get(), &GlobalHotKeys::activated);
    QSignalSpy released(keys.get(), &GlobalHotKeys::released);

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(x);
    const auto code = [&](xcb_keysym_t sym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
        const xcb_keycode_t c = codes ? codes[0] : 0;
        free(codes);
        return c;
    };
    const xcb_keycode_t control = code(0xffe3), alt = code(0xffe9), j = code(kJ);
    ASSERT_TRUE(control && alt && j);
    // Each call returns once the server has handled the events.
    const auto send = [&](std::initializer_list<std::pair<uint8_t, xcb_keycode_t>> events) {
        for (const auto& [type, key] : events)
            xcb_test_fake_input(x, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    };
    // The server's own repeats start after 100 ms here; pressing a key that
    // is down is a repeat as well.
    ASSERT_TRUE(QProcess::execute(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate"),
                                                           QStringLiteral("100"), QStringLiteral("50")}) == 0);
    send({{XCB_KEY_PRESS, control}, {XCB_KEY_PRESS, alt}, {XCB_KEY_PRESS, j}});
    ASSERT_TRUE(pressed.wait(3000));
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(150);
        send({{XCB_KEY_PRESS, j}});
    }
    QTest::qWait(300);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 0) << "no release while the key is held";

    // Let go after a pause longer than the old wait for a repeat: whatever
    // reads the release now reports it in the same turn of the event loop.
    send({{XCB_KEY_RELEASE, j}});
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    for (int i = 0; i < 5 && released.isEmpty(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(released.count(), 1) << "the release was not reported as soon as it was read";
    send({{XCB_KEY_RELEASE, alt}, {XCB_KEY_RELEASE, control}});
    settle();
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 1);

    QProcess::execute(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate")});
    xcb_key_symbols_free(syms);
    xcb_disconnect(x);
}

TEST(GlobalHotKeysX11, CombinationHeldByAnotherClientIsTaken)
{
    OtherClientGrab other;
    ASSERT_TRUE(other.ok);
    auto keys = GlobalHotKeys::createX11();
    ASSERT_EQ(keys->install(), HotKeyStatus::Ok);
    EXPECT_EQ(keys->grab(1, kSuperAlt, kJ), HotKeyStatus::Taken);
    EXPECT_EQ(keys->grab(2, kCtrlAlt, kJ), HotKeyStatus::Ok);
    EXPECT_EQ(keys->grabbedIds(), QSet<quint32>{2});
    EXPECT_EQ(HotKeyStatus::describe(HotKeyStatus::Taken), QStringLiteral("taken by another application"));

    QSignalSpy spy(keys.get(), &GlobalHotKeys::activated);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+j")}));
    settle(500);
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")}));
    ASSERT_TRUE(spy.wait(3000));
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 2u);
}

TEST(GlobalHotKeysX11, SessionsWithoutX11Refuse)
{
    {
        auto keys = GlobalHotKeys::createX11(QStringLiteral(":9999"));
        EXPECT_EQ(keys->install(), HotKeyStatus::NoX11Display);
        EXPECT_FALSE(keys->isInstalled());
        EXPECT_EQ(keys->grab(1, kSuperAlt, kJ), HotKeyStatus::NotInstalled);
    }
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    auto keys = GlobalHotKeys::createX11();
    EXPECT_EQ(keys->install(), HotKeyStatus::WaylandSession);
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(keys->install(), HotKeyStatus::Ok);
}

// A keyboard map change moves a key to another key code (a layout switch) or
// a modifier to another modifier bit; the combination keeps working, and one
// that the new map cannot produce is reported lost and comes back with a map
// that can.
TEST(GlobalHotKeysX11, AKeyHeldThroughAMapChangeFiresOnceAndIsLetGoOnce)
{
    auto keys = GlobalHotKeys::createX11();
    ASSERT_EQ(keys->install(), HotKeyStatus::Ok);
    ASSERT_EQ(keys->grab(1, kCtrlAlt, kJ), HotKeyStatus::Ok);
    QSignalSpy pressed(keys.get(), &GlobalHotKeys::activated);
    QSignalSpy released(keys.get(), &GlobalHotKeys::released);

    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+j")}));
    ASSERT_TRUE(pressed.wait(3000));
    // The map changes (to the same keys) while J is down, and J repeats.
    QProcess map;
    map.start(QStringLiteral("xmodmap"), {QStringLiteral("-e"), QStringLiteral("keycode 44 = j J")});
    ASSERT_TRUE(map.waitForFinished(10000) && map.exitCode() == 0);
    settle(500);
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("j")}));
    settle();
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 0);
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("j"), QStringLiteral("keyup"),
                         QStringLiteral("ctrl+alt")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return released.count() > 0; }, 3000));
    settle();
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 1);
}

TEST(GlobalHotKeysX11, KeepsWorkingAfterTheKeyboardMapChanges)
{
    auto keys = GlobalHotKeys::createX11();
    ASSERT_EQ(keys->install(), HotKeyStatus::Ok);
    ASSERT_EQ(keys->grab(1, kCtrlAlt, kJ), HotKeyStatus::Ok);
    ASSERT_EQ(keys->grab(2, kSuperAlt, kJ), HotKeyStatus::Ok);
    QSignalSpy spy(keys.get(), &GlobalHotKeys::activated);
    QSignalSpy statuses(keys.get(), &GlobalHotKeys::grabStatusChanged);
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const auto pressFires = [&](const QString& combination, quint32 id) {
        const qsizetype before = spy.count();
        if (!xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combination}))
            return false;
        if (!QTest::qWaitFor([&] { return spy.count() > before; }, 3000))
            return false;
        return spy.last().at(0).toUInt() == id;
    };

    struct Change {
        const char* what;
        QString program;
        QStringList args;
    };
    const QList<Change> changes{
        // Dvorak puts J where C was.
        {"layout switch", QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us"),
                                                        QStringLiteral("-variant"), QStringLiteral("dvorak")}},
        {"Super moved from Mod4 to Mod3", QStringLiteral("xmodmap"),
         {QStringLiteral("-e"), QStringLiteral("remove mod4 = Super_L Super_R"), QStringLiteral("-e"),
          QStringLiteral("add mod3 = Super_L Super_R")}},
        {"back to the plain map", QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        ASSERT_TRUE(run(change.program, change.args));
        settle(500);
        EXPECT_TRUE(pressFires(QStringLiteral("ctrl+alt+j"), 1));
        EXPECT_TRUE(pressFires(QStringLiteral("super+alt+j"), 2));
        EXPECT_EQ(keys->grabbedIds(), (QSet<quint32>{1, 2}));
    }
    EXPECT_EQ(statuses.count(), 0) << "nothing was lost";

    // A map without J: reported, and grabbed again once J is back.
    ASSERT_TRUE(run(QStringLiteral("xmodmap"), {QStringLiteral("-e"), QStringLiteral("keycode 44 = h H")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.count() >= 2; }, 3000));
    EXPECT_EQ(statuses.at(0).at(1).toInt(), HotKeyStatus::NoKeyCode);
    EXPECT_EQ(statuses.at(1).at(1).toInt(), HotKeyStatus::NoKeyCode);
    EXPECT_TRUE(keys->grabbedIds().isEmpty());
    ASSERT_TRUE(run(QStringLiteral("xmodmap"), {QStringLiteral("-e"), QStringLiteral("keycode 44 = j J")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.count() >= 4; }, 3000));
    EXPECT_EQ(statuses.at(3).at(1).toInt(), HotKeyStatus::Ok);
    EXPECT_TRUE(pressFires(QStringLiteral("ctrl+alt+j"), 1));

    // An id released by its owner is not grabbed again by a later change.
    keys->ungrab(2);
    ASSERT_TRUE(run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")}));
    settle(500);
    EXPECT_EQ(keys->grabbedIds(), QSet<quint32>{1});
}

// The first key from another keyboard device (XTest, a second keyboard) makes
// the server announce a keyboard map change, and every client grabs its keys
// again. A press that reaches the server while that happens must still fire,
// once. A helper thread changes the map and presses Ctrl+Alt+J a moment later,
// at a spread of delays over the time the listener takes to react.
TEST(GlobalHotKeysX11, APressDuringAMapChangeFiresOnce)
{
    auto keys = GlobalHotKeys::createX11();
    ASSERT_EQ(keys->install(), HotKeyStatus::Ok);
    ASSERT_EQ(keys->grab(1, kCtrlAlt, kJ), HotKeyStatus::Ok);
    std::atomic<int> fired{0};
    QObject::connect(keys.get(), &GlobalHotKeys::activated, [&](quint32 id) {
        if (id == 1)
            ++fired;
    });

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const auto codeOf = [c](xcb_keysym_t sym) {
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        free(codes);
        xcb_key_symbols_free(syms);
        return code;
    };
    const xcb_keycode_t j = codeOf(kJ), ctrl = codeOf(0xffe3), alt = codeOf(0xffe9);
    ASSERT_TRUE(j && ctrl && alt);
    // A key code the default map leaves empty.
    constexpr xcb_keycode_t spare = 250;
    const auto setKeys = [c](xcb_keycode_t code, xcb_keysym_t lower, xcb_keysym_t upper) {
        const xcb_keysym_t syms[2] = {lower, upper};
        xcb_change_keyboard_mapping(c, 1, code, 2, syms);
    };

    struct Case {
        const char* what;
        std::function<void(int)> change; // the map change of round i
    };
    const QList<Case> cases{
        // What the first key of another device announces: nothing moved.
        {"the same map again", [&](int) { setKeys(j, kJ, 0x4a); }},
        // A second key for J comes and goes: the first one never moves.
        {"J gains and loses a second key", [&](int i) {
             if (i % 2 == 0)
                 setKeys(spare, kJ, 0x4a);
             else
                 setKeys(spare, 0, 0);
         }},
    };
    constexpr int rounds = 250;
    for (const Case& change : cases) {
        SCOPED_TRACE(change.what);
        fired = 0;
        int lost = 0;
        std::atomic<bool> done{false};
        std::thread presser([&] {
            for (int i = 0; i < rounds; ++i) {
                const int before = fired;
                // A press in the millisecond of the last release would count
                // as the auto-repeat of a held key.
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                change.change(i);
                xcb_flush(c);
                // 0 to 3 ms: the listener hears of the change and grabs again
                // within that time on an idle machine.
                std::this_thread::sleep_for(std::chrono::microseconds(i % 50 * 60));
                for (xcb_keycode_t down : {ctrl, alt, j})
                    xcb_test_fake_input(c, XCB_KEY_PRESS, down, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                for (xcb_keycode_t up : {j, alt, ctrl})
                    xcb_test_fake_input(c, XCB_KEY_RELEASE, up, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
                while (fired == before && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (fired == before)
                    ++lost;
            }
            done = true;
        });
        while (!done)
            QTest::qWait(5);
        presser.join();
        settle();
        EXPECT_EQ(lost, 0) << "presses lost";
        EXPECT_EQ(fired, rounds) << "every press fires once";
        EXPECT_EQ(keys->grabbedIds(), QSet<quint32>{1});
    }
    setKeys(spare, 0, 0);
    xcb_disconnect(c);
}
