#pragma once
// The one place every request to show a decision goes to: a click on an
// approval notification, the status menu's "Decisions" and a review URL.
// While an inline target is set (the Activity window's decisions list) the
// request is handed on and nothing else happens; otherwise the floating
// "Decision" panel shows the request on a decision card, lets the user
// approve it or send it back with a note, and 1 s after a successful action
// moves on to the next pending approval. After a failed action it loads the
// request again: a request that changed shows its current details (a typed
// note stays in its field), one that is no longer waiting says so and shows
// the note that was not sent.
//
// The panel floats above other windows on every workspace and comes forward
// without taking the keyboard from the user's work; a click into it makes it
// the active window, so a note can be typed. Closing it only hides it.
//
// Main thread only.

#include "VantleFalve/decisions/DecisionServices.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vantle {

class Clock;
class DecisionView;
class DecisionViewModel;

// The panel window: closing it (the close button, Escape, Ctrl+.) asks its
// controller, which hides it.
class DecisionPanel final : public QWidget {
    Q_OBJECT
public:
    explicit DecisionPanel(std::function<void()> onClose, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> m_onClose;
};

class DecisionPanelController final : public QObject, public DecisionPanelService {
    Q_OBJECT
public:
    struct Operations {
        InlineDecisionsModel::Fetch fetch;
        InlineDecisionsModel::Approve approve;
        InlineDecisionsModel::Reject reject;
        // The approvals page's address to open, at a task when given.
        std::function<std::optional<QUrl>(const std::optional<QString>&)> approvalsPage;
        std::function<void(const QUrl&)> openUrl;
    };

    static inline const QString unreachableText = QStringLiteral("Could not reach VANTLE. Open the Approvals page.");
    static inline const QString alreadyMadeText = QStringLiteral("This decision was already made.");
    static inline const QString nothingWaitingText = QStringLiteral("Nothing waiting.");
    static constexpr std::chrono::milliseconds reloadDelay{1000};

    // The process-wide controller, made on first use and never released.
    static DecisionPanelController& shared();

    // Missing operations take the server client's and the desktop's.
    explicit DecisionPanelController(Operations operations = {}, Clock* clock = nullptr, QObject* parent = nullptr);
    ~DecisionPanelController() override;

    // DecisionPanelService
    void show(const QString& taskId) override;
    void showFirstPending() override;
    void setOnInlineDecision(std::function<void(std::optional<QString>)> callback) override;
    bool hasInlineTarget() const { return static_cast<bool>(m_onInlineDecision); }

    void openApprovalsPage();
    void close();

    DecisionPanel* panel() const { return m_panel.get(); }
    DecisionView* view() const { return m_view; }
    DecisionViewModel& model() const;

private:
    void showRequest(const std::optional<QString>& taskId);
    void present();
    using Fetched = InlineDecisionsModel::Result<QList<ApprovalCard>>;
    // Fetches the pending approvals; only the latest fetch's answer is
    // handled (it alone may set the phase).
    void fetchLatest(std::function<void(DecisionPanelController&, const Fetched&)> handle);
    void load(const std::optional<QString>& taskId);
    void showCard(const ApprovalCard& card, qsizetype remaining);
    void approve();
    void sendBack();
    void finishAction(const QString& cardId, const QString& confirmation);
    // An action on `sent` failed: its error shows, and the request is loaded
    // again to see whether it changed or went meanwhile.
    void actionFailed(const ApprovalCard& sent, const VantleAPIError& error);
    // `outcomeUnknown`: the action reached the server and no answer came back.
    void reloadAfterFailure(const ApprovalCard& sent, bool outcomeUnknown);

    std::function<void(std::optional<QString>)> m_onInlineDecision;
    std::unique_ptr<DecisionViewModel> m_model;
    std::unique_ptr<DecisionPanel> m_panel;
    DecisionView* m_view = nullptr;
    Operations m_ops;
    Clock* m_clock;
    quint64 m_loadGeneration = 0;  // the latest load's number: only it may set the phase
    quint64 m_reloadTicket = 0;    // the pending reload's number; a new action replaces it
};

} // namespace vantle
