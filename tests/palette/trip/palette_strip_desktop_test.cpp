// The trip strip on a real X display: it floats above the application the
// user works in without ever taking its keyboard, also when its buttons are
// clicked.
#include "palette/trip/TripStrip.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantle;

namespace {

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(PaletteTripStripDesktop, NeverTakesTheKeyboardFromTheOtherApplication)
{
    QLineEdit other;
    other.setWindowTitle(QStringLiteral("other application"));
    other.setGeometry(100, 100, 300, 40);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(other.winId())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow() && other.hasFocus(); }, 5000));

    TripStrip strip;
    int acts = 0;
    strip.act = [&] { ++acts; };
    strip.show(QStringLiteral("Click into the editor, then press Place."), QStringLiteral("Place"), QString());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(strip.panel()));
    QTest::qWait(200);
    EXPECT_FALSE(strip.panel()->isActiveWindow());
    EXPECT_TRUE(other.isActiveWindow());

    // A real pointer click on the primary button runs the action and leaves
    // the keyboard where it was: typing still reaches the other window.
    const QPoint centre = strip.primary()->mapToGlobal(strip.primary()->rect().center());
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y())}));
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return acts == 1; }, 5000));
    QTest::qWait(200);
    EXPECT_FALSE(strip.panel()->isActiveWindow());
    EXPECT_TRUE(other.isActiveWindow());

    ASSERT_TRUE(xdotool({"type", "--delay", "20", "ok"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.text() == QStringLiteral("ok"); }, 5000))
        << other.text().toStdString();
    strip.hide();
}
