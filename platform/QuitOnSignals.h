#pragma once
// SIGTERM, SIGINT and SIGHUP end the program through its event loop, so its
// normal shut-down runs: key grabs, bus names and files are released as on a
// "Quit". Neither waits for a window to agree to close.

class QObject;

namespace vantle {

// Ends the main event loop (and any nested one, such as an open menu's or a
// dialog's) now, whatever the windows say; the shut-down connected to
// aboutToQuit runs as the loop returns.
void quitNow();
// Whether quitNow() ran (a signal or "Quit"), e.g. while a launch still
// waited for another instance.
bool quitRequested();

// Installs the handlers once; context owns the notifier that hears them.
// Also ends every child process group and removes every private directory
// (endChildProcesses()) as the application is about to quit, however it
// quits.
void quitOnSignals(QObject* context);

} // namespace vantle
