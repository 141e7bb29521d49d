#pragma once
// The transport of the local subscription routes (Claude, Gemini, Kimi Code,
// Grok) and of the installed-clients check: the bundle's bridge script, run
// by an isolated Python with the prompt on its standard input. Its output is
// cut to what the page shows.

#include "palette/routes/Inbox.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>

namespace vantle {
class ChildProcess;
}

namespace vantle::palette {

class BridgeScript final : public QObject {
    Q_OBJECT
public:
    // resources: the bundle's resources, which hold the script and Python.
    explicit BridgeScript(QString resources, QObject* parent = nullptr);

    // Python runtimes of the script, first executable wins (empty: the
    // app's own, the main app's, then the system's).
    QStringList runtimes;

    // How one run ended.
    struct End {
        bool launched = false;   // the script ran
        bool exitedZero = false; // and exited with status 0
        QString output;          // its output, cut and trimmed (empty when it did not run)
        QString text;            // what to show: the output, else why there is none
    };

    // Runs the script with these arguments; a failure when no runtime or
    // no script is there. Otherwise done runs once with the run's end.
    std::expected<void, InboxFailure> start(const QStringList& arguments, const QString& input,
                                            std::function<void(const End&)> done);
    // Ends the running script's whole process group; its end is still reported.
    void cancel();

private:
    QString m_resources;
    QPointer<ChildProcess> m_running;
};

} // namespace vantle::palette
