#pragma once
// Whether a program can open its windows, asked before QApplication exists:
// Qt aborts the process when its platform plugin cannot reach a display, so
// each program says one line and ends with status 1 instead.

#include <QString>
#include <QStringList>

namespace vantle {

// The display a program's Qt would use: Qt's platform (-platform, else
// QT_QPA_PLATFORM), the X display (-display, else DISPLAY) and
// WAYLAND_DISPLAY.
struct DisplayChoice {
    QString platform;
    QString display;
    QString waylandDisplay;

    // From the command line (Qt's options, with one or two dashes) and then
    // the environment.
    static DisplayChoice fromProcess(const QStringList& arguments);
};

// Empty when a window can be shown: a platform that needs no display
// (offscreen, minimal, vnc...), an X display that answers, or an explicit
// Wayland platform with WAYLAND_DISPLAY. Otherwise the one line to say, with
// its line feed: "no display: cannot open DISPLAY :93; set DISPLAY or
// <otherwise>". Without an explicit platform the programs need X11 (a Wayland
// session through XWayland), so WAYLAND_DISPLAY alone does not count.
QString missingDisplayLine(const DisplayChoice& choice, const QString& otherwise);

} // namespace vantle
