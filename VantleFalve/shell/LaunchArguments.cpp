#include "VantleFalve/shell/LaunchArguments.h"

#include <QRegularExpression>

namespace vantle {

namespace {

// The argument after the first occurrence of name; none when absent or last.
std::optional<QString> valueAfter(const QStringList& arguments, const QString& name)
{
    const qsizetype i = arguments.indexOf(name);
    if (i < 0 || i + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(i + 1);
}

} // namespace

LaunchArguments parseLaunchArguments(const QStringList& arguments)
{
    using Kind = RenderRequest::Kind;
    static const std::pair<const char*, Kind> switches[] = {
        {"--render-preview", Kind::Picker},
        {"--render-decision-preview", Kind::Decision},
        {"--render-activity-preview", Kind::Activity},
        {"--render-connections-preview", Kind::Connections},
    };
    LaunchArguments result;
    for (const auto& [name, kind] : switches) {
        const auto path = valueAfter(arguments, QLatin1String(name));
        if (!path)
            continue;
        RenderRequest request;
        request.kind = kind;
        request.outputPath = *path;
        if (kind != Kind::Connections)
            request.appearance = valueAfter(arguments, QStringLiteral("--appearance"));
        if (kind == Kind::Activity)
            request.fixture = valueAfter(arguments, QStringLiteral("--fixture"));
        if (kind == Kind::Connections)
            request.fixture = valueAfter(arguments, QStringLiteral("--fixture")).value_or(QStringLiteral("unavailable"));
        result.render = request;
        return result;
    }
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (scheme.match(arguments.at(i)).hasMatch())
            result.urls << arguments.at(i);
    }
    return result;
}

} // namespace vantle
