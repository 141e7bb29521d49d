#pragma once
// The command line of VANTLE Falve: one of four offscreen render switches
// with its output path and options, or the running app (with any URLs given
// by the desktop, e.g. "vantle-falve vantle-decision://review?task=t1").

#include <QString>
#include <QStringList>
#include <optional>

namespace vantle {

struct RenderRequest {
    enum class Kind { Picker, Decision, Activity, Connections };
    Kind kind = Kind::Picker;
    QString outputPath;
    std::optional<QString> appearance; // picker, decision, activity
    std::optional<QString> fixture;    // activity, connections ("unavailable" when missing)
    bool operator==(const RenderRequest&) const = default;
};

struct LaunchArguments {
    std::optional<RenderRequest> render;
    QStringList urls; // only without a render: arguments that carry a URL scheme
};

// arguments: the whole command line, the program path first.
LaunchArguments parseLaunchArguments(const QStringList& arguments);

// What the command line asks for before anything starts: the first of
// "--help"/"-h", "--version", an option nobody knows or a render switch
// without its output path decides; otherwise the program runs (a render or
// the app). The value after a switch that takes one is never read as an
// option ("--render-preview --help" renders into a file named "--help").
// Qt's own options (-platform, -display, ...) are known. A render takes any
// appearance and fixture: "dark" and "light" choose their scheme and any
// other appearance, or none ("--appearance" last), renders dark; a fixture a
// render does not name renders its plain sample.
struct CommandLineAction {
    enum class Kind { Run, Help, Version, Unknown, MissingValue };
    Kind kind = Kind::Run;
    QString argument; // the unknown option, or the render switch without its path
    bool operator==(const CommandLineAction&) const = default;
};
CommandLineAction commandLineAction(const QStringList& arguments);

// The full help (every switch), the usage line shown after a mistake (it
// names every switch), and the one-line message for a refused command line.
QString usageText(const QString& program);
QString usageLine(const QString& program);
QString refusalLine(const QString& program, const CommandLineAction& action);

} // namespace vantle
