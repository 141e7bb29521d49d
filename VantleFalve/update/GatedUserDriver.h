#pragma once
// The update gate's user driver. It lets the standard update windows ask the
// user, and turns an "install" answer into an install only after the main
// app's update lifecycle script has paused the server's services ("prepare").
// When an update does not go ahead after a pause, it restores the services
// ("cancel"), and it remembers a failed restore so that quitting can be held
// and the next check retries it.

#include "platform/ChildProcess.h"
#include "platform/SoftwareUpdater.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantle {

// A modal alert. Returns the index of the chosen button.
struct AlertRequest {
    QString message;
    QString informativeText;
    QStringList buttons; // first is the default
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual int runModal(const AlertRequest& alert) = 0;
};

// QMessageBox on the main thread; all texts shown as plain text.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    int runModal(const AlertRequest& alert) override;
};

// Writes one warning line to the system log (syslog(3), which journald
// collects) and to standard error through a logging category (by default
// vantle.update).
void writeSystemLog(const QString& line);
void writeSystemLog(const QLoggingCategory& category, const QString& line);

// A result that arrives later on the main thread. Waiters added after the
// result is known run at once. Copies share one state.
template <typename T>
class GateTask {
public:
    GateTask() : m(std::make_shared<State>()) {}
    static GateTask resolved(T value)
    {
        GateTask task;
        task.resolve(std::move(value));
        return task;
    }
    bool isDone() const { return m->value.has_value(); }
    void resolve(T value)
    {
        if (m->value)
            return;
        m->value = std::move(value);
        auto waiters = std::move(m->waiters);
        m->waiters.clear();
        for (auto& waiter : waiters)
            waiter(*m->value);
    }
    void then(std::function<void(const T&)> waiter) const
    {
        if (m->value)
            waiter(*m->value);
        else
            m->waiters.push_back(std::move(waiter));
    }
    bool sameAs(const GateTask& other) const { return m == other.m; }

private:
    struct State {
        std::optional<T> value;
        std::vector<std::function<void(const T&)>> waiters;
    };
    std::shared_ptr<State> m;
};

// What the gate needs from its surroundings; tests replace each part.
struct UpdateGateEnvironment {
    // This app's build revision, read afresh for every script run; none when
    // the app does not run from an installed main app.
    std::function<std::optional<QString>()> revision;
    // The current user's home folder; empty: QDir::homePath().
    QString homePath;
    // Where alerts go; null: message boxes.
    AlertPresenter* alerts = nullptr;
    // How long a lifecycle script may run before its process group is killed.
    std::chrono::milliseconds scriptDeadline{60000};
    // The system-log writer; empty: writeSystemLog.
    std::function<void(const QString&)> systemLog;
};

class GatedUserDriver final : public QObject, public UpdateUserDriver {
    Q_OBJECT
public:
    static inline const QString statusReady = QStringLiteral("ready");
    static inline const QString statusBusy = QStringLiteral("busy");
    static inline const QString statusBusyReconnect = QStringLiteral("busy_reconnect");
    static inline const QString statusError = QStringLiteral("error");

    // root: the main app bundle's folder. standard: the framework's standard
    // user driver for that host bundle (its prompts show the standard windows).
    GatedUserDriver(QString root, std::unique_ptr<UpdateUserDriver> standard,
                    UpdateGateEnvironment environment, QObject* parent = nullptr);
    ~GatedUserDriver() override;

    QString root() const { return m_root; }
    bool installPrepared() const { return m_installPrepared; }
    void setInstallPrepared(bool prepared) { m_installPrepared = prepared; }
    bool cancellationInProgress() const { return m_cancellationInProgress; }
    bool cancellationFailed() const { return m_cancellationFailed; }
    QString requestID() const { return m_requestID; }

    // The updater's prompts.
    void showUpdateFound(const UpdateItem& item, const UpdateState& state,
                         UpdateChoiceReply reply) override;
    void showReadyToInstallAndRelaunch(UpdateChoiceReply reply) override;

    GateTask<bool> prepareOrDefer();
    GateTask<bool> performPreparation();
    // Runs the lifecycle script with the sub-command ("prepare" or "cancel")
    // and the request id; gives the status as the gate sees it.
    GateTask<QString> runLifecycle(const QString& command, const QString& requestID);
    // Starts a restore and returns at once; its result is `cancellation`.
    void startCancellation();
    GateTask<bool> recoverCancellationIfNeeded();

    void showAlert(const QString& message, const QString& informativeText);

    // The script's invocation: interpreter, 13 arguments, deadline.
    static ProcessSpec lifecycleProcess(const QString& root, const QString& command,
                                        const QString& home, const QString& revision,
                                        const QString& requestID,
                                        std::chrono::milliseconds deadline);
    // The status the gate reads from a finished script run.
    static QString lifecycleStatus(const ProcessResult& result);
    // Why a run gave "error", for the log line.
    static QString failureText(const ProcessResult& result);
    static QString newRequestID();

private:
    GateTask<bool> prepareAfterRecovery();

    QString m_root;
    bool m_installPrepared = false;
    std::optional<GateTask<bool>> m_preparation;
    std::optional<GateTask<bool>> m_cancellation;
    bool m_cancellationInProgress = false;
    bool m_cancellationFailed = false;
    QString m_requestID;

    std::unique_ptr<UpdateUserDriver> m_standard;
    UpdateGateEnvironment m_env;
    MessageBoxAlertPresenter m_messageBoxes;
};

} // namespace vantle
