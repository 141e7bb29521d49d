// HotKeyManager over the scripted platform layer: registration report,
// re-registration, presses after unregister, status lines and tooltip.
#include "VantleFalve/shell/HotKeyManager.h"
#include "platform/testing/ScriptedGlobalHotKeys.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;

namespace {

// Builds a manager over scripted keys and counts its callbacks. The manager owns the scripted
// layer, so keys is valid only while manager lives. The callback captures this, so a Fixture must
// stay where it was built.
struct Fixture {
    int calls = 0;
    ScriptedGlobalHotKeys* keys = nullptr;
    std::unique_ptr<HotKeyManager> manager;
    Fixture()
    {
        auto k = std::make_unique<ScriptedGlobalHotKeys>();
        // Taken before the move, after which k is null.
        keys = k.get();
        manager = std::make_unique<HotKeyManager>([this] { ++calls; }, std::move(k));
    }
};

} // namespace

// Id 1 is the primary key and id 2 the legacy one; a status of 0 means the key is held.
TEST(HotKeyManager, BothRegisteredAndRegisterAgainGivesFreshReport)
{
    Fixture f;
    auto report = f.manager->registerKeys();
    EXPECT_EQ(report.handlerStatus, 0);
    EXPECT_EQ(report.registrationStatuses, (QMap<quint32, qint32>{{1, 0}, {2, 0}}));

    // The scripted refusal takes effect at the next registerKeys(), not on the registration
    // already made.
    f.keys->grabStatuses[1] = HotKeyStatus::Taken;
    report = f.manager->registerKeys();
    // The first call installs; the second uninstalls and installs again, which makes two installs
    // and one uninstall.
    EXPECT_EQ(f.keys->installCount, 2);
    EXPECT_EQ(f.keys->uninstallCount, 1); // the earlier registration was undone first
    EXPECT_EQ(report.registrationStatuses, (QMap<quint32, qint32>{{1, HotKeyStatus::Taken}, {2, 0}}));
    EXPECT_EQ(f.keys->grabbedIds(), QSet<quint32>{2});

    // With the primary refused, the legacy key still runs the callback once,
    // and never synchronously inside the platform's dispatch.
    f.keys->press(2);
    // The press has only queued the callback at this point, so the count stays 0 until
    // processEvents() delivers it and it becomes 1.
    EXPECT_EQ(f.calls, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.calls, 1);
}

TEST(HotKeyManager, UnregisterStopsPressesAndIsSafeTwice)
{
    Fixture f;
    f.manager->registerKeys();
    f.manager->unregister();
    f.manager->unregister();
    EXPECT_TRUE(f.keys->grabbedIds().isEmpty());
    EXPECT_FALSE(f.keys->isInstalled());
    // A press for an id the manager no longer holds does nothing.
    Q_EMIT f.keys->activated(1);
    // Delivers whatever the press may have queued; without this the count would be 0 even if the
    // manager had accepted the press.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.calls, 0);
}

TEST(HotKeyManager, HandlerFailureRegistersNothing)
{
    Fixture f;
    f.keys->installStatus = HotKeyStatus::NoX11Display;
    const auto report = f.manager->registerKeys();
    EXPECT_EQ(report.handlerStatus, HotKeyStatus::NoX11Display);
    EXPECT_TRUE(report.registrationStatuses.isEmpty());
    // status() is empty for a key without an entry, while effectiveStatus() falls back to the
    // handler status, so the reason for the failure is not lost.
    EXPECT_FALSE(report.status(HotKeyManager::primary).has_value());
    EXPECT_EQ(report.effectiveStatus(HotKeyManager::legacy), HotKeyStatus::NoX11Display);
}

TEST(HotKeyManager, StatusLinesAndTooltip)
{
    using R = HotKeyManager::Report;
    struct Case {
        R report;
        QString primaryLine, legacyLine, tooltip;
    };
    // A positive status reads as an X error and a negative one as a plain status. With {-9868, {}}
    // neither key has an entry, so both lines take the handler status. The tooltip keeps the
    // states but drops the reasons in brackets.
    const Case cases[] = {
        {R{0, {{1, 0}, {2, 0}}}, "Super+Alt+J ready", "Ctrl+Alt+J ready",
         "VANTLE Falve. Super+Alt+J ready; Ctrl+Alt+J ready"},
        {R{0, {{1, 10}, {2, 0}}}, "Super+Alt+J unavailable (X error 10: another program holds this key)", "Ctrl+Alt+J ready",
         "VANTLE Falve. Super+Alt+J unavailable; Ctrl+Alt+J ready"},
        {R{-9868, {}}, "Super+Alt+J unavailable (status -9868: the system held no key)",
         "Ctrl+Alt+J unavailable (status -9868: the system held no key)",
         "VANTLE Falve. Super+Alt+J unavailable; Ctrl+Alt+J unavailable"},
        // A missing entry with handler status 0 is still not "ready".
        {R{0, {{2, 0}}}, "Super+Alt+J unavailable (status 0: not registered)", "Ctrl+Alt+J ready",
         "VANTLE Falve. Super+Alt+J unavailable; Ctrl+Alt+J ready"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HotKeyManager::statusLine(c.report, HotKeyManager::primary), c.primaryLine);
        EXPECT_EQ(HotKeyManager::statusLine(c.report, HotKeyManager::legacy), c.legacyLine);
        EXPECT_EQ(HotKeyManager::tooltip(c.report), c.tooltip);
    }
    // Another X error names its number and the platform's words.
    EXPECT_EQ(HotKeyManager::statusLine(R{0, {{1, 2}}}, HotKeyManager::primary),
              "Super+Alt+J unavailable (X error 2: the X server refused the key (error 2))");
}

TEST(HotKeyManager, EveryRefusalIsOneWarningLine)
{
    {
        // The inner block ends this fixture and its capture before the second case begins.
        Fixture f;
        f.keys->grabStatuses[1] = HotKeyStatus::Taken;
        test::LogCapture log;
        f.manager->registerKeys();
        // Comparing the whole list also shows that the second key, which was granted, logged
        // nothing in this category.
        EXPECT_EQ(log.messages("vantle.hotkeys"),
                  QStringList{"Super+Alt+J unavailable (X error 10: another program holds this key)"})
            << log.dump().toStdString();
        EXPECT_EQ(log.lines().at(0).type, QtWarningMsg);
    }
    Fixture f;
    f.keys->installStatus = HotKeyStatus::WaylandSession;
    test::LogCapture log;
    f.manager->registerKeys();
    // When the handler itself fails there is one line for the whole set-up, not one for each key.
    EXPECT_EQ(log.messages("vantle.hotkeys"),
              QStringList{"global keys could not be set up (status -9872: global keys are not available in a "
                          "Wayland session)"});

    // Nothing is logged when both keys are held.
    Fixture ok;
    // The capture starts after the fixture is built, so what it holds comes from registerKeys().
    test::LogCapture quiet;
    ok.manager->registerKeys();
    EXPECT_TRUE(quiet.lines().isEmpty()) << quiet.dump().toStdString();
}
