#pragma once
// The command line of vantle-brindel: "--self-test" anywhere runs only the
// self-test; "--help"/"-h" and "--version" print and exit; any other switch
// is refused with a usage line, but Qt's own options (-display, -platform,
// ...) pass to QApplication. Plain arguments (not starting with '-') are
// ignored, as a desktop launcher may pass them.

#include <QString>
#include <QStringList>

namespace vantle::palette {

struct CommandLine {
    enum class Mode { run, selfTest, help, version, unknown };
    Mode mode = Mode::run;
    QString unknownSwitch;

    static CommandLine parse(const QStringList& arguments); // without the program name
    static QString usage();       // every switch, ends with a line feed
    static QString versionLine(); // "VANTLE Brindel 1.7.0\n"
    static QString unknownLine(const QString& argument);
};

} // namespace vantle::palette
