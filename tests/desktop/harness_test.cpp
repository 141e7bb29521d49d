// Proves the private desktop works: a window shown on the Xvfb display gets
// the keyboard, and keys synthesised through XTest (xdotool) reach it.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool runXdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(DesktopHarness, RunsOnPrivateXDisplayAndBus)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_FALSE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty());
    EXPECT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(QStringLiteral("vantle-desktop-")));
}

TEST(DesktopHarness, SyntheticKeyReachesWindow)
{
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("harness"));
    field.resize(300, 40);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    field.activateWindow();
    field.setFocus();
    const auto wid = QString::number(field.winId());
    ASSERT_TRUE(runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), wid}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.hasFocus() && field.isActiveWindow(); }, 5000));

    ASSERT_TRUE(runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                            QStringLiteral("hi J")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("hi J"); }, 5000))
        << field.text().toStdString();
}
