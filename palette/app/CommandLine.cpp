/*
 * Sorts the program's arguments into one mode and supplies the texts that go with the modes.
 * Nothing here prints or exits: parse() returns a value, and the text functions return strings
 * that already end in a line feed. Apart from the self-test, the first argument that settles a
 * mode wins, so "--version --help" gives version.
 */
#include "palette/app/CommandLine.h"
#include "platform/QtOptions.h"

namespace vantle::palette {

CommandLine CommandLine::parse(const QStringList& arguments)
{
    // Searched over the whole list before the loop, so the self-test wins even after an unknown
    // switch or in the place of a Qt option's value.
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
            // The value is stepped over unread, so one starting with '-' is not refused as an
            // unknown switch. When the value is missing, the index just passes the end and the
            // loop stops.
            if (qt == QtOption::WithValue)
                ++i;
            continue;
        }
        // A lone "-" counts as a plain argument.
        if (argument.startsWith(u'-') && argument != QLatin1String("-"))
            return {Mode::unknown, argument};
    }
    return {Mode::run, {}};
}

QString CommandLine::usage()
{
    // The first line is repeated in unknownLine(); a new switch has to be added in both and in
    // parse().
    return QStringLiteral(
        "Usage: vantle-brindel [--self-test | --help | --version]\n"
        "VANTLE Brindel, the palette. Without a switch it starts the palette in its tray;\n"
        "a second launch shows the palette of the one already running.\n"
        "\n"
        "Keys (anywhere on the X11 desktop, acting when they are let go):\n"
        "  Ctrl+Alt+Space      with text selected in another application: hand it to the\n"
        "                      remembered destination, or open the palette to choose one\n"
        "  Ctrl+Alt+BackSpace  bring the destination's text back after the selection and\n"
        "                      return to the source window\n"
        "\n"
        "Options:\n"
        "  --self-test  check the palette's safety rules and exit (no display needed)\n"
        "  -h, --help   show this help and exit\n"
        "  --version    show the version and exit\n"
        "\n"
        "Qt's own options (-display, -platform, -style, ...) are passed on to Qt.\n"
        "\n"
        "Environment:\n"
        "  DISPLAY            the X display (a Wayland session through XWayland)\n"
        "  HOME               the home folder (without it, the account's home)\n"
        "  XDG_CONFIG_HOME    the settings folder: its vantle/app.vantle.Brindel.ini\n"
        "                     (default ~/.config)\n"
        "  XDG_DATA_HOME, XDG_DATA_DIRS\n"
        "                     where the installed applications' desktop entries are found\n"
        "  PATH               where the model routes' command-line clients are found\n"
        "  TMPDIR             where the scripts' private folders go (default /tmp)\n"
        "  QT_LOGGING_RULES   \"vantle.*.debug=true\" adds debug lines on standard error\n");
}

QString CommandLine::versionLine()
{
    return QStringLiteral("VANTLE Brindel 1.7.0\n");
}

QString CommandLine::unknownLine(const QString& argument)
{
    // A single arg() call puts the argument in as typed: a "%1" inside it is not replaced again.
    return QStringLiteral("vantle-brindel: unknown option %1\nUsage: vantle-brindel [--self-test | --help | --version]\n")
        .arg(argument);
}

} // namespace vantle::palette
