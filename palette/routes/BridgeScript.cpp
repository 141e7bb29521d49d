/*
 * Picks the first runnable Python, starts the bundled bridge script with it and turns the process
 * result into one End for the caller. start() reports a missing runtime or script through its
 * return value; what happens after launch arrives through done, a failed launch included. The
 * running process is remembered only so that cancel() can reach it.
 */
#include "palette/routes/BridgeScript.h"

#include "palette/routes/ModelRequests.h"
#include "palette/routes/RouteReport.h"
#include "platform/ChildProcess.h"

#include <QFileInfo>

namespace vantle::palette {

namespace {
const QString noResultText = QStringLiteral("The local client exited without a result.");
} // namespace

BridgeScript::BridgeScript(QString resources, QObject* parent) : QObject(parent), m_resources(std::move(resources)) {}

std::expected<void, InboxFailure> BridgeScript::start(const QStringList& arguments, const QString& input,
                                                      std::function<void(const End&)> done)
{
    QStringList candidates = runtimes;
    if (candidates.isEmpty()) {
        candidates = {m_resources.isEmpty() ? QString() : m_resources + QStringLiteral("/python/bin/python3.12"),
                      QStringLiteral("/opt/Vantle.app/Contents/Resources/python/bin/python3.12"),
                      QStringLiteral("/usr/bin/python3"), QStringLiteral("/usr/local/bin/python3")};
    }
    const std::optional<QString> python = firstExecutable(candidates);
    if (!python)
        return std::unexpected(InboxFailure::missingRuntime());
    const QString script = m_resources + QStringLiteral("/widget_bridge.py");
    // Without the empty check the path would be /widget_bridge.py at the file system root.
    if (m_resources.isEmpty() || !QFileInfo(script).isFile())
        return std::unexpected(InboxFailure::missingRuntime());

    ProcessSpec spec;
    spec.program = *python;
    // Python's -I ignores PYTHON* variables and the user's site packages.
    spec.arguments = QStringList{QStringLiteral("-I"), script} + arguments;
    spec.standardInput = input.toUtf8();
    spec.outputCap = bridgeOutputCap;
    spec.errorCap = 0;
    // Like every script run: what the client leaves running (a daemon in a
    // session of its own included) ends with the run.
    spec.endGroupAtExit = true;

    auto* process = new ChildProcess(this);
    connect(process, &ChildProcess::finished, this, [process, done = std::move(done)](const ProcessResult& result) {
        // Deleted later, not here, because the process is still emitting this signal.
        process->deleteLater();
        End end;
        end.launched = result.outcome != ProcessResult::Outcome::FailedToStart;
        if (!end.launched)
            qCWarning(lcModels) << "the bridge script did not start:" << result.errorText;
        end.output = end.launched ? bridgeOutput(result.standardOutput) : QString();
        // Exit status 1 with output "x" shows "x"; status 0 without output shows noResultText
        // while exitedZero stays true.
        end.text = !end.launched ? result.errorText : end.output.isEmpty() ? noResultText : end.output;
        end.exitedZero = result.exitedNormally() && result.exitCode == 0;
        done(end);
    });
    m_running = process;
    process->start(spec);
    return {};
}

void BridgeScript::cancel()
{
    // The pointer can outlive the run until deleteLater() takes effect, hence the isRunning()
    // test.
    if (m_running && m_running->isRunning())
        m_running->cancel();
    m_running = nullptr;
}

} // namespace vantle::palette
