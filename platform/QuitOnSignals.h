#pragma once
// SIGTERM, SIGINT and SIGHUP end the program through its event loop
// (QCoreApplication::quit), so its normal shut-down runs: key grabs, bus
// names and files are released as on a "Quit".

class QObject;

namespace vantle {

// Installs the handlers once; context owns the notifier that hears them.
void quitOnSignals(QObject* context);

} // namespace vantle
