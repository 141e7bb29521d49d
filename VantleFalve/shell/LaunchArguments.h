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

} // namespace vantle
