/*
 * Reads the command line in two independent passes. commandLineAction() walks it from left to
 * right, skipping the values of switches, and decides between running, printing help or version,
 * and refusing; refusalLine() words the refusals. parseLaunchArguments() validates nothing: it
 * looks up the switches by name and yields either one render request or the URLs. The render
 * switch names are repeated in both passes and in both usage texts, so a new switch has to be
 * added to each of them.
 */
#include "VantleFalve/shell/LaunchArguments.h"
#include "platform/QtOptions.h"

#include <QRegularExpression>

namespace vantle {

namespace {

// The argument after the first occurrence of name; none when absent or last.
std::optional<QString> valueAfter(const QStringList& arguments, const QString& name)
{
    // Whole arguments are compared, and only the first occurrence counts: "--appearance light
    // --appearance dark" gives "light".
    const qsizetype i = arguments.indexOf(name);
    if (i < 0 || i + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(i + 1);
}

} // namespace

LaunchArguments parseLaunchArguments(const QStringList& arguments)
{
    using Kind = RenderRequest::Kind;
    // The order of this table, not of the command line, decides between several render switches:
    // "--render-activity-preview a.png --render-preview b.png" gives a Picker render into b.png.
    static const std::pair<const char*, Kind> switches[] = {
        {"--render-preview", Kind::Picker},
        {"--render-decision-preview", Kind::Decision},
        {"--render-activity-preview", Kind::Activity},
        {"--render-connections-preview", Kind::Connections},
    };
    LaunchArguments result;
    for (const auto& [name, kind] : switches) {
        // A switch in last place has no path and is passed over here; commandLineAction() is what
        // reports it as MissingValue.
        const auto path = valueAfter(arguments, QLatin1String(name));
        if (!path)
            continue;
        RenderRequest request;
        request.kind = kind;
        request.outputPath = *path;
        // A connections render takes no appearance, so a given one is left out of the request.
        if (kind != Kind::Connections)
            request.appearance = valueAfter(arguments, QStringLiteral("--appearance"));
        if (kind == Kind::Activity)
            request.fixture = valueAfter(arguments, QStringLiteral("--fixture"));
        // The default is filled in here for connections only. An activity render without a fixture
        // keeps none, so whoever draws it can tell a missing name from a given one.
        if (kind == Kind::Connections)
            request.fixture = valueAfter(arguments, QStringLiteral("--fixture")).value_or(QStringLiteral("unavailable"));
        result.render = request;
        // Returning before the URL scan keeps urls empty whenever a render is asked for.
        return result;
    }
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (scheme.match(arguments.at(i)).hasMatch())
            result.urls << arguments.at(i);
    }
    return result;
}

CommandLineAction commandLineAction(const QStringList& arguments)
{
    using Kind = CommandLineAction::Kind;
    static const QStringList renders = {
        QStringLiteral("--render-preview"), QStringLiteral("--render-decision-preview"),
        QStringLiteral("--render-activity-preview"), QStringLiteral("--render-connections-preview"),
    };
    static const QStringList options = {QStringLiteral("--appearance"), QStringLiteral("--fixture")};
    // Starts at 1 to leave out the program path. The first argument that decides ends the walk:
    // "--version --bogus" gives Version, "--bogus --version" gives Unknown.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))
            return {Kind::Help, {}};
        if (arg == QStringLiteral("--version"))
            return {Kind::Version, {}};
        if (renders.contains(arg) || options.contains(arg)) {
            // A render switch needs its output path; an option that is last
            // has no value, and the render takes its default.
            if (i + 1 >= arguments.size())
                return renders.contains(arg) ? CommandLineAction{Kind::MissingValue, arg} : CommandLineAction{};
            // With the switch at index 1, this moves to 2 and the loop's own step to 3, so the
            // value at 2 is never examined.
            ++i; // its value, whatever it looks like
            continue;
        }
        // A lone "-" starts with a dash too, so it needs its own exemption to avoid being treated
        // as an option.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QStringLiteral("-"))
            continue; // a URL, or a word the app does not use
        // Qt's own options pass, with their values.
        if (const QtOption qt = qtOption(arg); qt != QtOption::None) {
            // In "-platform offscreen --bogus" the word "offscreen" is stepped over and "--bogus"
            // is refused. If the Qt option comes last, the index passes the end and the result is
            // Run.
            if (qt == QtOption::WithValue)
                ++i;
            continue;
        }
        return {Kind::Unknown, arg};
    }
    return {Kind::Run, {}};
}

QString refusalLine(const QString& program, const CommandLineAction& action)
{
    using Kind = CommandLineAction::Kind;
    // There is no default branch, so a compiler that checks enum switches can warn when a new kind
    // is not handled. The kinds that refuse nothing give a null string.
    switch (action.kind) {
    case Kind::Unknown:
        // The two-argument arg() fills both places in one pass, so a "%2" inside the program name
        // is not replaced in turn. Two chained calls would lose that.
        return QStringLiteral("%1: unknown option %2").arg(program, action.argument);
    case Kind::MissingValue:
        return QStringLiteral("%1: %2 needs an output path").arg(program, action.argument);
    case Kind::Run:
    case Kind::Help:
    case Kind::Version:
        break;
    }
    return {};
}

QString usageLine(const QString& program)
{
    return QStringLiteral("Usage: %1 [--help | --version | --render-preview PATH | --render-decision-preview PATH |"
                          " --render-activity-preview PATH | --render-connections-preview PATH]"
                          " [--appearance light|dark] [--fixture NAME] [URL...]")
        .arg(program);
}

QString usageText(const QString& program)
{
    // One arg() call replaces every %1, which fills the program name into all five synopsis lines.
    // Keep other percent-and-digit pairs out of this text, as arg() would take them for places to
    // fill.
    return QStringLiteral(
               "Usage: %1 [URL...]\n"
               "       %1 --render-preview PATH [--appearance light|dark]\n"
               "       %1 --render-decision-preview PATH [--appearance light|dark]\n"
               "       %1 --render-activity-preview PATH [--appearance light|dark] [--fixture NAME]\n"
               "       %1 --render-connections-preview PATH [--fixture NAME]\n"
               "\n"
               "VANTLE Falve, the tray companion of the local VANTLE server. Without a render\n"
               "switch it runs in the tray (one instance per session); Super+Alt+J or Ctrl+Alt+J\n"
               "opens the project picker. Running it again while it runs opens the Activity window.\n"
               "\n"
               "Options:\n"
               "  --render-preview PATH               draw the project picker into a PNG file and exit\n"
               "  --render-decision-preview PATH      draw the decision card into a PNG file and exit\n"
               "  --render-activity-preview PATH      draw the Activity window into a PNG file and exit\n"
               "  --render-connections-preview PATH   draw the Connections window into a PNG file and exit\n"
               "  --appearance light|dark             colour scheme of a render: \"light\" or \"dark\", exactly;\n"
               "                                      any other value, or none, renders dark\n"
               "  --fixture NAME                      sample data of the activity render (offline, empty,\n"
               "                                      verdict, finished; any other, or none: the plain\n"
               "                                      report) or the connections render (verification,\n"
               "                                      installing, account; any other, or none:\n"
               "                                      unavailable)\n"
               "  -h, --help                          show this help and exit\n"
               "  --version                           show the version and exit\n"
               "  URL                                 a vantle-decision: address, for example\n"
               "                                      vantle-decision://review?task=ID or\n"
               "                                      vantle-decision://connect/claude\n"
               "\n"
               "Environment:\n"
               "  VANTLE_PORT          the VANTLE server's port on 127.0.0.1 (default 4329)\n"
               "  VANTLE_RUNTIME_DIR   the server's runtime directory with its token\n"
               "                       (default ~/.local/share/vantle)\n"
               "  VANTLE_PICKER_HEAP_KEPT_MS\n"
               "                       how long a hidden picker keeps the memory its\n"
               "                       show freed, in ms (default 5000; the benchmark\n"
               "                       shortens it)\n"
               "  QT_LOGGING_RULES     e.g. \"vantle.*.debug=true\" for debug lines on standard error\n")
        .arg(program);
}

} // namespace vantle
