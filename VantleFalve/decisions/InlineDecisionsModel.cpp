/*
 * Keeps one list of approval cards and runs the asynchronous fetch, compare and send chains that
 * change it. Every fetch takes a number from m_nextSequence, and m_shownSequence decides on its
 * return whether its list may still replace the one shown. Approving, sending back and cancelling
 * share m_isSubmitting, so one of them runs at a time, and they end through finishSubmit(). State
 * changes go through setters that signal on change, and those feeding navigationBlocked() also
 * refresh its cached value. Callbacks hold the model through a QPointer: when it is destroyed
 * first, they stop without calling `done`.
 */
#include "VantleFalve/decisions/InlineDecisionsModel.h"

#include "VantleFalve/client/ActivityDate.h"
#include "VantleFalve/client/VantleAPI.h"
#include "platform/Clock.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <limits>

// The default threshold is warning, so the debug line about a dropped list stays silent until
// logging rules enable it.
Q_LOGGING_CATEGORY(lcInlineDecisions, "vantle.decisions.inline", QtWarningMsg)

namespace vantle {

namespace {

// 604,800 seconds in milliseconds, to match QDateTime::msecsTo(). The LL suffix makes the product
// 64-bit on every platform.
constexpr qint64 sevenDaysMs = 604800LL * 1000;

// Linear search; with duplicate ids the first card wins, and null means the id is not listed. The
// pointer leads into the caller's list, so it holds only while that list lives unmodified.
const ApprovalCard* firstWithId(const QList<ApprovalCard>& cards, const QString& id)
{
    for (const ApprovalCard& card : cards)
        if (card.id == id)
            return &card;
    return nullptr;
}

} // namespace

InlineDecisionsModel::Operations InlineDecisionsModel::Operations::server()
{
    // Each call reaches the shared client only when it runs, so making a
    // model sends nothing and makes no client.
    Operations ops;
    ops.fetch = [](Completion<QList<ApprovalCard>> done) { VantleAPI::shared().approvals(std::move(done)); };
    ops.approve = [](const QString& id, qint64 attempt, const QString& updatedAt, Completion<void> done) {
        VantleAPI::shared().approveTask(id, attempt, updatedAt, std::move(done));
    };
    ops.reject = [](const QString& id, const QString& note, qint64 attempt, const QString& updatedAt,
                    Completion<void> done) {
        VantleAPI::shared().rejectReviewedTask(id, note, attempt, updatedAt, std::move(done));
    };
    ops.dismiss = [](const QList<DecisionNavigation::ApprovalRequest>& items, Completion<void> done) {
        VantleAPI::shared().dismissApprovals(items, std::move(done));
    };
    return ops;
}

// Each operation is filled in separately, so a caller can inject just a fetch and leave the other
// three to the server client. The clock is kept as a plain pointer and never deleted here, so it
// must stay valid for as long as the model asks for the time.
InlineDecisionsModel::InlineDecisionsModel(QList<ApprovalCard> initialCards, Operations operations, Clock* clock,
                                           QObject* parent)
    : QObject(parent)
    , m_ops(std::move(operations))
    , m_clock(clock)
{
    const Operations server = Operations::server();
    if (!m_ops.fetch)
        m_ops.fetch = server.fetch;
    if (!m_ops.approve)
        m_ops.approve = server.approve;
    if (!m_ops.reject)
        m_ops.reject = server.reject;
    if (!m_ops.dismiss)
        m_ops.dismiss = server.dismiss;
    // A typed note is one of the three conditions that block navigation and the only one that
    // changes outside this class's own setters, hence the connection.
    connect(&m_decision, &DecisionViewModel::noteChanged, this, &InlineDecisionsModel::updateNavigationBlocked);
    replaceCards(std::move(initialCards));
}

InlineDecisionsModel::~InlineDecisionsModel() = default;

// Uses the injected clock when there is one, else the system time in UTC.
QDateTime InlineDecisionsModel::now() const
{
    return m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
}

// ---- setters ----

void InlineDecisionsModel::setLoading(bool on)
{
    if (on == m_loading)
        return;
    m_loading = on;
    Q_EMIT loadingChanged();
}

void InlineDecisionsModel::setError(std::optional<QString> text)
{
    if (text == m_error)
        return;
    m_error = std::move(text);
    Q_EMIT errorChanged();
}

void InlineDecisionsModel::setSubmitting(bool on)
{
    if (on == m_isSubmitting)
        return;
    m_isSubmitting = on;
    Q_EMIT isSubmittingChanged();
    updateNavigationBlocked();
}

void InlineDecisionsModel::setSelectedTaskID(std::optional<QString> id)
{
    if (id == m_selectedTaskID)
        return;
    m_selectedTaskID = std::move(id);
    Q_EMIT selectedTaskIDChanged();
}

void InlineDecisionsModel::setResult(std::optional<QString> text)
{
    if (text == m_result)
        return;
    m_result = std::move(text);
    Q_EMIT resultChanged();
}

void InlineDecisionsModel::setRequestChanged(bool changed)
{
    if (changed == m_requestChanged)
        return;
    m_requestChanged = changed;
    Q_EMIT requestChangedChanged();
}

// Only the change from empty to empty is silent. Non-empty lists are not compared, so setting the
// same cards again signals again.
void InlineDecisionsModel::setDismissItems(QList<ApprovalCard> items)
{
    if (items.isEmpty() && m_dismissItems.isEmpty())
        return;
    m_dismissItems = std::move(items);
    Q_EMIT dismissItemsChanged();
    updateNavigationBlocked();
}

void InlineDecisionsModel::setDismissalNotice(std::optional<QString> text)
{
    if (text == m_dismissalNotice)
        return;
    m_dismissalNotice = std::move(text);
    Q_EMIT dismissalNoticeChanged();
}

// Computed afresh from its three sources, so it is right even while a signal about one of them is
// still being delivered. m_navigationBlocked only remembers what was last announced.
bool InlineDecisionsModel::navigationBlocked() const
{
    return m_decision.hasTypedNote() || m_isSubmitting || !m_dismissItems.isEmpty();
}

// Must run after each change to a source of navigationBlocked(). Comparing with the last announced
// value keeps the signal to real flips: when a submission ends while a note is still typed,
// nothing is emitted.
void InlineDecisionsModel::updateNavigationBlocked()
{
    const bool blocked = navigationBlocked();
    if (blocked == m_navigationBlocked)
        return;
    m_navigationBlocked = blocked;
    Q_EMIT navigationBlockedChanged();
}

// ---- the list ----

void InlineDecisionsModel::replaceCards(QList<ApprovalCard> cards)
{
    // The same list again (every poll, most of the time) is no change: the
    // revision dates follow from the cards, and the views keep what they show.
    if (cards == m_cards)
        return;
    QHash<QString, QDateTime> dates;
    for (const ApprovalCard& card : cards) {
        // A later card with the same id overrides an earlier one, its
        // absence of a date included.
        const std::optional<QDateTime> date = card.updatedAt ? ActivityDate::parse(*card.updatedAt) : std::nullopt;
        if (date)
            dates.insert(card.id, *date);
        else
            dates.remove(card.id);
    }
    // Dates and cards are both replaced before the signal, so a slot that asks for the current or
    // earlier cards sees the two in step.
    m_revisionDates = std::move(dates);
    m_cards = std::move(cards);
    Q_EMIT cardsChanged();
}

// Lists can arrive out of order. With fetches 1 and 2 under way and 2 answering first,
// m_shownSequence becomes 2, and the late answer to 1 is dropped because 1 <= 2. True means the
// list was accepted, even when it equals the one already shown.
bool InlineDecisionsModel::applyFetched(quint64 sequence, QList<ApprovalCard> cards)
{
    if (sequence <= m_shownSequence) {
        qCDebug(lcInlineDecisions) << "dropped an approvals list older than the one shown";
        return false;
    }
    m_shownSequence = sequence;
    replaceCards(std::move(cards));
    return true;
}

// Takes out handled cards without waiting for another fetch. m_revisionDates may keep entries for
// them, which does no harm because lookups start from a listed card.
void InlineDecisionsModel::removeCards(const QStringList& ids)
{
    QList<ApprovalCard> kept;
    kept.reserve(m_cards.size());
    for (const ApprovalCard& card : std::as_const(m_cards))
        if (!ids.contains(card.id))
            kept << card;
    m_cards = std::move(kept);
    // What every fetch started until now reports is older than this: the
    // server had not yet taken the action when they left.
    m_shownSequence = m_nextSequence;
    Q_EMIT cardsChanged();
}

QList<ApprovalCard> InlineDecisionsModel::cards(const std::optional<QString>& projectId) const
{
    if (!projectId)
        return m_cards;
    QList<ApprovalCard> matching;
    for (const ApprovalCard& card : m_cards)
        if (card.projectId && *card.projectId == *projectId)
            matching << card;
    return matching;
}

// The window is half open: an age of 0 ms is current, exactly 604,800,000 ms is not. A card dated
// after `now`, or without a readable date, is not current either and so falls into the history.
bool InlineDecisionsModel::isCurrent(const ApprovalCard& card, const QDateTime& now) const
{
    const auto it = m_revisionDates.constFind(card.id);
    if (it == m_revisionDates.constEnd())
        return false;
    const qint64 age = it->msecsTo(now);
    return age >= 0 && age < sevenDaysMs;
}

// Undated cards get the smallest possible key, which puts them last in descending order. The sort
// has to be stable so that cards with equal keys keep the order the server gave them.
QList<ApprovalCard> InlineDecisionsModel::sortedNewestFirst(QList<ApprovalCard> cards) const
{
    const auto key = [this](const ApprovalCard& card) {
        const auto it = m_revisionDates.constFind(card.id);
        return it == m_revisionDates.constEnd() ? std::numeric_limits<qint64>::min() : it->toMSecsSinceEpoch();
    };
    std::stable_sort(cards.begin(), cards.end(),
                     [&key](const ApprovalCard& a, const ApprovalCard& b) { return key(a) > key(b); });
    return cards;
}

QList<ApprovalCard> InlineDecisionsModel::currentCards(const std::optional<QString>& projectId,
                                                       const QDateTime& now) const
{
    QList<ApprovalCard> current;
    for (const ApprovalCard& card : cards(projectId))
        if (isCurrent(card, now))
            current << card;
    return sortedNewestFirst(std::move(current));
}

// The exact complement of currentCards() for the same project and `now`, so each card lands in one
// of the two lists. Callers showing both should pass one `now`, or a card may cross the limit
// between the calls.
QList<ApprovalCard> InlineDecisionsModel::historyCards(const std::optional<QString>& projectId,
                                                       const QDateTime& now) const
{
    QList<ApprovalCard> history;
    for (const ApprovalCard& card : cards(projectId))
        if (!isCurrent(card, now))
            history << card;
    return sortedNewestFirst(std::move(history));
}

QList<ApprovalCard> InlineDecisionsModel::currentCards(const std::optional<QString>& projectId) const
{
    return currentCards(projectId, now());
}

QList<ApprovalCard> InlineDecisionsModel::historyCards(const std::optional<QString>& projectId) const
{
    return historyCards(projectId, now());
}

// ---- selection ----

void InlineDecisionsModel::select(const std::optional<QString>& taskId)
{
    const bool differs = taskId != m_selectedTaskID;
    if (differs && navigationBlocked())
        return;
    if (differs) {
        setResult(std::nullopt);
        setRequestChanged(false);
    }
    setSelectedTaskID(taskId);
    prepareSelectedRequest();
}

// Hands the selected card to the decision model once it is listed. A task can be selected before
// its card has arrived; this then does nothing, and refresh() calls it again after accepting a
// list.
void InlineDecisionsModel::prepareSelectedRequest()
{
    if (!m_selectedTaskID)
        return;
    const ApprovalCard* card = firstWithId(m_cards, *m_selectedTaskID);
    if (!card)
        return;
    if (const ApprovalCard* shown = m_decision.shownCard(); shown && shown->id == *m_selectedTaskID)
        return; // keep the note, the open details and the error being shown
    m_decision.showCardFresh(*card, 0);
}

// ---- refresh ----

void InlineDecisionsModel::refresh(std::function<void()> done)
{
    const quint64 sequence = ++m_nextSequence;
    // Loading is reported only when there is nothing to look at, neither cards nor a selected
    // task, so a background refresh does not disturb a filled view.
    setLoading(m_cards.isEmpty() && !m_selectedTaskID);
    setError(std::nullopt);
    QPointer<InlineDecisionsModel> self(this);
    m_ops.fetch([self, sequence, done = std::move(done)](Result<QList<ApprovalCard>> fetched) {
        if (!self)
            return;
        if (fetched) {
            if (self->applyFetched(sequence, std::move(*fetched)))
                self->prepareSelectedRequest();
        } else if (sequence > self->m_shownSequence) {
            // A failure older than the list shown says nothing about it.
            self->setError(fetched.error().errorDescription());
        }
        self->setLoading(false);
        if (done)
            done();
    });
}

// ---- approve and send back ----

void InlineDecisionsModel::finishSubmit(const Completion<bool>& done, Result<bool> outcome)
{
    setSubmitting(false);
    if (done)
        done(std::move(outcome));
}

// A missing note means approve, a present one means send back. Both go through the same chain:
// fetch, compare with the card the user saw, send, then remove the card.
void InlineDecisionsModel::submit(const ApprovalCard& card, const std::optional<QString>& note,
                                  Completion<bool> done)
{
    if (m_isSubmitting) {
        if (done)
            done(false);
        return;
    }
    // Only an approval needs a card that yields a full approval request; a send-back skips this
    // check. It comes before the submitting flag is set, so this error leaves the state untouched.
    if (!note && !DecisionNavigation::approvalRequest(card)) {
        if (done)
            done(std::unexpected(VantleAPIError::decoding(QStringLiteral("Request needs details before approval"))));
        return;
    }
    setSubmitting(true);
    const quint64 sequence = ++m_nextSequence;
    QPointer<InlineDecisionsModel> self(this);
    m_ops.fetch([self, sequence, card, note, done](Result<QList<ApprovalCard>> fetched) {
        if (!self)
            return;
        if (!fetched) {
            self->finishSubmit(done, std::unexpected(fetched.error()));
            return;
        }
        // Kept as a separate copy because `now` below points into it, while applyFetched() may
        // drop its list as outdated or let slots change the shown one.
        const QList<ApprovalCard> fresh = *fetched;
        self->applyFetched(sequence, *fetched);

        const ApprovalCard* now = firstWithId(fresh, card.id);
        // If the user decided on attempt 2 and the server now lists attempt 3, nothing is sent. A
        // missing or empty update time also counts as changed, since equality could not be shown.
        const bool unchanged = now && now->attempts == card.attempts && now->updatedAt && !now->updatedAt->isEmpty()
            && card.updatedAt && *card.updatedAt == *now->updatedAt;
        // The triple of the request as it stands (none when the attempt
        // counter cannot go further).
        const auto request = unchanged ? DecisionNavigation::dismissRequest(*now) : std::nullopt;
        if (!request) {
            self->finishSubmit(done, false);
            return;
        }
        const QString trimmedNote = note ? note->trimmed() : QString();
        if (note && trimmedNote.isEmpty()) {
            self->finishSubmit(done, false);
            return;
        }
        auto sent = [self, id = request->id, done](Result<void> outcome) {
            if (!self)
                return;
            if (!outcome) {
                self->finishSubmit(done, std::unexpected(outcome.error()));
                return;
            }
            // The card goes first, so `done` already sees the list without it.
            self->removeCards({id});
            self->finishSubmit(done, true);
        };
        if (note)
            self->m_ops.reject(request->id, trimmedNote, request->expectedAttempt, request->expectedUpdatedAt,
                               std::move(sent));
        else
            self->m_ops.approve(request->id, request->expectedAttempt, request->expectedUpdatedAt, std::move(sent));
    });
}

// ---- clearing earlier requests ----

QList<ApprovalCard> InlineDecisionsModel::clearableEarlier(const std::optional<QString>& projectId,
                                                           const QDateTime& now) const
{
    // Without a project nothing is offered, although historyCards() would then return the cards of
    // all projects.
    if (!projectId)
        return {};
    return DecisionNavigation::earlierRequests(historyCards(projectId, now), now, maximumDismissItems);
}

QList<ApprovalCard> InlineDecisionsModel::clearableEarlier(const std::optional<QString>& projectId) const
{
    return clearableEarlier(projectId, now());
}

bool InlineDecisionsModel::beginDismiss(const QList<ApprovalCard>& cards)
{
    if (m_decision.hasTypedNote() || m_isSubmitting || !m_dismissItems.isEmpty())
        return false;
    if (cards.isEmpty() || cards.size() > maximumDismissItems)
        return false;
    // All or nothing: one card that cannot be turned into a dismiss request rejects the whole
    // selection before any state changes.
    for (const ApprovalCard& card : cards)
        if (!DecisionNavigation::dismissRequest(card))
            return false;
    setDismissalNotice(std::nullopt);
    setDismissItems(cards);
    return true;
}

void InlineDecisionsModel::cancelDismiss()
{
    setDismissItems({});
}

void InlineDecisionsModel::confirmDismiss(Completion<bool> done)
{
    if (m_isSubmitting || m_dismissItems.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    setSubmitting(true);
    // A copy, so that the comparison and the removal use the list as it was confirmed. After a
    // failed fetch or dismissal m_dismissItems is left alone, so the same list can be confirmed
    // again.
    const QList<ApprovalCard> items = m_dismissItems;
    const quint64 sequence = ++m_nextSequence;
    QPointer<InlineDecisionsModel> self(this);
    m_ops.fetch([self, sequence, items, done](Result<QList<ApprovalCard>> fetched) {
        if (!self)
            return;
        if (!fetched) {
            self->finishSubmit(done, std::unexpected(fetched.error()));
            return;
        }
        const QList<ApprovalCard> fresh = *fetched;
        self->applyFetched(sequence, *fetched);

        QList<DecisionNavigation::ApprovalRequest> requests;
        bool unchanged = true;
        // One vanished or altered card stops the whole batch. With three items of which the second
        // has a new update time, the loop ends there and none of the three is cancelled.
        for (const ApprovalCard& item : items) {
            const ApprovalCard* now = firstWithId(fresh, item.id);
            const auto request = item.updatedAt ? DecisionNavigation::dismissRequest(item) : std::nullopt;
            if (!now || now->attempts != item.attempts || now->updatedAt != item.updatedAt || !request) {
                unchanged = false;
                break;
            }
            requests << *request;
        }
        if (!unchanged) {
            self->setDismissItems({});
            self->setDismissalNotice(changedNotice);
            self->finishSubmit(done, false);
            return;
        }
        QStringList ids;
        for (const ApprovalCard& item : items)
            ids << item.id;
        self->m_ops.dismiss(requests, [self, ids, done](Result<void> outcome) {
            if (!self)
                return;
            if (!outcome) {
                self->finishSubmit(done, std::unexpected(outcome.error()));
                return;
            }
            self->removeCards(ids);
            // Emptied while the submitting flag is still set, so navigation stays blocked until
            // finishSubmit() and the unblocking is announced once.
            self->setDismissItems({});
            self->finishSubmit(done, true);
        });
    });
}

} // namespace vantle
