// Without an X display (the offscreen platform here) the window manners are
// remembered but nothing is sent, and activation falls back to Qt's own.
#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QWidget>
#include <gtest/gtest.h>

using namespace vantle;

TEST(WindowSystemOffscreen, ReportsNotAvailableAndOnlyRemembersTheManners)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_FALSE(WindowSystem::isAvailable());
    EXPECT_EQ(WindowSystem::serverTime(), 0u);

    QWidget window(nullptr, Qt::Tool);
    EXPECT_FALSE(WindowSystem::apply(&window, WindowManners{.allWorkspaces = true, .icon = {}}));
    window.show();
    EXPECT_FALSE(WindowSystem::activate(&window));
    ASSERT_TRUE(WindowSystem::mannersOf(&window).has_value());
    EXPECT_TRUE(WindowSystem::mannersOf(&window)->allWorkspaces);

    // A child widget is not a window of its own.
    QWidget child(&window);
    EXPECT_FALSE(WindowSystem::apply(&child, WindowManners{}));
    EXPECT_FALSE(WindowSystem::mannersOf(&child).has_value());
}
