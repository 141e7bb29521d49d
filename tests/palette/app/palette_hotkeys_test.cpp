// The palette's hot-key manager over the scripted key layer: what each
// registration outcome reports, that presses run the closures from the event
// loop and only for held keys, and that Ctrl+Alt+BackSpace is never grabbed
// while it ends the X session.
#include "palette/app/HotKeyManager.h"
#include "platform/testing/ScriptedGlobalHotKeys.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace vantle;
using vantle::palette::HotKeyManager;

namespace {

struct Keys {
    ScriptedGlobalHotKeys* layer = nullptr;
    std::optional<XkbRulesNames> options = XkbRulesNames{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<HotKeyManager> manager;
    int falves = 0;
    int returns = 0;

    Keys()
    {
        auto scripted = std::make_unique<ScriptedGlobalHotKeys>();
        layer = scripted.get();
        manager = std::make_unique<HotKeyManager>(std::move(scripted), [this] { return options; });
        manager->onFalve = [this] { ++falves; };
        manager->onReturn = [this] { ++returns; };
    }
};

void drain() { QCoreApplication::processEvents(); }

} // namespace

TEST(PaletteHotKeys, ReportsEachRegistrationOutcome)
{
    struct Case {
        const char* name;
        std::function<void(Keys&)> arrange;
        bool falve;
        bool back;
        QString status;
    };
    const QString both = QStringLiteral("Ctrl+Alt+Space: registered\nCtrl+Alt+BackSpace: registered");
    const std::vector<Case> cases = {
        {"both keys", [](Keys&) {}, true, true, both},
        {"space taken",
         [](Keys& k) { k.layer->grabStatuses.insert(1, HotKeyStatus::Taken); }, false, true,
         QStringLiteral("Ctrl+Alt+Space: collision/unavailable; use menu Show (X error 10: another program holds "
                        "this key)\nCtrl+Alt+BackSpace: registered")},
        {"backspace has no key",
         [](Keys& k) { k.layer->grabStatuses.insert(2, HotKeyStatus::NoKeyCode); }, true, false,
         QStringLiteral("Ctrl+Alt+Space: registered\nCtrl+Alt+BackSpace: collision/unavailable; use menu Return "
                        "(the keyboard has no such key)")},
        {"backspace ends the session",
         [](Keys& k) { k.options->options = QStringLiteral("grp:alt_shift_toggle, terminate:ctrl_alt_bksp"); },
         true, false,
         QStringLiteral("Ctrl+Alt+Space: registered\nCtrl+Alt+BackSpace: collision/unavailable; use menu Return "
                        "(the keyboard option terminate:ctrl_alt_bksp ends the X session with this key)")},
        {"options unreadable", [](Keys& k) { k.options.reset(); }, true, true, both},
        {"a Wayland session",
         [](Keys& k) { k.layer->installStatus = HotKeyStatus::WaylandSession; }, false, false,
         QStringLiteral("Ctrl+Alt+Space: collision/unavailable; use menu Show (global keys are not available in a "
                        "Wayland session)\nCtrl+Alt+BackSpace: collision/unavailable; use menu Return (global keys "
                        "are not available in a Wayland session)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keys k;
        c.arrange(k);
        k.manager->registerKeys();
        EXPECT_EQ(k.manager->falveRegistered(), c.falve);
        EXPECT_EQ(k.manager->returnRegistered(), c.back);
        EXPECT_EQ(k.manager->status(), c.status);
        // The layer holds exactly the keys reported as registered.
        QSet<quint32> held;
        if (c.falve)
            held.insert(1);
        if (c.back)
            held.insert(2);
        EXPECT_EQ(k.layer->grabbedIds(), held);
        if (!c.falve && !c.back) {
            EXPECT_FALSE(k.layer->isInstalled());
        }
    }
}

TEST(PaletteHotKeys, PressesRunTheirClosureLaterAndOnlyWhileHeld)
{
    Keys k;
    k.manager->registerKeys();
    k.layer->press(1);
    EXPECT_EQ(k.falves, 0) << "never inside the key layer's dispatch";
    drain();
    EXPECT_EQ(k.falves, 1);
    k.layer->press(2);
    drain();
    EXPECT_EQ(k.returns, 1);
    EXPECT_EQ(k.falves, 1);

    // A key acts once it is let go, not while it is held.
    k.layer->hold(1);
    drain();
    EXPECT_EQ(k.falves, 1);
    k.layer->letGo(1);
    drain();
    EXPECT_EQ(k.falves, 2);

    // A closure that replaces itself while it runs finishes safely.
    int replaced = 0;
    k.manager->onFalve = [&] {
        std::string kept(64, 'x');
        k.manager->onFalve = [&] { ++replaced; };
        EXPECT_EQ(kept.size(), 64u);
    };
    k.layer->press(1);
    drain();
    k.layer->press(1);
    drain();
    EXPECT_EQ(replaced, 1);

    // Closed: presses do nothing; the flags keep their values; registering
    // again takes both keys back.
    k.manager->close();
    EXPECT_TRUE(k.manager->falveRegistered());
    EXPECT_FALSE(k.layer->isInstalled());
    k.layer->installStatus = HotKeyStatus::Ok;
    k.manager->registerKeys();
    EXPECT_EQ(k.layer->grabbedIds(), (QSet<quint32>{1, 2}));
    EXPECT_EQ(k.layer->installCount, 2);

    // A press queued before close does not run after it.
    k.layer->press(2);
    k.manager->close();
    drain();
    EXPECT_EQ(k.returns, 1);
}

TEST(PaletteHotKeys, FollowsKeysLostAndRegainedAfterAKeyboardMapChange)
{
    Keys k;
    k.manager->registerKeys();
    int changes = 0;
    QObject::connect(k.manager.get(), &HotKeyManager::statusChanged, [&] { ++changes; });
    Q_EMIT k.layer->grabStatusChanged(1, HotKeyStatus::NoKeyCode);
    EXPECT_FALSE(k.manager->falveRegistered());
    EXPECT_EQ(k.manager->status(),
              QStringLiteral("Ctrl+Alt+Space: collision/unavailable; use menu Show (the keyboard has no such key)\n"
                             "Ctrl+Alt+BackSpace: registered"));
    Q_EMIT k.layer->grabStatusChanged(1, HotKeyStatus::Ok);
    EXPECT_TRUE(k.manager->falveRegistered());
    EXPECT_EQ(changes, 2);
    // A key this manager does not hold is not its business.
    k.manager->close();
    Q_EMIT k.layer->grabStatusChanged(2, HotKeyStatus::Taken);
    EXPECT_TRUE(k.manager->returnRegistered());
    EXPECT_EQ(changes, 2);
}
