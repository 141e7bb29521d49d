// Command-line and URL rules of the menu-bar app, as tables.
#include "VantleFalve/shell/DecisionUrl.h"
#include "VantleFalve/shell/LaunchArguments.h"

#include <gtest/gtest.h>

using namespace vantle;
using K = RenderRequest::Kind;

// A switch counts when an argument follows it, and that argument becomes the path whatever it
// looks like: `--render-preview --appearance` renders to a file named --appearance. With two
// complete switches one render comes out, and other.png is dropped.
TEST(LaunchArguments, RenderSwitchTable)
{
    // nullopt means no render was asked for; a misspelt switch, or one joined to its value with
    // `=`, ends there too.
    struct Case {
        QStringList args;
        std::optional<RenderRequest> render;
    };
    // Typed, so that an absent option stays apart from a given one. It also stands where a kind
    // ignores an option: the connections render drops `--appearance dark`, and the decision render
    // drops `--fixture x`.
    const auto none = std::optional<QString>();
    // Fields are kind, path, appearance, fixture. A repeated option keeps its first value, so dark
    // then light gives dark, and a value is passed on unchecked, as Dark shows.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--render-preview"}, std::nullopt},
        {{"--render-preview", "out.png"}, RenderRequest{K::Picker, "out.png", none, none}},
        {{"--appearance", "light", "--render-preview", "--appearance"},
         RenderRequest{K::Picker, "--appearance", "light", none}},
        {{"--render-preview", "out.png", "--render-activity-preview", "other.png"},
         RenderRequest{K::Picker, "out.png", none, none}},
        // Last argument: passed over, the next switch in the order is looked at.
        {{"--render-activity-preview", "a.png", "--fixture", "empty", "--render-preview"},
         RenderRequest{K::Activity, "a.png", none, "empty"}},
        {{"--render-decision-preview", "d.png", "--appearance", "dark", "--appearance", "light", "--fixture", "x"},
         RenderRequest{K::Decision, "d.png", "dark", none}},
        {{"--render-activity-preview", "a.png", "--appearance", "Dark"},
         RenderRequest{K::Activity, "a.png", "Dark", none}},
        {{"--render-connections-preview", "c.png", "--appearance", "dark"},
         RenderRequest{K::Connections, "c.png", none, "unavailable"}},
        {{"--render-connections-preview", "c.png", "--fixture", "installing"},
         RenderRequest{K::Connections, "c.png", none, "installing"}},
        {{"--appearance", "dark", "--fixture"}, std::nullopt},
        {{"--Render-Preview", "out.png"}, std::nullopt},
        {{"--render-preview=out.png"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parseLaunchArguments(QStringList{"/usr/bin/vantle-falve"} + c.args);
        EXPECT_EQ(parsed.render, c.render) << c.args.join(' ').toStdString();
    }
}

// The first argument that settles the matter wins: `-h --bogus` is Help, while `--bogus --help` is
// Unknown. This check has to step over the same values as parseLaunchArguments, or a path named
// --help would count as a call for help.
TEST(LaunchArguments, CommandLineActionTable)
{
    using A = CommandLineAction;
    using AK = CommandLineAction::Kind;
    struct Case {
        QStringList args;
        A action;
    };
    // Run, Help and Version leave the argument empty; Unknown and MissingValue carry the offending
    // argument as typed, with any `=value` still on it, because the refusal text names it.
    const auto act = [](AK kind, const QString& argument = {}) { return A{kind, argument}; };
    // A missing render path is refused, but a missing option value is not: for the former
    // parseLaunchArguments returns no render, which alone would look like a normal start.
    const Case cases[] = {
        {{}, act(AK::Run)},
        {{"vantle-decision://review?task=t1"}, act(AK::Run)},
        {{"--render-preview", "out.png", "--appearance", "light"}, act(AK::Run)},
        {{"--help"}, act(AK::Help)},
        {{"-h", "--bogus"}, act(AK::Help)},
        {{"--bogus", "--help"}, act(AK::Unknown, "--bogus")},
        {{"--version"}, act(AK::Version)},
        // A switch's value is never an option of its own.
        {{"--render-preview", "--help"}, act(AK::Run)},
        {{"--render-preview", "-h", "--fixture", "--version"}, act(AK::Run)},
        {{"--render-preview=out.png"}, act(AK::Unknown, "--render-preview=out.png")},
        {{"--Render-Preview", "out.png"}, act(AK::Unknown, "--Render-Preview")},
        {{"-v"}, act(AK::Unknown, "-v")},
        // A render switch without its path is a mistake, never the tray app.
        {{"--render-preview"}, act(AK::MissingValue, "--render-preview")},
        {{"--render-decision-preview", "d.png", "--render-activity-preview"},
         act(AK::MissingValue, "--render-activity-preview")},
        // An option that is last has no value: the render takes its default.
        {{"--render-connections-preview", "c.png", "--fixture"}, act(AK::Run)},
        {{"--render-preview", "p.png", "--appearance"}, act(AK::Run)},
        {{"--appearance"}, act(AK::Run)},
        // A render takes any value: others than the ones it names render its
        // default (dark, the plain report, "unavailable").
        {{"--render-preview", "p.png", "--appearance", "purple"}, act(AK::Run)},
        {{"--render-activity-preview", "a.png", "--appearance", "Dark"}, act(AK::Run)},
        {{"--render-activity-preview", "a.png", "--fixture", "nosuch"}, act(AK::Run)},
        {{"--render-connections-preview", "c.png", "--fixture", "empty"}, act(AK::Run)},
        {{"--render-activity-preview", "a.png", "--fixture", "verdict", "--appearance", "dark"}, act(AK::Run)},
        // Without a render the options are not used.
        {{"--appearance", "purple"}, act(AK::Run)},
        // Qt's own options pass, with their values.
        {{"-platform", "offscreen", "-reverse", "--style", "Fusion"}, act(AK::Run)},
        {{"-session", "--not-ours"}, act(AK::Run)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandLineAction(QStringList{"vantle-falve"} + c.args), c.action) << c.args.join(' ').toStdString();
}

TEST(LaunchArguments, RefusalsSayWhatWasWrongAndTheUsageLineNamesEverySwitch)
{
    // Goes from raw arguments to the finished line, so the decision and its wording are checked
    // together.
    const auto refusal = [](const QStringList& args) {
        return refusalLine(QStringLiteral("vantle-falve"), commandLineAction(QStringList{"vantle-falve"} + args));
    };
    EXPECT_EQ(refusal({"--render-preview"}), QStringLiteral("vantle-falve: --render-preview needs an output path"));
    EXPECT_EQ(refusal({"--render-activity-preview", "a.png", "--render-connections-preview"}),
              QStringLiteral("vantle-falve: --render-connections-preview needs an output path"));
    EXPECT_EQ(refusal({"-x"}), QStringLiteral("vantle-falve: unknown option -x"));

    const QString line = usageLine(QStringLiteral("vantle-falve"));
    // The space searched for after the name makes it match to its end; a longer switch that starts
    // the same would not satisfy it.
    for (const char* name : {"--help", "--version", "--render-preview", "--render-decision-preview",
                             "--render-activity-preview", "--render-connections-preview", "--appearance", "--fixture"})
        EXPECT_TRUE(line.contains(QLatin1String(name) + QLatin1Char(' '))) << name;
}

TEST(LaunchArguments, UrlsOnlyWithoutRender)
{
    // Two URLs stand around an option pair. Neither --appearance nor its value dark may land in
    // the list, and the URLs keep their order and their typed case.
    auto parsed = parseLaunchArguments({"vantle-falve", "VANTLE-DECISION://review?task=t1", "--appearance",
                                        "dark", "vantle-decision://connect/claude"});
    EXPECT_FALSE(parsed.render);
    EXPECT_EQ(parsed.urls, (QStringList{"VANTLE-DECISION://review?task=t1", "vantle-decision://connect/claude"}));
    // A render takes over the whole run: this URL has a route of its own, yet it is dropped.
    parsed = parseLaunchArguments({"vantle-falve", "--render-preview", "x.png", "vantle-decision://review"});
    EXPECT_TRUE(parsed.urls.isEmpty());
}

// The scheme is matched without regard to case, but host and path must be exact. A URL that fits
// no route gives the default D{}, which is not the same as a Review with an empty task.
TEST(DecisionUrl, RoutingTable)
{
    using D = DecisionRoute;
    using RK = DecisionRoute::Kind;
    struct Case {
        QString url;
        D route;
    };
    // The connect path is compared after percent-decoding: %61 is the letter a, so cl%61ude passes
    // as claude. A query or fragment spoils a connect URL, even a bare `?`. A review URL is
    // looser: path, fragment and other query items are ignored, the first task wins (a, not b),
    // %20 and %2F are decoded, and + stays a plus.
    const Case cases[] = {
        {"vantle-decision://connect/claude", D{RK::Connections, {}}},
        {"VANTLE-Decision://connect/claude", D{RK::Connections, {}}},
        {"vantle-decision://connect/cl%61ude", D{RK::Connections, {}}},
        {"vantle-decision://connect:99/claude", D{RK::Connections, {}}},
        {"vantle-decision://connect/claude?x=1", D{}},
        {"vantle-decision://connect/claude?", D{}},
        {"vantle-decision://connect/claude#top", D{}},
        {"vantle-decision://connect/Claude", D{}},
        {"vantle-decision://Connect/claude", D{}},
        {"vantle-decision://connect/claude/", D{}},
        {"vantle-decision://connect", D{}},
        {"VANTLE-DECISION://review?task=t1", D{RK::Review, "t1"}},
        {"vantle-decision://Review?task=t1", D{}},
        {"vantle-decision://REVIEW?task=t1", D{}},
        {"vantle-decision://review", D{RK::Review, {}}},
        {"vantle-decision://review?task=", D{RK::Review, {}}},
        {"vantle-decision://review?task", D{RK::Review, {}}},
        {"vantle-decision://review?id=7", D{RK::Review, {}}},
        {"vantle-decision://review/anything?task=a&task=b", D{RK::Review, "a"}},
        {"vantle-decision://review?x=1&task=a%20b%2Fc+d#frag", D{RK::Review, "a b/c+d"}},
        {"vantle-decision://review?task=%E2%8C%A5", D{RK::Review, QString::fromUtf8("\u2325")}},
        {"vantle-decision://review?task=%FF", D{RK::Review, {}}}, // not UTF-8: no usable id
        {"vantle-decision://review?task=%zz", D{}},               // not a URL at all
        {"vantle-decision://review?task=a b", D{}},
        {"vantle-decision:review?task=t1", D{}},
        {"https://review?task=t1", D{}},
        {"vantle-decisions://review?task=t1", D{}},
        {"review?task=t1", D{}},
        {"", D{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(routeDecisionUrl(c.url), c.route) << c.url.toStdString();
}
