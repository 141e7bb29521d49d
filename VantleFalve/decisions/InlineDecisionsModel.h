#pragma once
// The state behind the approvals list of the Activity window: the pending
// requests as the server last reported them, split into current and earlier
// ones, the request open in detail (with the decision card's model), and the
// three actions: approve, send back with a note, and cancel earlier requests.
//
// Every action fetches the approvals again and goes on only while the
// request is listed unchanged (same attempt count and update time), then
// sends the expected attempt and update time so the server can refuse a
// request that moved in between. A failed refresh keeps the last good list.
//
// Main thread only. The four server operations are injectable; each calls
// its completion exactly once on the main thread, later or at once.

#include "VantleFalve/client/ApprovalRecords.h"
#include "VantleFalve/client/VantleAPIError.h"
#include "VantleFalve/decisions/DecisionViewModel.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace vantle {

class Clock;

class InlineDecisionsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY isSubmittingChanged)
    Q_PROPERTY(bool navigationBlocked READ navigationBlocked NOTIFY navigationBlockedChanged)
    Q_PROPERTY(bool requestChanged READ requestChanged WRITE setRequestChanged NOTIFY requestChangedChanged)
public:
    template <class T> using Result = std::expected<T, VantleAPIError>;
    template <class T> using Completion = std::function<void(Result<T>)>;

    using Fetch = std::function<void(Completion<QList<ApprovalCard>>)>;
    using Approve = std::function<void(const QString& id, qint64 expectedAttempt, const QString& expectedUpdatedAt,
                                       Completion<void>)>;
    using Reject = std::function<void(const QString& id, const QString& note, qint64 expectedAttempt,
                                      const QString& expectedUpdatedAt, Completion<void>)>;
    using Dismiss = std::function<void(const QList<DecisionNavigation::ApprovalRequest>&, Completion<void>)>;

    struct Operations {
        Fetch fetch;
        Approve approve;
        Reject reject;
        Dismiss dismiss;
        // The process-wide server client's approvals, approve, send-back and
        // dismiss calls.
        static Operations server();
    };

    // Missing operations take the server client's. Sends no request.
    explicit InlineDecisionsModel(QList<ApprovalCard> initialCards = {}, Operations operations = {},
                                  Clock* clock = nullptr, QObject* parent = nullptr);
    ~InlineDecisionsModel() override;

    // --- state ---
    const QList<ApprovalCard>& cards() const { return m_cards; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    bool isSubmitting() const { return m_isSubmitting; }
    const std::optional<QString>& selectedTaskID() const { return m_selectedTaskID; }
    const std::optional<QString>& result() const { return m_result; }
    void setResult(std::optional<QString> text);
    bool requestChanged() const { return m_requestChanged; }
    void setRequestChanged(bool changed);
    const QList<ApprovalCard>& dismissItems() const { return m_dismissItems; }
    const std::optional<QString>& dismissalNotice() const { return m_dismissalNotice; }
    void setDismissalNotice(std::optional<QString> text);
    DecisionViewModel& decision() { return m_decision; }
    const DecisionViewModel& decision() const { return m_decision; }

    // --- lists ---
    // All cards without a project; else those of that project, in order.
    QList<ApprovalCard> cards(const std::optional<QString>& projectId) const;
    // Updated less than 7 days before `now` (and not after it), newest first.
    QList<ApprovalCard> currentCards(const std::optional<QString>& projectId, const QDateTime& now) const;
    // Every other card, newest first; undated ones last, in server order.
    QList<ApprovalCard> historyCards(const std::optional<QString>& projectId, const QDateTime& now) const;
    QList<ApprovalCard> currentCards(const std::optional<QString>& projectId) const;
    QList<ApprovalCard> historyCards(const std::optional<QString>& projectId) const;

    // A typed note, an action in flight or a pending cancellation list keeps
    // the selection where it is.
    bool navigationBlocked() const;

    // --- selection ---
    void select(const std::optional<QString>& taskId);
    void prepareSelectedRequest();

    // --- actions ---
    // Fetches the approvals and replaces the list; a failure keeps the last
    // good list and sets error(). A refresh that started before the current
    // list was known (an older refresh, or one overtaken by an action) is
    // dropped when it ends. `done` runs when it has ended, either way.
    void refresh(std::function<void()> done = {});

    // Approves (no note) or sends back (a note) the card the user decided on.
    // Yields false when nothing was sent because the request changed or
    // vanished (or, for a send-back, the note is blank), or another action
    // is in flight; an error when the approvals or the action failed.
    void submit(const ApprovalCard& card, const std::optional<QString>& note, Completion<bool> done);

    // Earlier requests of one project that may be cleared: none without a
    // project; at most 200, newest update first.
    QList<ApprovalCard> clearableEarlier(const std::optional<QString>& projectId, const QDateTime& now) const;
    QList<ApprovalCard> clearableEarlier(const std::optional<QString>& projectId) const;
    // Sets the confirmation list (1 to 200 cards that can be dismissed);
    // false and no change while navigation is blocked or otherwise.
    bool beginDismiss(const QList<ApprovalCard>& cards);
    void cancelDismiss();
    // Cancels the listed requests when they are all unchanged; false (with a
    // notice) when the list changed, or when there is nothing to confirm.
    void confirmDismiss(Completion<bool> done);

    static inline const QString changedNotice =
        QStringLiteral("Requests changed. Review the current list before cancelling.");
    static constexpr qsizetype maximumDismissItems = 200;

Q_SIGNALS:
    void cardsChanged();
    void loadingChanged();
    void errorChanged();
    void isSubmittingChanged();
    void selectedTaskIDChanged();
    void resultChanged();
    void requestChangedChanged();
    void dismissItemsChanged();
    void dismissalNoticeChanged();
    void navigationBlockedChanged();

private:
    void replaceCards(QList<ApprovalCard> cards);
    // Applies a fetched list unless a newer list is already shown.
    bool applyFetched(quint64 sequence, QList<ApprovalCard> cards);
    void removeCards(const QStringList& ids);
    QList<ApprovalCard> sortedNewestFirst(QList<ApprovalCard> cards) const;
    bool isCurrent(const ApprovalCard& card, const QDateTime& now) const;
    QDateTime now() const;

    void setLoading(bool on);
    void setError(std::optional<QString> text);
    void setSubmitting(bool on);
    void setSelectedTaskID(std::optional<QString> id);
    void setDismissItems(QList<ApprovalCard> items);
    void updateNavigationBlocked();

    void finishSubmit(const Completion<bool>& done, Result<bool> outcome);

    DecisionViewModel m_decision;
    Operations m_ops;
    Clock* m_clock;

    QList<ApprovalCard> m_cards;
    QHash<QString, QDateTime> m_revisionDates;
    bool m_loading = false;
    std::optional<QString> m_error;
    bool m_isSubmitting = false;
    std::optional<QString> m_selectedTaskID;
    std::optional<QString> m_result;
    bool m_requestChanged = false;
    QList<ApprovalCard> m_dismissItems;
    std::optional<QString> m_dismissalNotice;
    bool m_navigationBlocked = false;

    // Every fetch takes the next number; the list shown came from
    // m_shownSequence or is newer knowledge (an action's outcome).
    quint64 m_nextSequence = 0;
    quint64 m_shownSequence = 0;
};

} // namespace vantle
