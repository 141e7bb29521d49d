// The palette window's pure rules: key decisions, page frames, the command
// line and the model-route lookup.
#include "palette/app/AppDelegate.h"
#include "palette/app/CommandLine.h"
#include "palette/app/PaletteKeys.h"
#include "palette/app/PaletteLayout.h"

#include <gtest/gtest.h>

using namespace vantle::palette;
using vantle::AppTarget;

namespace {

// Tables of inputs and expected results drive four functions that need no window: paletteKey,
// pageFrame, CommandLine::parse and AppDelegate::routeOf. The builders here make the key states,
// and each sets only the fields that matter, leaving the rest at their defaults. Each loop names
// its row in most failure messages, so a broken rule can be found without a debugger. A new rule
// usually needs one more row and no new code.
PaletteKeyState home()
{
    PaletteKeyState s;
    s.onHome = true;
    return s;
}

// A selected value of -1 means that no row is selected. The typing flag separates focus in the
// search field from focus in the table.
PaletteKeyState falvePage(bool typing, int rows, int selected)
{
    PaletteKeyState s;
    s.falvePage = true;
    s.typingInSearch = typing;
    s.rowCount = rows;
    s.selectedRow = selected;
    return s;
}

// Typing and rows are set, but neither page flag is. This shows that the search keys depend on the
// page and not just on a focused text field.
PaletteKeyState otherPage()
{
    PaletteKeyState s;
    s.typingInSearch = true; // focus in a field of another page
    s.rowCount = 3;
    return s;
}

} // namespace

TEST(PaletteKeys, Table)
{
    using A = PaletteKeyAction;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        PaletteKeyState state;
        // Holds whether the key was handled, the action, and for selectRow the row to select. An
        // empty {} is the default outcome, which the rows use for keys that are left alone.
        PaletteKeyOutcome expected;
    };
    // Arrow keys move by one and are then kept within the rows: with 3 rows, down from 2 stays at
    // 2 and up from 0 stays at 0. Without a selection both directions give row 0. The arrows and
    // return act only while typing in the search field, because a focused table handles them
    // itself and would otherwise react twice. On home, a modifier turns slash and return into keys
    // that are left alone.
    const Case cases[] = {
        {"escape on home hides", Qt::Key_Escape, {}, home(), {true, A::hideWindow}},
        {"escape on a page goes home", Qt::Key_Escape, {}, falvePage(false, 0, -1), {true, A::displayHome}},
        {"escape on another page goes home", Qt::Key_Escape, {}, otherPage(), {true, A::displayHome}},
        {"slash on home searches", Qt::Key_Slash, {}, home(), {true, A::showSearch}},
        {"ctrl+slash on home is left alone", Qt::Key_Slash, Qt::ControlModifier, home(), {}},
        {"alt+return on home is left alone", Qt::Key_Return, Qt::AltModifier, home(), {}},
        {"meta+slash on home is left alone", Qt::Key_Slash, Qt::MetaModifier, home(), {}},
        {"return on home hands off", Qt::Key_Return, {}, home(), {true, A::falve}},
        {"a letter on home is left alone", Qt::Key_A, {}, home(), {}},
        {"down on home is left alone", Qt::Key_Down, {}, home(), {}},
        {"return while typing chooses", Qt::Key_Return, {}, falvePage(true, 3, 1), {true, A::chooseResult}},
        {"down moves one row", Qt::Key_Down, {}, falvePage(true, 3, 1), {true, A::selectRow, 2}},
        {"up moves one row", Qt::Key_Up, {}, falvePage(true, 3, 1), {true, A::selectRow, 0}},
        {"down on the last row stays", Qt::Key_Down, {}, falvePage(true, 3, 2), {true, A::selectRow, 2}},
        {"up on the first row stays", Qt::Key_Up, {}, falvePage(true, 3, 0), {true, A::selectRow, 0}},
        {"down without a selection takes row 0", Qt::Key_Down, {}, falvePage(true, 3, -1), {true, A::selectRow, 0}},
        {"up without a selection takes row 0", Qt::Key_Up, {}, falvePage(true, 3, -1), {true, A::selectRow, 0}},
        {"arrows with no rows are left alone", Qt::Key_Down, {}, falvePage(true, 0, -1), {}},
        {"arrows with the table focused are the table's", Qt::Key_Down, {}, falvePage(false, 3, 1), {}},
        {"return with the table focused is the table's", Qt::Key_Return, {}, falvePage(false, 3, 1), {}},
        {"other pages leave return alone", Qt::Key_Return, {}, otherPage(), {}},
        {"a letter while typing is the field's", Qt::Key_A, {}, falvePage(true, 3, 1), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paletteKey(c.key, c.modifiers, c.state), c.expected) << c.name;
}

TEST(PaletteLayout, PageFramesKeepTheTopEdge)
{
    const QRect screen(0, 0, 1440, 900);
    struct Case {
        const char* name;
        QRect old;
        int tag;
        // Empty when no screen is known; the frame is then not limited at all.
        std::optional<QRect> available;
        QRect expected;
    };
    // The page height replaces the old height while the top, the left edge and the width stay. If
    // the bottom would pass the area, the page moves up: 600 + 516 is 1116, beyond 900, so the top
    // becomes 384. If the area is lower than the page, the height shrinks to the area's 500 and
    // the top to its 40. In the offset case the bottom is 725 and the area ends at 800, so nothing
    // moves.
    const Case cases[] = {
        {"home to search: top stays", QRect(100, 200, 500, 313), 0, screen, QRect(100, 200, 500, 330)},
        {"tall to short: top stays", QRect(100, 200, 500, 516), 3, screen, QRect(100, 200, 500, 385)},
        {"inbox page", QRect(100, 200, 500, 330), 1, screen, QRect(100, 200, 500, 440)},
        {"unknown tag takes 425", QRect(100, 200, 500, 330), 9, screen, QRect(100, 200, 500, 425)},
        {"bottom would fall off: it sits on the area's bottom", QRect(100, 600, 500, 313), 4, screen,
         QRect(100, 900 - 516, 500, 516)},
        {"area lower than the page: the area's height", QRect(100, 50, 500, 313), 4, QRect(0, 40, 1440, 500),
         QRect(100, 40, 500, 500)},
        {"an area with an offset origin", QRect(2000, 300, 500, 313), 2, QRect(1440, 24, 1280, 776),
         QRect(2000, 300, 500, 425)},
        {"no screen: the page's height", QRect(10, 5000, 500, 313), 4, std::nullopt, QRect(10, 5000, 500, 516)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pageFrame(c.old, pageHeight(c.tag), c.available), c.expected) << c.name;

    // Going home changes the width too, to 484 by 313, and keeps the top left corner.
    EXPECT_EQ(homeFrame(QRect(100, 200, 500, 516)), QRect(100, 200, 484, 313));
}

TEST(PaletteCommandLine, Switches)
{
    using M = CommandLine::Mode;
    struct Case {
        QStringList arguments;
        M mode;
        // Empty unless the mode is unknown; then it holds the switch exactly as typed, dashes
        // included.
        QString unknown;
    };
    // Options that take a value consume the next word whatever it looks like: after --name, the
    // word --bogus is a value and not an unknown switch. After -stylesheet x.qss, however, -x
    // stands on its own and is reported. Qt's options are accepted with one dash or two, but the
    // palette's own need their exact spelling, so -self-test is unknown.
    const Case cases[] = {
        {{}, M::run, {}},
        {{"file:///tmp/x"}, M::run, {}}, // plain arguments are ignored
        {{"--self-test"}, M::selfTest, {}},
        {{"--bogus", "--self-test"}, M::selfTest, {}}, // self-test wins wherever it is
        {{"-h"}, M::help, {}},
        {{"--help", "--bogus"}, M::help, {}},
        {{"--version"}, M::version, {}},
        {{"--bogus"}, M::unknown, "--bogus"},
        {{"-self-test"}, M::unknown, "-self-test"},
        // Qt's own options are Qt's, with their values.
        {{"-display", ":3", "-platform", "xcb", "-style", "Fusion", "-reverse"}, M::run, {}},
        {{"--platform", "offscreen", "--name", "--bogus"}, M::run, {}},
        {{"-stylesheet", "x.qss", "-x"}, M::unknown, "-x"},
    };
    for (const Case& c : cases) {
        const CommandLine parsed = CommandLine::parse(c.arguments);
        EXPECT_EQ(parsed.mode, c.mode) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.unknownSwitch, c.unknown);
    }
    // Every switch, both keys and the environment it reads.
    for (const char* word : {"--self-test", "--help", "-h", "--version", "Ctrl+Alt+Space", "Ctrl+Alt+BackSpace",
                             "DISPLAY", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "TMPDIR", "QT_LOGGING_RULES"})
        EXPECT_TRUE(CommandLine::usage().contains(QLatin1String(word))) << word;
    // Keeps the help text readable in a terminal 80 columns wide, so a longer line in usage()
    // fails here.
    for (const QString& line : CommandLine::usage().split(u'\n'))
        EXPECT_LE(line.size(), 80) << line.toStdString();
}

TEST(PaletteRoutes, LookupByHostThenName)
{
    // The two builders differ in kind. An app gets the same desktop file address whatever its
    // name, so only the name can decide its route.
    const auto site = [](const char* name, const char* url) {
        return AppTarget{name, AppTarget::Kind::destination, QUrl(url), std::nullopt, {}};
    };
    const auto app = [](const char* name) {
        return AppTarget{name, AppTarget::Kind::installed, QUrl("file:///usr/share/applications/x.desktop"),
                         std::nullopt, {}};
    };
    using R = std::optional<std::pair<QString, ModelRoute>>;
    struct Case {
        AppTarget target;
        R expected;
    };
    // The label in the result belongs to the route, not to the target: a site called Anything on
    // higgsfield.ai gives Kling, and the app codex gives GPT. Upper and lower case make no
    // difference, as KlingAI.com and GEMINI show. The kind matters as well: Kimi has a route as an
    // installed app but none as a website, so a name match alone is not enough for a site.
    const Case cases[] = {
        {site("LTX", "https://ltx.studio/"), std::pair{QStringLiteral("LTX"), ModelRoute::ltx}},
        {site("Anything", "https://higgsfield.ai/x"), std::pair{QStringLiteral("Kling"), ModelRoute::kling}},
        {site("Kling", "https://KlingAI.com/"), std::pair{QStringLiteral("Kling"), ModelRoute::kling}},
        {site("TypeSafe", "https://typesafe.ai/"), std::pair{QStringLiteral("JEV"), ModelRoute::decision}},
        {site("Kimi", "https://www.kimi.com/"), std::nullopt}, // the website has no route
        {app("Kimi"), std::pair{QStringLiteral("Kimi"), ModelRoute::kimiDesktop}},
        {site("Claude", "https://claude.ai/"), std::pair{QStringLiteral("Claude"), ModelRoute::claude}},
        {app("ChatGPT"), std::pair{QStringLiteral("GPT"), ModelRoute::gpt}},
        {app("codex"), std::pair{QStringLiteral("GPT"), ModelRoute::gpt}},
        {app("GEMINI"), std::pair{QStringLiteral("Gemini"), ModelRoute::gemini}},
        {app("Grok"), std::pair{QStringLiteral("Grok"), ModelRoute::grok}},
        {app("Cursor"), std::nullopt},
    };
    // routeOf is called on the class, so the lookup is tested without building a delegate or its
    // window.
    for (const Case& c : cases)
        EXPECT_EQ(AppDelegate::routeOf(c.target), c.expected) << c.target.name.toStdString();
}
