// The line a program says instead of Qt's abort when no window can be shown,
// and where the display it would use comes from. An X display that answers
// is the programs' own desktop tests.
#include "platform/DisplayCheck.h"
#include "platform/QtOptions.h"

#include <gtest/gtest.h>

using vantle::DisplayChoice;

TEST(DisplayCheck, OneLineForEveryDisplayThatCannotBeHad)
{
    const QString none = QStringLiteral("no display: set DISPLAY or use --self-test\n");
    struct Case {
        DisplayChoice choice;
        QString line;
    };
    const Case cases[] = {
        {{{}, {}, {}}, none},
        {{QStringLiteral("xcb"), {}, {}}, none},
        // X11 is needed; Wayland alone is said as such, unless Qt was told to use it.
        {{{}, {}, QStringLiteral("wayland-0")},
         QStringLiteral("no display: this Wayland session has no XWayland (DISPLAY is not set); set DISPLAY or use "
                        "--self-test\n")},
        {{QStringLiteral("xcb"), {}, QStringLiteral("wayland-0")}, none},
        {{QStringLiteral("wayland"), QStringLiteral(":0"), {}}, none},
        {{QStringLiteral("wayland"), {}, QStringLiteral("wayland-0")}, {}},
        // A display nothing answers on.
        {{{}, QStringLiteral(":4711"), {}}, QStringLiteral("no display: cannot open DISPLAY :4711; set DISPLAY or use --self-test\n")},
        {{QStringLiteral("xcb"), QStringLiteral(":4711"), QStringLiteral("wayland-0")},
         QStringLiteral("no display: cannot open DISPLAY :4711; set DISPLAY or use --self-test\n")},
        {{{}, QStringLiteral("not a display"), {}},
         QStringLiteral("no display: cannot open DISPLAY not a display; set DISPLAY or use --self-test\n")},
        // Platforms without a display.
        {{QStringLiteral("offscreen"), {}, {}}, {}},
        {{QStringLiteral("minimal"), QStringLiteral(":4711"), {}}, {}},
    };
    for (const Case& c : cases) {
        const std::string what = (QStringList{c.choice.platform, c.choice.display, c.choice.waylandDisplay}).join(u'|').toStdString();
        EXPECT_EQ(vantle::missingDisplayLine(c.choice, QStringLiteral("use --self-test")), c.line) << what;
    }
}

TEST(DisplayCheck, QtsOptionsComeBeforeTheEnvironment)
{
    qputenv("DISPLAY", ":4711");
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("WAYLAND_DISPLAY", "wayland-1");
    DisplayChoice choice = DisplayChoice::fromProcess({QStringLiteral("prog")});
    EXPECT_EQ(choice.platform, QStringLiteral("xcb"));
    EXPECT_EQ(choice.display, QStringLiteral(":4711"));
    EXPECT_EQ(choice.waylandDisplay, QStringLiteral("wayland-1"));

    choice = DisplayChoice::fromProcess({QStringLiteral("prog"), QStringLiteral("-style"), QStringLiteral("Fusion"),
                                         QStringLiteral("--display"), QStringLiteral(":3"), QStringLiteral("-platform"),
                                         QStringLiteral("offscreen")});
    EXPECT_EQ(choice.platform, QStringLiteral("offscreen"));
    EXPECT_EQ(choice.display, QStringLiteral(":3"));
    // An option without its value is no value.
    EXPECT_EQ(vantle::qtOptionValue({QStringLiteral("-platform")}, QStringLiteral("platform")), QString());
}
