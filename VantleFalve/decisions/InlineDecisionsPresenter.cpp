/*
 * Turns the state of the approvals model into the one screen to draw, and the user's clicks into
 * calls on that model. Model signals are funnelled into changed(), after which a listener asks
 * content() and the text getters again. Opening a request goes through select(), which resets the
 * decision card; submit() sends the action and ends in an outcome, the changed-request screen, or
 * the same card with an error. The kept note, its request's id and the unknown-outcome flag are
 * shared by showChanged(), select() and back(), so they have to stay in step.
 */
#include "VantleFalve/decisions/InlineDecisionsPresenter.h"

#include "VantleFalve/client/AppRenderMode.h"
#include "VantleFalve/decisions/InlineDecisionsModel.h"
#include "VantleFalve/rules/ProjectDisplay.h"
#include "platform/Clock.h"

#include <QPointer>

#include <utility>

namespace vantle {

InlineDecisionsPresenter::InlineDecisionsPresenter(InlineDecisionsModel& model, std::optional<QString> projectID,
                                                   std::function<void()> onChanged,
                                                   QMap<QString, QString> projectNames, Clock* clock,
                                                   QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_projectID(std::move(projectID))
    , m_onChanged(std::move(onChanged))
    , m_projectNames(std::move(projectNames))
    , m_clock(clock)
{
    // The loop deduces one pointer type for the whole list, so a signal with other parameters
    // cannot join it and needs a connect of its own. The model is held by reference and has to
    // outlive this object.
    for (auto signal : {&InlineDecisionsModel::cardsChanged, &InlineDecisionsModel::loadingChanged,
                        &InlineDecisionsModel::errorChanged, &InlineDecisionsModel::isSubmittingChanged,
                        &InlineDecisionsModel::selectedTaskIDChanged, &InlineDecisionsModel::resultChanged,
                        &InlineDecisionsModel::requestChangedChanged, &InlineDecisionsModel::dismissItemsChanged,
                        &InlineDecisionsModel::dismissalNoticeChanged,
                        &InlineDecisionsModel::navigationBlockedChanged})
        connect(&m_model, signal, this, &InlineDecisionsPresenter::changed);
    // The decision card's model is a separate object, and content() reads its shown card, so its
    // phase has to raise changed() too.
    connect(&m_model.decision(), &DecisionViewModel::phaseChanged, this, &InlineDecisionsPresenter::changed);
}

void InlineDecisionsPresenter::setProjectID(std::optional<QString> projectID)
{
    if (projectID == m_projectID)
        return;
    m_projectID = std::move(projectID);
    Q_EMIT changed();
}

void InlineDecisionsPresenter::setProjectNames(QMap<QString, QString> names)
{
    // No comparison with the old names: each call emits changed(), and it is left to the listener
    // to find that nothing visible differs.
    m_projectNames = std::move(names);
    Q_EMIT changed();
}

QDateTime InlineDecisionsPresenter::now() const
{
    return m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
}

// ---- what is shown ----

std::optional<ApprovalCard> InlineDecisionsPresenter::listedSelectedCard() const
{
    // Gives a copy, which stays valid when a refresh replaces the model's list. Empty when nothing
    // is selected, and also when the selected request is missing from the cards for the current
    // project filter.
    const auto& selected = m_model.selectedTaskID();
    if (!selected)
        return std::nullopt;
    for (const ApprovalCard& card : m_model.cards(m_projectID))
        if (card.id == *selected)
            return card;
    return std::nullopt;
}

InlineDecisionsPresenter::Content InlineDecisionsPresenter::content() const
{
    // The order of these tests decides. After a successful submit the request is still selected
    // and its card may still be held, yet the result set by submit() wins and the outcome is
    // shown.
    if (m_model.result())
        return Content::Outcome;
    if (!m_model.dismissItems().isEmpty())
        return Content::Confirmation;
    if (const auto& selected = m_model.selectedTaskID()) {
        if (m_model.requestChanged())
            return Content::Changed;
        // Tested before loading and error, so a refresh, even a failed one, does not take the open
        // card away. The ids are compared because the card model can still hold a request opened
        // earlier.
        if (const ApprovalCard* shown = m_model.decision().shownCard(); shown && shown->id == *selected)
            return Content::Card;
        if (m_model.loading())
            return Content::Progress;
        if (m_model.error())
            return Content::Error;
        return listedSelectedCard() ? Content::ReviewRequest : Content::NoLongerWaiting;
    }
    // Progress and error replace the list only when it is empty. With three requests listed and a
    // failed refresh, none is false, the list stays and refreshBanner() reports the failure.
    const bool none = m_model.cards(m_projectID).isEmpty();
    if (m_model.loading() && none)
        return Content::Progress;
    if (m_model.error() && none)
        return Content::Error;
    return none ? Content::NoApprovals : Content::List;
}

QString InlineDecisionsPresenter::title() const
{
    return m_model.selectedTaskID() ? QStringLiteral("Approval request") : QStringLiteral("What needs your decision");
}

bool InlineDecisionsPresenter::showsBack() const
{
    return m_model.selectedTaskID().has_value();
}

bool InlineDecisionsPresenter::backEnabled() const
{
    return !m_model.navigationBlocked();
}

bool InlineDecisionsPresenter::refreshEnabled() const
{
    return !AppRenderMode::isPreviewRender() && !m_model.loading() && !m_model.isSubmitting();
}

std::optional<QString> InlineDecisionsPresenter::refreshBanner() const
{
    if (m_model.error() && !m_model.cards().isEmpty())
        return refreshBannerText;
    return std::nullopt;
}

QString InlineDecisionsPresenter::errorBody() const
{
    return QStringLiteral("Could not load approvals: ") + m_model.error().value_or(QString());
}

QString InlineDecisionsPresenter::projectLabel(const ApprovalCard& card) const
{
    if (!card.projectId)
        return QStringLiteral("General");
    return ProjectLabels::name(m_projectNames.value(*card.projectId, QStringLiteral("Project")), card.projectId);
}

std::optional<QString> InlineDecisionsPresenter::clearingTitle() const
{
    if (!m_projectID)
        return std::nullopt;
    const qsizetype count = m_model.clearableEarlier(m_projectID, now()).size();
    if (count == 0)
        return std::nullopt;
    return clearingTitle(count);
}

QString InlineDecisionsPresenter::earlierTitle(qsizetype count)
{
    return QStringLiteral("Earlier requests (") + QString::number(count) + QLatin1Char(')');
}

QString InlineDecisionsPresenter::clearingTitle(qsizetype count)
{
    // A count equal to the limit is read as a list that was cut there, hence "first". The 200 is
    // written into the text, so a change of the constant has to be made here as well.
    if (count == InlineDecisionsModel::maximumDismissItems)
        return QStringLiteral("Review clearing first 200 earlier requests");
    return QStringLiteral("Review clearing ") + QString::number(count) + QStringLiteral(" earlier requests");
}

QString InlineDecisionsPresenter::cancelHeadline(qsizetype count)
{
    // A count of 1 gives "Cancel 1 request?", and 3 gives "Cancel 3 requests?".
    return QStringLiteral("Cancel ") + QString::number(count) + QStringLiteral(" request")
        + (count == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('?');
}

QString InlineDecisionsPresenter::cancelledText(qsizetype count)
{
    return QStringLiteral("Cancelled ") + QString::number(count) + QStringLiteral(" request")
        + (count == 1 ? QString() : QStringLiteral("s"));
}

// ---- actions ----

void InlineDecisionsPresenter::appear(const std::optional<QString>& selectedTaskID)
{
    // Without an id the model's present selection is left as it is, not cleared.
    if (selectedTaskID)
        m_model.select(selectedTaskID);
    if (AppRenderMode::isPreviewRender()) {
        // A preview render fetches nothing, so the card is opened from the list the model already
        // holds. Otherwise reload() opens it once the list has arrived.
        if (const auto card = listedSelectedCard())
            select(*card);
        return;
    }
    reload();
}

void InlineDecisionsPresenter::select(const ApprovalCard& card)
{
    m_model.select(card.id);
    if (m_model.selectedTaskID() != card.id)
        return; // refused: a note is typed, an action runs or a list is pending
    // content() tests both of these before the card, so either one left set would hide the request
    // just opened.
    m_model.setResult(std::nullopt);
    m_model.setRequestChanged(false);
    // Unlike the model's own preparation, this resets the card even when it
    // already shows this request.
    DecisionViewModel& decision = m_model.decision();
    decision.showCardFresh(card, 0);
    // The note that could not go to the earlier version of this request
    // comes back for the updated one, ready to be sent back again; one that
    // the server may have acted on is not armed to go a second time.
    const QString note = std::exchange(m_unsentNote, QString());
    const bool unknown = std::exchange(m_outcomeUnknown, false);
    if (!note.isEmpty() && std::exchange(m_unsentNoteTaskID, QString()) == card.id && !unknown) {
        decision.setSendingBack(true);
        decision.setNote(note);
    }
}

void InlineDecisionsPresenter::reload(std::function<void()> done)
{
    if (AppRenderMode::isPreviewRender()) {
        if (done)
            done();
        return;
    }
    // The answer can come after this object is gone. The guarded pointer is then null, and the
    // caller's done still runs.
    QPointer<InlineDecisionsPresenter> self(this);
    m_model.refresh([self, done = std::move(done)] {
        if (self) {
            if (const auto card = self->listedSelectedCard()) {
                const ApprovalCard* shown = self->m_model.decision().shownCard();
                // A typed note survives a reload of the request it belongs to.
                if (!shown || shown->id != card->id)
                    self->select(*card);
            }
        }
        if (done)
            done();
    });
}

void InlineDecisionsPresenter::submit(const std::optional<QString>& note, std::function<void()> done)
{
    DecisionViewModel& decision = m_model.decision();
    // Captures done by reference, which is fine for the early returns below. The callbacks that
    // run later take copies instead.
    const auto finish = [&done] {
        if (done)
            done();
    };
    if (decision.isSubmitting() || m_model.isSubmitting())
        return finish();
    const ApprovalCard* shown = decision.shownCard();
    // The card model and the selection can name different requests. Acting then would decide one
    // that is not the open one.
    if (!shown || m_model.selectedTaskID() != shown->id)
        return finish();
    // A copy, since the callbacks below need the request as it was when the action was sent,
    // whatever the card model shows by then.
    const ApprovalCard card = *shown;
    // Approval needs an approvable request and, where details must be reviewed, that this was
    // done. Sending back, which has a note, skips both conditions.
    if (!note
        && (!DecisionNavigation::approvalRequest(card) || (card.needsDetailReview() && !decision.detailsReviewed())))
        return finish();

    decision.setSubmitting(true);
    decision.setActionError(std::nullopt);
    QPointer<InlineDecisionsPresenter> self(this);
    m_model.submit(card, note, [self, card, note, done](InlineDecisionsModel::Result<bool> outcome) {
        if (!self) {
            if (done)
                done();
            return;
        }
        InlineDecisionsModel& model = self->m_model;
        DecisionViewModel& decision = model.decision();
        decision.setSubmitting(false);
        // The answer has three forms: true means the action was taken, false that the request had
        // changed, and an error that the call failed or its answer was lost.
        if (outcome && *outcome) {
            // The decided request's note would otherwise keep blocking the
            // way back to the list.
            decision.setNote(QString());
            decision.setSendingBack(false);
            model.setResult((note ? QStringLiteral("Sent back: ") : QStringLiteral("Approved: ")) + card.title);
            if (self->m_onChanged)
                self->m_onChanged();
            if (done)
                done();
            return;
        }
        if (outcome) {
            self->showChanged();
            if (done)
                done();
            return;
        }
        // A lost answer is no failure of the server's: the action may have
        // been taken. The list, fetched again, tells what became of it.
        const bool unknown = outcome.error().kind() == VantleAPIError::Kind::OutcomeUnknown;
        decision.setActionError(outcome.error().errorDescription());
        model.refresh([self, card, done, unknown] {
            if (self) {
                // The same id with the same updatedAt means the request stands as it was, so the
                // card stays with its error and note for another try. If the card was updated at
                // 10:00 and the list now says 10:05, or lacks the request, the changed-request
                // screen follows.
                bool unchanged = false;
                for (const ApprovalCard& listed : self->m_model.cards(self->m_projectID))
                    if (listed.id == card.id && listed.updatedAt == card.updatedAt)
                        unchanged = true;
                if (!unchanged)
                    self->showChanged(unknown);
            }
            if (done)
                done();
        });
    });
}

QString InlineDecisionsPresenter::changedHeadline() const
{
    // An unknown outcome alone is not enough: if the request is still listed in a newer version,
    // the text says that it changed.
    if (m_outcomeUnknown && !listedSelectedCard())
        return noLongerWaitingText;
    return DecisionViewModel::changedText;
}

void InlineDecisionsPresenter::forgetUnsentNote()
{
    m_unsentNote.clear();
    m_unsentNoteTaskID.clear();
    m_outcomeUnknown = false;
}

void InlineDecisionsPresenter::showChanged(bool outcomeUnknown)
{
    // The changed-request screen has no note field: a note left in the card
    // would go on blocking every way out (Back, Later, the tabs, another
    // request) unseen. It is kept here instead, shown on that screen with a
    // way to copy it, and put back by "Review updated request".
    DecisionViewModel& decision = m_model.decision();
    if (decision.hasTypedNote()) {
        m_unsentNote = decision.note();
        m_unsentNoteTaskID = m_model.selectedTaskID().value_or(QString());
    }
    m_outcomeUnknown = outcomeUnknown;
    decision.setNote(QString());
    decision.setSendingBack(false);
    // This can raise changed() at once, and the listener then reads the note and the flag, so both
    // are stored before it.
    m_model.setRequestChanged(true);
    // The kept note and the flag have no signal of their own, so this covers the case where the
    // model's setter raises none.
    Q_EMIT changed();
}

void InlineDecisionsPresenter::confirmDismiss(std::function<void()> done)
{
    // Counted before the call, as the model's list may be empty by the time the answer comes.
    const qsizetype count = m_model.dismissItems().size();
    QPointer<InlineDecisionsPresenter> self(this);
    m_model.confirmDismiss([self, count, done](InlineDecisionsModel::Result<bool> outcome) {
        if (self) {
            // An error becomes a notice and true becomes the outcome text. A false answer sets
            // neither here.
            if (!outcome) {
                self->m_model.setDismissalNotice(outcome.error().errorDescription());
            } else if (*outcome) {
                self->m_model.setResult(cancelledText(count));
                if (self->m_onChanged)
                    self->m_onChanged();
            }
        }
        if (done)
            done();
    });
}

void InlineDecisionsPresenter::beginClearing()
{
    // The list is worked out anew at the click, so it can differ from the count in the button's
    // title. The confirmation shows the list taken here.
    m_model.beginDismiss(m_model.clearableEarlier(m_projectID, now()));
}

void InlineDecisionsPresenter::beginDismissOne(const ApprovalCard& card)
{
    // A single request goes through the same confirmation as a group, as a list of one.
    m_model.beginDismiss({card});
}

void InlineDecisionsPresenter::keepRequests()
{
    m_model.cancelDismiss();
    m_model.setDismissalNotice(std::nullopt);
}

void InlineDecisionsPresenter::back()
{
    // Leaving the changed-request screen, where the unsent note stood.
    if (!m_model.navigationBlocked())
        forgetUnsentNote();
    m_model.select(std::nullopt);
    m_model.setResult(std::nullopt);
    m_model.setRequestChanged(false);
}

void InlineDecisionsPresenter::backToApprovals()
{
    // Unlike back(), this leaves the changed-request flag and the kept note alone.
    m_model.select(std::nullopt);
    m_model.setResult(std::nullopt);
}

void InlineDecisionsPresenter::closeCard()
{
    m_model.select(std::nullopt);
}

} // namespace vantle
