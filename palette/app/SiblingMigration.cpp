/*
 * Clears an older sibling app out of the way in one pass. The process list, taken from /proc,
 * gives run() the sibling's running copies; each gets SIGTERM and is polled until it is gone, and
 * only then does the migration script start. A clean exit of the script leads on to a last
 * identifier check and the move to the Trash. Each earlier stop returns its own outcome and leaves
 * the sibling's bundle where it is.
 */
#include "palette/app/SiblingMigration.h"

#include "palette/destinations/BrindelBundle.h"
#include "platform/ChildProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcMigration, "vantle.migration", QtWarningMsg)

namespace vantle::palette {

namespace {

class ProcRunningBundles final : public RunningBundles {
public:
    QList<RunningBundle> list() override
    {
        QList<RunningBundle> found;
        const uid_t me = ::getuid();
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            // Names under /proc that are no number, such as "sys", fail the conversion and are no
            // processes.
            if (!ok || pid == ::getpid())
                continue;
            const QFileInfo proc(QStringLiteral("/proc/") + entry);
            // A process that ended since the listing has no owner to read, so it drops out here
            // too.
            if (proc.ownerId() != me)
                continue;
            const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry));
            const QString bundle = BrindelBundle::bundleOfExecutable(exe);
            if (bundle.isEmpty())
                continue;
            // An unreadable identifier becomes an empty string; run() compares it with the
            // sibling's, so such a process is listed but not asked to quit.
            found.append({pid, bundle, BrindelBundle::bundleIdentifier(bundle).value_or(QString())});
        }
        return found;
    }
    void terminate(qint64 pid) override { ::kill(pid_t(pid), SIGTERM); }
    bool isRunning(qint64 pid) override
    {
        // A zombie has no exe link left; it is gone for our purpose.
        return ::kill(pid_t(pid), 0) == 0 && !QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).isEmpty();
    }
};

} // namespace

std::shared_ptr<RunningBundles> RunningBundles::system()
{
    return std::make_shared<ProcRunningBundles>();
}

QString SiblingMigration::siblingPath() const
{
    // Cleaned because run() compares this path as text with the cleaned bundle path of each
    // process.
    return QDir::cleanPath(home + QStringLiteral("/Applications/VANTLE Tarrow.app"));
}

SiblingMigration::Outcome SiblingMigration::run()
{
    terminated.clear();
    if (resources.isEmpty() || !QFileInfo(resources).isDir())
        return Outcome::noResources;

    const QString sibling = siblingPath();
    if (running) {
        for (const RunningBundle& app : running->list()) {
            // Identifier and path must both match: a copy with the same identifier in another
            // folder keeps running.
            if (app.bundleIdentifier == siblingIdentifier && !app.bundlePath.isEmpty()
                && QDir::cleanPath(app.bundlePath) == sibling) {
                running->terminate(app.pid);
                terminated << app.pid;
            }
        }
    }

    const QString script = resources + QStringLiteral("/migrate.py");
    if (!QFileInfo(script).isFile())
        return Outcome::noScript;

    // The sibling's data is migrated only once it has let go of it.
    QElapsedTimer waited;
    // One clock covers all the pids together. With a quitWait of 5000 ms, a first process that
    // takes 3000 ms leaves 2000 ms for the rest. Without a process list terminated is empty, so
    // the loop does not touch the null pointer.
    waited.start();
    for (qint64 pid : std::as_const(terminated)) {
        while (running->isRunning(pid)) {
            if (waited.elapsed() >= quitWait.count()) {
                qCWarning(lcMigration) << "VANTLE Tarrow did not quit; its data is left for the next launch";
                return Outcome::siblingBusy;
            }
            QThread::msleep(25);
        }
    }

    ProcessSpec spec;
    spec.program = resources + QStringLiteral("/python/bin/python3.12");
    // With -I Python ignores the PYTHON* environment variables and the user's own site-packages,
    // so the script runs on the bundled runtime alone.
    spec.arguments = {QStringLiteral("-I"), script};
    spec.deadline = scriptLimit;
    const ProcessResult result = runProcess(spec);
    // Logged whatever the outcome, since a script that exits with 0 may still have warned.
    if (!result.standardError.isEmpty())
        qCWarning(lcMigration).noquote() << "migration script:" << QString::fromUtf8(result.standardError).trimmed();
    switch (result.outcome) {
    case ProcessResult::Outcome::FailedToStart:
        qCWarning(lcMigration) << "migration script could not start:" << result.errorText;
        return Outcome::failedToStart;
    case ProcessResult::Outcome::TimedOut:
        qCWarning(lcMigration) << "migration script passed its time limit and was ended";
        return Outcome::timedOut;
    case ProcessResult::Outcome::Exited:
        if (result.exitCode == 0)
            break;
        [[fallthrough]];
    default:
        return Outcome::failed;
    }

    // Read again from disk, after the script has run. A missing bundle or an unreadable plist
    // gives no identifier, which equals nothing, so the result is kept.
    if (BrindelBundle::bundleIdentifier(sibling) != QString(siblingIdentifier))
        return Outcome::kept;
    const bool moved = moveToTrash ? moveToTrash(sibling) : QFile::moveToTrash(sibling);
    return moved ? Outcome::trashed : Outcome::trashFailed;
}

} // namespace vantle::palette
