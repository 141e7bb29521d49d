#pragma once
// Desktop notifications for pending approval requests, so the user hears of
// each one even with no window of ours open. Every 30 s the approvals are
// fetched; each one not notified before gets one notification; the ids that
// were notified and are still pending are kept in VANTLE Falve's defaults
// (`notifiedApprovalIds`) across launches; notifications of requests no
// longer pending are withdrawn. A click on a notification, or its "Review"
// action, opens the decision (the decision panel controller hands it to the
// Activity window). A notification never decides anything itself.
//
// One poll runs at a time: a firing while a poll is still under way (a slow
// server, a server start) is skipped, so no request is posted twice.
//
// Main thread only.

#include "VantleFalve/decisions/DecisionServices.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantle {

class Clock;
class ClockTimer;

// What the notifier works with; each empty part takes the production one.
struct ApprovalNotifierParts {
    InlineDecisionsModel::Fetch fetch;        // empty: the server client's approvals
    NotificationCenter* center = nullptr;     // null: the current centre
    std::function<void(const QString&)> open; // empty: the shared decision panel's show
    std::optional<Defaults> defaults;         // absent: VANTLE Falve's own
    Clock* clock = nullptr;                   // null: the system clock
};

class ApprovalNotifier final : public QObject, public ApprovalNotifierService {
    Q_OBJECT
public:
    static inline const QString categoryIdentifier = QStringLiteral("VANTLE_APPROVAL");
    static inline const QString reviewActionIdentifier = QStringLiteral("REVIEW");
    static inline const QString identifierPrefix = QStringLiteral("approval-");
    static inline const QString defaultsKey = QStringLiteral("notifiedApprovalIds");
    static inline const QString title = QStringLiteral("VANTLE: decision needed");
    static inline const QString body =
        QStringLiteral("Waiting for your decision. Review what is done and what approval allows.");
    static constexpr std::chrono::milliseconds pollInterval{30000};

    using Parts = ApprovalNotifierParts;

    explicit ApprovalNotifier(Parts parts = {}, QObject* parent = nullptr);
    ~ApprovalNotifier() override;

    // Registers the category and the response handler, polls once at once
    // and every 30 s after. Never stopped.
    void start() override;
    // One poll now, unless one is under way.
    void pollNow();
    bool isPolling() const { return m_polling; }

    static NotificationRequest request(const ApprovalCard& card);

Q_SIGNALS:
    // A poll ended, whichever step it ended at.
    void pollFinished();

private:
    void refreshApprovals();
    void finishPoll();
    void respond(const NotificationResponse& response);

    Parts m_parts;
    NotificationCenter* m_center;
    Defaults m_defaults;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_polling = false;
};

} // namespace vantle
