#pragma once
// Qt's own command-line options (-platform, -display, -style, ...), which
// QApplication takes off the command line. A session manager or a user may
// pass them to any of our programs, so their command lines let them through.

#include <QString>
#include <QStringList>

namespace vantle {

enum class QtOption {
    None,      // not one of Qt's options
    Flag,      // stands alone, e.g. -reverse
    WithValue, // takes the next argument, e.g. -platform offscreen
};

// argument as given, with one or two leading dashes ("-style", "--style").
QtOption qtOption(const QString& argument);

// The value given to one of Qt's options ("platform", "display") among the
// arguments, with one or two dashes; empty when not given.
QString qtOptionValue(const QStringList& arguments, const QString& option);

} // namespace vantle
