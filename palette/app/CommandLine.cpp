#include "palette/app/CommandLine.h"
#include "platform/QtOptions.h"

namespace vantle::palette {

CommandLine CommandLine::parse(const QStringList& arguments)
{
    if (arguments.contains(QStringLiteral("--self-test")))
        return {Mode::selfTest, {}};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return {Mode::help, {}};
        if (argument == QLatin1String("--version"))
            return {Mode::version, {}};
        // Qt's own options (-display, -platform, -style, ...) are Qt's to
        // take, with their values.
        if (const QtOption qt = qtOption(argument); qt != QtOption::None) {
            if (qt == QtOption::WithValue)
                ++i;
            continue;
        }
        if (argument.startsWith(u'-') && argument != QLatin1String("-"))
            return {Mode::unknown, argument};
    }
    return {Mode::run, {}};
}

QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: vantle-brindel [--self-test | --help | --version]\n"
        "VANTLE Brindel, the palette. Without a switch it starts the palette in its tray;\n"
        "a second launch shows the palette of the one already running.\n"
        "\n"
        "  --self-test  check the palette's safety rules and exit (no display needed)\n"
        "  -h, --help   show this help and exit\n"
        "  --version    show the version and exit\n"
        "\n"
        "Qt's own options (-display, -platform, -style, ...) are passed on to Qt.\n");
}

QString CommandLine::versionLine()
{
    return QStringLiteral("VANTLE Brindel 1.7.0\n");
}

QString CommandLine::unknownLine(const QString& argument)
{
    return QStringLiteral("vantle-brindel: unknown option %1\nUsage: vantle-brindel [--self-test | --help | --version]\n")
        .arg(argument);
}

QString CommandLine::qtValue(const QStringList& arguments, const QString& option)
{
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1Char('-') + option || argument == QLatin1String("--") + option)
            return arguments.at(i + 1);
    }
    return {};
}

bool CommandLine::hasDisplay(const QString& platform, const QString& display, const QString& waylandDisplay)
{
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")) && !platform.startsWith(QLatin1String("wayland")))
        return true; // offscreen, minimal, vnc...: no display needed
    if (platform.startsWith(QLatin1String("wayland")))
        return !waylandDisplay.isEmpty();
    return !display.isEmpty() || (platform.isEmpty() && !waylandDisplay.isEmpty());
}

} // namespace vantle::palette
