/*
 * Holds back an "install" answer until a Python script run with the "prepare" command reports
 * "ready"; otherwise the updater is told Skip. An answer from either prompt passes through
 * prepareOrDefer, which first settles an unfinished or failed "cancel", then joins or starts a
 * preparation. Each script run goes through runLifecycle, and lifecycleStatus boils its output and
 * exit down to one status word. A preparation that ends neither ready nor busy is followed by a
 * "cancel" with the same request id, and the id is renewed once that succeeds. Results travel as
 * GateTask copies, and the callbacks check a QPointer before touching the driver.
 */
#include "VantleFalve/update/GatedUserDriver.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUuid>

#include <syslog.h>

Q_LOGGING_CATEGORY(lcUpdateGate, "vantle.update", QtInfoMsg)

namespace vantle {

namespace {

const QString kWillUpdateLater = QStringLiteral("VANTLE will update later");
const QString kNeedsRecover = QStringLiteral("VANTLE needs to recover before updating");
const QString kNeedsRecoverText =
    QStringLiteral("Keep VANTLE open and check for updates again to retry restoring its services.");
const QString kBusyReconnectText =
    QStringLiteral("Quit and reopen your connected AI app, then check for updates again.");
const QString kBusyText = QStringLiteral(
    "VANTLE has active work or an older AI connection. Finish the work or reconnect your AI "
    "apps, then check again.");
const QString kRestoredText = QStringLiteral(
    "VANTLE could not safely pause its services. Check for updates again after the app is "
    "available.");
const QString kRestoreFailedText = QStringLiteral(
    "VANTLE could not clear the update pause. Keep VANTLE open and use Check for Updates to "
    "retry recovery.");
const QString kRestoreLogLine =
    QStringLiteral("VANTLE update cancellation could not restore its services");
// Searched for, case-sensitively, in the "detail" text of a busy answer. It has to match the
// script's wording, or the user gets the general busy text instead of the advice to reopen the AI
// app.
const QString kReconnectMarker = QStringLiteral("older VANTLE MCP connection");

// Bytes of script output kept; a status object is far smaller.
constexpr qint64 kOutputCap = 1024 * 1024;

} // namespace

// Blocks until the box is closed and answers the position in the button list: with two buttons, a
// click on the second gives 1. An empty list gets a single "OK".
int MessageBoxAlertPresenter::runModal(const AlertRequest& alert)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    const QStringList buttons =
        alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    QList<QAbstractButton*> made;
    for (const QString& title : buttons) {
        QString escaped = title;
        // Qt reads a single "&" in a button label as the shortcut marker; doubled, it shows as a
        // plain character.
        escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The list is still empty only on the first pass, so the first button alone gets the
        // accept role.
        made.append(box.addButton(escaped, made.isEmpty() ? QMessageBox::AcceptRole
                                                          : QMessageBox::RejectRole));
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
    // Escape and closing the box choose the first button too, never a later
    // one such as "Quit Anyway".
    box.setEscapeButton(made.first());
    box.exec();
    const int index = int(made.indexOf(box.clickedButton()));
    // indexOf gives -1 when the clicked button is not in the list, or there is none; that counts
    // as the first button.
    return index < 0 ? 0 : index;
}

void writeSystemLog(const QLoggingCategory& category, const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    openlog("vantle-falve", LOG_PID, LOG_USER);
    // The line is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    syslog(LOG_WARNING, "%s", utf8.constData());
    closelog();
    qCWarning(category, "%s", utf8.constData());
}

void writeSystemLog(const QString& line)
{
    writeSystemLog(lcUpdateGate(), line);
}

GatedUserDriver::GatedUserDriver(QString root, std::unique_ptr<UpdateUserDriver> standard,
                                 UpdateGateEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_root(std::move(root))
    , m_requestID(newRequestID())
    , m_standard(std::move(standard))
    , m_env(std::move(environment))
{
    // Filled in here so that startCancellation can call the writer without testing for an empty
    // function.
    if (!m_env.systemLog)
        m_env.systemLog = [](const QString& line) { writeSystemLog(line); };
}

GatedUserDriver::~GatedUserDriver() = default;

QString GatedUserDriver::newRequestID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

void GatedUserDriver::showAlert(const QString& message, const QString& informativeText)
{
    AlertPresenter* alerts = m_env.alerts ? m_env.alerts : &m_messageBoxes;
    alerts->runModal(AlertRequest{message, informativeText, {QStringLiteral("OK")}});
}

void GatedUserDriver::showUpdateFound(const UpdateItem& item, const UpdateState& state,
                                      UpdateChoiceReply reply)
{
    QPointer<GatedUserDriver> self(this);
    // Copied because state is only a reference and the answer may come after this call has
    // returned.
    const UpdateStage stage = state.stage;
    m_standard->showUpdateFound(item, state, [self, stage, reply](UpdateChoice choice) {
        switch (choice) {
        case UpdateChoice::Install:
            if (stage == UpdateStage::NotDownloaded) {
                // Nothing to pause yet; the gate acts at the ready-to-install prompt.
                reply(UpdateChoice::Install);
                return;
            }
            // Without the driver no preparation can run, so the install is not let through.
            if (!self) {
                reply(UpdateChoice::Skip);
                return;
            }
            self->prepareOrDefer().then([reply](bool ok) {
                reply(ok ? UpdateChoice::Install : UpdateChoice::Skip);
            });
            return;
        case UpdateChoice::Dismiss:
            // In the Installing stage a dismissal is passed on as Skip; in the other stages it
            // stays Dismiss.
            reply(stage == UpdateStage::Installing ? UpdateChoice::Skip : UpdateChoice::Dismiss);
            return;
        case UpdateChoice::Skip:
            break;
        }
        reply(UpdateChoice::Skip);
    });
}

void GatedUserDriver::showReadyToInstallAndRelaunch(UpdateChoiceReply reply)
{
    QPointer<GatedUserDriver> self(this);
    m_standard->showReadyToInstallAndRelaunch([self, reply](UpdateChoice choice) {
        // Here Dismiss is turned into Skip as well, unlike at the update-found prompt in its
        // earlier stages.
        if (choice != UpdateChoice::Install || !self) {
            reply(UpdateChoice::Skip);
            return;
        }
        self->prepareOrDefer().then([reply](bool ok) {
            reply(ok ? UpdateChoice::Install : UpdateChoice::Skip);
        });
    });
}

// Resolves to true when the install may go ahead. A "cancel" that is running or has failed must
// succeed first: preparing earlier would reuse the request id that is still being cancelled.
GateTask<bool> GatedUserDriver::prepareOrDefer()
{
    if (!m_cancellationInProgress && !m_cancellationFailed)
        return prepareAfterRecovery();

    GateTask<bool> result;
    QPointer<GatedUserDriver> self(this);
    recoverCancellationIfNeeded().then([self, result](bool ok) mutable {
        if (!self) {
            result.resolve(false);
            return;
        }
        if (!ok) {
            self->showAlert(kNeedsRecover, kNeedsRecoverText);
            result.resolve(false);
            return;
        }
        self->prepareAfterRecovery().then([result](bool prepared) mutable { result.resolve(prepared); });
    });
    return result;
}

GateTask<bool> GatedUserDriver::prepareAfterRecovery()
{
    // A pause already obtained is not asked for again; this holds until setInstallPrepared(false)
    // is called.
    if (m_installPrepared)
        return GateTask<bool>::resolved(true);
    // A second caller during a running preparation shares its result instead of starting another
    // script.
    if (m_preparation)
        return *m_preparation;

    GateTask<bool> preparation;
    // Stored before the script is started, so a call arriving meanwhile finds it.
    m_preparation = preparation;
    QPointer<GatedUserDriver> self(this);
    performPreparation().then([self, preparation](bool ok) mutable {
        // Cleared before the waiters run, so one that asks again starts a new preparation rather
        // than getting the finished result. The sameAs test keeps this callback from clearing a
        // newer task.
        if (self && self->m_preparation && self->m_preparation->sameAs(preparation))
            self->m_preparation.reset();
        preparation.resolve(ok);
    });
    return preparation;
}

GateTask<bool> GatedUserDriver::performPreparation()
{
    GateTask<bool> result;
    QPointer<GatedUserDriver> self(this);
    runLifecycle(QStringLiteral("prepare"), m_requestID).then([self, result](const QString& status) mutable {
        if (!self) {
            result.resolve(false);
            return;
        }
        if (status == statusReady) {
            self->m_installPrepared = true;
            result.resolve(true);
            return;
        }
        // Busy is an answer, not a failure: the user is told and no "cancel" is run. The result is
        // resolved after the alert returns, so the updater gets its reply only then.
        if (status == statusBusy || status == statusBusyReconnect) {
            self->showAlert(kWillUpdateLater,
                            status == statusBusyReconnect ? kBusyReconnectText : kBusyText);
            result.resolve(false);
            return;
        }
        // Any other status, such as "error" after a timeout, leaves open whether services were
        // paused, so a restore is run. It sets m_cancellation before returning, which the next
        // line relies on.
        self->startCancellation();
        self->m_cancellation->then([self, result](bool restored) mutable {
            if (self)
                self->showAlert(kWillUpdateLater, restored ? kRestoredText : kRestoreFailedText);
            // False even after a successful restore: that only clears the pause, and the update
            // still has to wait for another check.
            result.resolve(false);
        });
    });
    return result;
}

void GatedUserDriver::startCancellation()
{
    // The flag and the task are set before the script starts, so that recoverCancellationIfNeeded
    // joins this run instead of starting a second one.
    m_cancellationInProgress = true;
    const QString requestID = m_requestID;
    GateTask<bool> cancellation;
    m_cancellation = cancellation;
    QPointer<GatedUserDriver> self(this);
    runLifecycle(QStringLiteral("cancel"), requestID).then([self, cancellation](const QString& status) mutable {
        if (!self) {
            cancellation.resolve(false);
            return;
        }
        // The flags and the request id are settled before the task is resolved, because waiters
        // run inside resolve and may start the next preparation at once.
        self->m_cancellationInProgress = false;
        if (status == statusReady) {
            self->m_cancellationFailed = false;
            // The cancelled request is finished, so the next "prepare" gets an id of its own.
            // After a failure the old id is kept, and a retry cancels the same request.
            self->m_requestID = newRequestID();
            cancellation.resolve(true);
            return;
        }
        self->m_cancellationFailed = true;
        self->m_env.systemLog(kRestoreLogLine);
        cancellation.resolve(false);
    });
}

GateTask<bool> GatedUserDriver::recoverCancellationIfNeeded()
{
    // Tested before m_cancellationFailed, which stays true while a retry is running; the other
    // order would start another "cancel" on top of it.
    if (m_cancellationInProgress && m_cancellation)
        return *m_cancellation;
    if (m_cancellationFailed) {
        startCancellation();
        return *m_cancellation;
    }
    return GateTask<bool>::resolved(true);
}

// Builds the command line without running it. With root "/opt/v" the script is
// "/opt/v/Contents/Resources/app/update_lifecycle.py", run by the Python inside the same bundle.
ProcessSpec GatedUserDriver::lifecycleProcess(const QString& root, const QString& command,
                                              const QString& home, const QString& revision,
                                              const QString& requestID,
                                              std::chrono::milliseconds deadline)
{
    const QString resources = QDir(root).filePath(QStringLiteral("Contents/Resources"));
    const QString appDir = QDir(resources).filePath(QStringLiteral("app"));
    ProcessSpec spec;
    spec.program = QDir(resources).filePath(QStringLiteral("python/bin/python3.12"));
    // Python's -E ignores the PYTHON* environment variables, -s leaves out the user's own
    // site-packages and -B writes no bytecode files, so the user's Python setup does not change
    // the run.
    spec.arguments = {QStringLiteral("-E"),
                      QStringLiteral("-s"),
                      QStringLiteral("-B"),
                      QDir(appDir).filePath(QStringLiteral("update_lifecycle.py")),
                      command,
                      QStringLiteral("--home"),
                      home,
                      QStringLiteral("--app-dir"),
                      appDir,
                      QStringLiteral("--expected-revision"),
                      revision,
                      QStringLiteral("--request-id"),
                      requestID};
    // Output beyond 1048576 bytes is marked truncated, which lifecycleStatus turns into "error".
    spec.outputCap = kOutputCap;
    spec.errorCap = 0; // standard error is not looked at
    spec.deadline = deadline;
    // At the deadline the whole group is ended at once, as a hung script
    // would be; nothing is read after that.
    spec.killGrace = std::chrono::milliseconds(0);
    return spec;
}

QString GatedUserDriver::failureText(const ProcessResult& result)
{
    switch (result.outcome) {
    case ProcessResult::Outcome::FailedToStart:
        return QStringLiteral("could not start (%1)").arg(result.errorText);
    case ProcessResult::Outcome::TimedOut:
        return QStringLiteral("no answer before its deadline; ended");
    case ProcessResult::Outcome::Cancelled:
        return QStringLiteral("cancelled");
    case ProcessResult::Outcome::Signalled:
        return QStringLiteral("ended by signal %1").arg(result.signal);
    case ProcessResult::Outcome::Exited:
        break;
    }
    // Only a normal exit gets this far. Truncation is named before the exit status, since it alone
    // is enough to refuse the answer.
    if (result.outputTruncated)
        return QStringLiteral("its output passed %1 bytes").arg(kOutputCap);
    if (result.exitCode != 0)
        return QStringLiteral("exit status %1").arg(result.exitCode);
    // Left for exit status 0 with complete output, for example when that output is empty or not a
    // JSON object.
    return QStringLiteral("its output holds no status");
}

// Reads a JSON object with a string "status". With exit status 1, {"status":"busy"} still gives
// "busy", while {"status":"ready"} gives "error".
QString GatedUserDriver::lifecycleStatus(const ProcessResult& result)
{
    // A run that timed out or was ended by a signal is not refused here; its output is still
    // parsed, but the exit test below lets only a busy answer through.
    if (result.outcome == ProcessResult::Outcome::FailedToStart
        || result.outcome == ProcessResult::Outcome::Cancelled || result.outputTruncated)
        return statusError;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(result.standardOutput, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return statusError;
    const QJsonObject object = document.object();
    const QJsonValue statusValue = object.value(QStringLiteral("status"));
    if (!statusValue.isString())
        return statusError;
    const QString status = statusValue.toString();
    const QJsonValue detail = object.value(QStringLiteral("detail"));

    // The script's own word stays "busy"; "busy_reconnect" is made here so that performPreparation
    // can choose the more exact advice.
    if (status == statusBusy && detail.isString() && detail.toString().contains(kReconnectMarker))
        return statusBusyReconnect;
    const bool exitedZero = result.outcome == ProcessResult::Outcome::Exited && result.exitCode == 0;
    if (!exitedZero && status != statusBusy)
        return statusError;
    // A word not known here passes unchanged on exit status 0; performPreparation and
    // startCancellation treat whatever they do not recognise as a failure.
    return status;
}

GateTask<QString> GatedUserDriver::runLifecycle(const QString& command, const QString& requestID)
{
    GateTask<QString> result;
    // An unset revision function counts the same as one that answers none: the script is not
    // started and the status is "error".
    const std::optional<QString> revision = m_env.revision ? m_env.revision() : std::nullopt;
    if (!revision) {
        qCWarning(lcUpdateGate).noquote() << QStringLiteral("update lifecycle script %1 not run: the main app has no "
                                                            "build revision").arg(command);
        // Handed back from the event loop, like every other result.
        QTimer::singleShot(0, this, [result]() mutable { result.resolve(statusError); });
        return result;
    }
    const QString home = m_env.homePath.isEmpty() ? QDir::homePath() : m_env.homePath;
    const ProcessSpec spec =
        lifecycleProcess(m_root, command, home, *revision, requestID, m_env.scriptDeadline);

    auto* process = new ChildProcess(this);
    // Connected before start, so that a finish reported during start is not missed.
    connect(process, &ChildProcess::finished, this,
            [process, result, command](const ProcessResult& finished) mutable {
                // Deleted later because this runs inside the process object's own signal.
                process->deleteLater();
                const QString status = lifecycleStatus(finished);
                if (status == statusError) {
                    qCWarning(lcUpdateGate).noquote()
                        << QStringLiteral("update lifecycle script %1 failed: %2").arg(command, failureText(finished));
                }
                result.resolve(status);
            });
    process->start(spec);
    return result;
}

} // namespace vantle
