/*
 * Classifies a command-line argument by looking its bare name up in two fixed lists, and
 * separately fetches the argument that follows a named option. The two functions share no state,
 * and the lookup does not check its option name against the lists.
 */
#include "platform/QtOptions.h"

#include <QStringList>

namespace vantle {

QtOption qtOption(const QString& argument)
{
    static const QStringList withValue = {
        QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"), QStringLiteral("session"), QStringLiteral("display"),
        QStringLiteral("geometry"), QStringLiteral("style"), QStringLiteral("stylesheet"),
        QStringLiteral("name"), QStringLiteral("title"), QStringLiteral("visual"), QStringLiteral("qmljsdebugger"),
    };
    static const QStringList flags = {
        QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
        QStringLiteral("dograb"), QStringLiteral("sync"), QStringLiteral("cmap"),
    };
    if (!argument.startsWith(QLatin1Char('-')))
        return QtOption::None;
    const QString bare = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // "-style=Fusion" and "-stylesheet=file" carry their value.
    const qsizetype equals = bare.indexOf(QLatin1Char('='));
    // The value sits in the same argument, so "-style=Fusion" is a Flag: reporting WithValue would
    // make a caller skip the next argument as well.
    if (equals > 0 && (bare.startsWith(QLatin1String("style=")) || bare.startsWith(QLatin1String("stylesheet="))))
        return QtOption::Flag;
    if (withValue.contains(bare))
        return QtOption::WithValue;
    if (flags.contains(bare))
        return QtOption::Flag;
    return QtOption::None;
}

QString qtOptionValue(const QStringList& arguments, const QString& option)
{
    // Stopping one short of the end keeps at(i + 1) in range, so a trailing "-platform" with
    // nothing after it yields an empty string. The first match wins.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1Char('-') + option || argument == QLatin1String("--") + option)
            return arguments.at(i + 1);
    }
    return {};
}

} // namespace vantle
