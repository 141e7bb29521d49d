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
// "--help"/"-h", "--version", an option nobody knows or a switch without its
// value decides; otherwise the program runs (a render or the app). The value
// after a switch that takes one is never read as an option ("--render-preview
// --help" renders into a file named "--help"). Qt's own options (-platform,
// -display, ...) are known. A render's appearance and fixture must be among
// the known ones (knownAppearances, knownFixtures).
struct CommandLineAction {
    enum class Kind { Run, Help, Version, Unknown, MissingValue, BadValue };
    Kind kind = Kind::Run;
    QString argument; // the unknown option, or the switch without (or with a bad) value
    QString value;    // BadValue: the value given
    QStringList known; // BadValue: the values that switch takes there
    bool operator==(const CommandLineAction&) const = default;
};
CommandLineAction commandLineAction(const QStringList& arguments);

// The values a render understands: appearances of the picker, decision and
// activity renders; fixtures of the activity and connections renders.
QStringList knownAppearances();
QStringList knownFixtures(RenderRequest::Kind kind);

// The full help (every switch), the usage line shown after a mistake (it
// names every switch), and the one-line message for a refused command line.
QString usageText(const QString& program);
QString usageLine(const QString& program);
QString refusalLine(const QString& program, const CommandLineAction& action);

} // namespace vantle
