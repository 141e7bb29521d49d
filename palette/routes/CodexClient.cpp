/*
 * Runs the installed Codex client for one prompt and reports its reply. start() finds the
 * executable, prepares a temporary folder and launches the process; problems up to that point are
 * returned as text, later ones go to report.finished. The answer is taken from a reply file in
 * that folder, not from the process's output. cancel() acts on the process that start() stored
 * last.
 */
#include "palette/routes/CodexClient.h"

#include "palette/routes/ModelRequests.h"
#include "platform/ChildProcess.h"

#include <QFile>

#include <memory>

namespace vantle::palette {

CodexClient::CodexClient(QObject* parent) : QObject(parent)
{
    const QString home = qEnvironmentVariable("HOME");
    paths = {QStringLiteral("/opt/ChatGPT.app/Contents/Resources/codex-cli/bin/codex"),
             QStringLiteral("/opt/Codex.app/Contents/Resources/codex"), QStringLiteral("/usr/local/bin/codex"),
             QStringLiteral("/usr/bin/codex")};
    // An unset or relative HOME adds no candidate, so the lookup never depends on the current
    // directory.
    if (home.startsWith(u'/'))
        paths << home + QStringLiteral("/.local/bin/codex");
}

std::expected<void, QString> CodexClient::start(const QString& packet, const QString& model, RouteReport report)
{
    const std::optional<QString> codex = firstExecutable(paths);
    if (!codex)
        return std::unexpected(QStringLiteral("Install and sign in to ChatGPT or Codex to use this route."));
    std::optional<PrivateTempDir> made = PrivateTempDir::create(QStringLiteral("vantle-model-"));
    if (!made)
        return std::unexpected(QStringLiteral("Could not create a private temporary folder."));
    // Removed with the last holder: the run's end, whatever way it ends.
    auto directory = std::make_shared<PrivateTempDir>(std::move(*made));
    if (const auto error = directory->writeFile(QStringLiteral("prompt.txt"), packet.toUtf8()))
        return std::unexpected(*error);

    ProcessSpec spec;
    spec.program = *codex;
    spec.arguments = codexArguments(directory->filePath(QStringLiteral("reply.txt")), model);
    spec.workingDirectory = directory->path();
    spec.standardInput = packet.toUtf8();
    // Neither output stream is used, since the answer is read from reply.txt.
    spec.outputCap = 0;
    spec.errorCap = 0;
    // Like every script run: what the client leaves running (a daemon in a
    // session of its own included) ends with the run.
    spec.endGroupAtExit = true;

    auto* process = new ChildProcess(this);
    // The lambda's copy of directory keeps the folder alive after start() returns; without it
    // reply.txt would be gone before it could be read.
    connect(process, &ChildProcess::finished, this,
            [process, directory, finished = report.finished](const ProcessResult& result) {
                process->deleteLater();
                QByteArray reply;
                QFile file(directory->filePath(QStringLiteral("reply.txt")));
                if (file.open(QIODevice::ReadOnly))
                    reply = file.read(chatReplyCap + 1);
                if (result.outcome == ProcessResult::Outcome::FailedToStart) {
                    qCWarning(lcModels) << "the Codex client did not start:" << result.errorText;
                    finished(result.errorText, false);
                    return;
                }
                // After a death by signal the status is the signal number: signal 9 gives
                // codexFailureText(9). The success test therefore checks exitedNormally() as well
                // as zero, and a clean exit with an empty reply still fails.
                const int status = result.exitedNormally() ? result.exitCode : result.signal;
                const QString text = codexReplyText(reply);
                if (result.exitedNormally() && status == 0 && !text.isEmpty())
                    finished(text, true);
                else
                    finished(codexFailureText(status), false);
            });
    m_running = process;
    report.progress(QStringLiteral("Waiting for Codex\u2026"));
    process->start(spec);
    return {};
}

void CodexClient::cancel()
{
    if (m_running && m_running->isRunning())
        m_running->cancel();
    m_running = nullptr;
}

} // namespace vantle::palette
