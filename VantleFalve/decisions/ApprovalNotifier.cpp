/*
 * Turns pending approvals into desktop notifications and clicks on them into opened decisions. A
 * poll passes through two callbacks, the fetch and then the authorization check, before it posts,
 * stores and withdraws; m_polling stays set until finishPoll() ends that chain. The stored id list
 * carries what was notified from one poll to the next, and the taskId in a notification's userInfo
 * carries the request from request() to respond().
 */
#include "VantleFalve/decisions/ApprovalNotifier.h"

#include "VantleFalve/decisions/DecisionPanelController.h"
#include "VantleFalve/rules/PickerDefaults.h"
#include "platform/Clock.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

Q_LOGGING_CATEGORY(lcApprovalNotifier, "vantle.decisions.notifier", QtWarningMsg)

namespace vantle {

// m_center and m_defaults read m_parts, not the moved-from argument. This works because the class
// declares m_parts before them, and members are initialised in declaration order.
ApprovalNotifier::ApprovalNotifier(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_center(m_parts.center ? m_parts.center : &NotificationCenter::current())
    , m_defaults(m_parts.defaults ? *m_parts.defaults : pickerDefaults())
{
    // Filling the empty functions here lets later code call them unchecked; calling an empty
    // std::function throws.
    if (!m_parts.fetch)
        m_parts.fetch = InlineDecisionsModel::Operations::server().fetch;
    if (!m_parts.open)
        m_parts.open = [](const QString& taskId) { DecisionPanelController::shared().show(taskId); };
}

// The header only forward-declares ClockTimer, and unique_ptr needs the complete type to delete
// it, so the destructor has to be defined here, after platform/Clock.h.
ApprovalNotifier::~ApprovalNotifier() = default;

NotificationRequest ApprovalNotifier::request(const ApprovalCard& card)
{
    NotificationRequest r;
    // Card id "42" becomes "approval-42"; refreshApprovals() strips the prefix again to find
    // notifications to withdraw.
    r.identifier = identifierPrefix + card.id;
    r.title = title;
    r.subtitle = card.title;
    r.body = body;
    r.categoryIdentifier = categoryIdentifier;
    r.userInfo.insert(QStringLiteral("taskId"), card.id);
    r.userInfo.insert(QStringLiteral("title"), card.title);
    r.sound = true;
    return r;
}

void ApprovalNotifier::start()
{
    // The unique connection keeps a second start() from opening a decision twice for one click.
    connect(m_center, &NotificationCenter::responded, this, &ApprovalNotifier::respond, Qt::UniqueConnection);
    m_center->setCategories({{categoryIdentifier, {NotificationAction{reviewActionIdentifier, QStringLiteral("Review")}}}});
    // There is no permission to ask for: every poll asks whether a
    // notification server answers.
    pollNow();
    // A repeated start() may poll again but keeps the timer it already has.
    if (!m_timer) {
        Clock& clock = m_parts.clock ? *m_parts.clock : Clock::system();
        m_timer = clock.createTimer(this);
        QPointer<ApprovalNotifier> weak(this);
        connect(m_timer.get(), &ClockTimer::timeout, this, [weak] {
            if (weak)
                weak->pollNow();
        });
        m_timer->start(pollInterval);
    }
}

void ApprovalNotifier::pollNow()
{
    if (m_polling) {
        qCDebug(lcApprovalNotifier) << "a poll is still under way; this one is skipped";
        return;
    }
    // Each path that ends a poll while the notifier lives must reach finishPoll(). An early return
    // without it would leave this flag set, and later polls would be skipped.
    m_polling = true;
    refreshApprovals();
}

void ApprovalNotifier::finishPoll()
{
    // Cleared before the signal, so a slot of pollFinished() can call pollNow() and get a new
    // poll.
    m_polling = false;
    Q_EMIT pollFinished();
}

void ApprovalNotifier::refreshApprovals()
{
    QPointer<ApprovalNotifier> self(this);
    m_parts.fetch([self](InlineDecisionsModel::Result<QList<ApprovalCard>> fetched) {
        if (!self)
            return;
        // A failed fetch must not count as an empty list: that would withdraw the notifications on
        // show and forget the stored ids, and the next good poll would post them again.
        if (!fetched) {
            qCDebug(lcApprovalNotifier) << "approvals could not be fetched:" << fetched.error().errorDescription();
            self->finishPoll();
            return;
        }
        const QList<ApprovalCard> approvals = *fetched;
        self->m_center->authorization([self, approvals](NotificationCenter::Authorization status) {
            if (!self)
                return;
            // Nothing is marked as notified here, so the same approvals are posted by a later poll
            // that finds a notification server.
            if (status != NotificationCenter::Authorization::Authorized) {
                self->finishPoll();
                return;
            }
            QSet<QString> current;
            for (const ApprovalCard& card : approvals)
                current.insert(card.id);

            const QStringList stored = self->m_defaults.stringList(defaultsKey).value_or(QStringList());
            QSet<QString> notified(stored.cbegin(), stored.cend());
            for (const ApprovalCard& card : approvals) {
                if (notified.contains(card.id))
                    continue;
                // A refused post is not retried: the id counts as notified.
                self->m_center->add(request(card), [id = card.id](std::optional<QString> error) {
                    if (error)
                        qCWarning(lcApprovalNotifier) << "the notification of request" << id
                                                      << "was refused:" << *error;
                });
                // Marked within the loop, so an id that occurs twice in one fetch is posted once.
                notified.insert(card.id);
            }

            // Only ids still pending are stored, which keeps the list from growing. With A and B
            // stored and B and C fetched, C is posted, B and C are kept, and a delivered
            // "approval-A" is withdrawn below. Should A become pending again, it is notified anew.
            QStringList keep;
            for (const ApprovalCard& card : approvals)
                if (notified.contains(card.id) && !keep.contains(card.id))
                    keep << card.id;
            self->m_defaults.setStringList(defaultsKey, keep);

            QStringList withdraw;
            for (const QString& identifier : self->m_center->deliveredIdentifiers())
                if (identifier.startsWith(identifierPrefix)
                    && !current.contains(identifier.mid(identifierPrefix.size())))
                    withdraw << identifier;
            if (!withdraw.isEmpty())
                self->m_center->removeDelivered(withdraw);
            self->finishPoll();
        });
    });
}

void ApprovalNotifier::respond(const NotificationResponse& response)
{
    // A missing taskId gives an invalid QVariant, which fails this type check, so such a response
    // is ignored.
    const QVariant taskId = response.userInfo.value(QStringLiteral("taskId"));
    if (taskId.typeId() != QMetaType::QString)
        return;
    // start() registers only the Review action; the last two identifiers are accepted as well. An
    // action outside this list does nothing.
    static const QStringList opening{NotificationCenter::defaultActionIdentifier, reviewActionIdentifier,
                                     QStringLiteral("APPROVE"), QStringLiteral("SEND_BACK")};
    // Every way of acting on the notification opens the decision; none
    // approves or sends back anything.
    if (opening.contains(response.actionIdentifier))
        m_parts.open(taskId.toString());
}

} // namespace vantle
