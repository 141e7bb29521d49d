// The trip strip under a real window manager (openbox): it comes up above the
// application the user works in without taking its keyboard, on every
// workspace, listed in no taskbar or pager and with the V mark as its icon.
#include "palette/trip/TripStrip.h"
#include "support/XWindowProbe.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantle;
using vantle::test::ForeignWindow;
using vantle::test::XWindowProbe;

TEST(PaletteTripStripWindow, FloatsOverTheOtherApplicationAsAStripNotATask)
{
    XWindowProbe x;
    ASSERT_TRUE(x.wmRuns()) << "needs a window manager (VANTLE_DESKTOP_WM=openbox)";
    ForeignWindow other(x);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(other.id()); }, 5000));
    QProcess activate;
    activate.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                               QString::number(other.id())});
    ASSERT_TRUE(activate.waitForFinished(10000) && activate.exitCode() == 0);

    TripStrip strip;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first showing" : "shown again");
        strip.show(QStringLiteral("Click into the editor, then press Place."), QStringLiteral("Place"), QString());
        const auto id = xcb_window_t(strip.panel()->winId());
        ASSERT_TRUE(QTest::qWaitFor([&] { return x.managed(id); }, 5000));
        for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
            EXPECT_TRUE(QTest::qWaitFor([&] { return x.hasState(id, state); }, 2000)) << state;
        EXPECT_EQ(x.property(id, "_NET_WM_DESKTOP"), QList<quint32>{0xFFFFFFFFu});
        const QList<quint32> icon = x.property(id, "_NET_WM_ICON", 1 << 16);
        ASSERT_GE(icon.size(), 3);
        EXPECT_GT(icon[0] * icon[1], 0u);
        QTest::qWait(200);
        EXPECT_EQ(x.activeWindow(), other.id()) << "the strip never takes the keyboard";
        strip.hide();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !x.managed(id); }, 5000));
    }
}
