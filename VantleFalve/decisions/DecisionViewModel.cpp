/*
 * Holds the state of one decision card and signals when it changes. The setters store a value and
 * emit its signal when it differs from the one held; setPhase() emits on each call. A new request
 * comes in through showCardFresh(), which runs the same setters one after another, so listeners
 * hear separate signals rather than one for the whole reset.
 */
#include "VantleFalve/decisions/DecisionViewModel.h"

namespace vantle {

DecisionViewModel::DecisionViewModel(QObject* parent)
    : QObject(parent)
{
}

void DecisionViewModel::setPhase(Phase phase)
{
    // Phases have no equality: every write is a change.
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

// The pointer leads into m_phase itself, so the next setPhase() makes it stale.
const ApprovalCard* DecisionViewModel::shownCard() const
{
    if (const auto* card = std::get_if<Card>(&m_phase))
        return &card->card;
    return nullptr;
}

void DecisionViewModel::setNote(const QString& note)
{
    if (note == m_note)
        return;
    m_note = note;
    Q_EMIT noteChanged();
}

bool DecisionViewModel::hasTypedNote() const
{
    // QString::trimmed drops the Unicode space separators, U+2028, U+2029,
    // U+0009-U+000D and U+0085.
    return !m_note.trimmed().isEmpty();
}

void DecisionViewModel::setConfirmation(std::optional<QString> text)
{
    // No text and an empty text are different values here: going from nullopt to "" does emit.
    if (text == m_confirmation)
        return;
    m_confirmation = std::move(text);
    Q_EMIT confirmationChanged();
}

void DecisionViewModel::setActionError(std::optional<QString> text)
{
    if (text == m_actionError)
        return;
    m_actionError = std::move(text);
    Q_EMIT actionErrorChanged();
}

void DecisionViewModel::setOtherWaitingCount(int count)
{
    if (count == m_otherWaitingCount)
        return;
    m_otherWaitingCount = count;
    Q_EMIT otherWaitingCountChanged();
}

void DecisionViewModel::setSubmitting(bool on)
{
    if (on == m_isSubmitting)
        return;
    m_isSubmitting = on;
    Q_EMIT isSubmittingChanged();
}

void DecisionViewModel::setDetailsExpanded(bool on)
{
    if (on == m_detailsExpanded)
        return;
    m_detailsExpanded = on;
    Q_EMIT detailsExpandedChanged();
}

void DecisionViewModel::setDetailsReviewed(bool on)
{
    if (on == m_detailsReviewed)
        return;
    m_detailsReviewed = on;
    Q_EMIT detailsReviewedChanged();
}

void DecisionViewModel::setSendingBack(bool on)
{
    if (on == m_sendingBack)
        return;
    m_sendingBack = on;
    Q_EMIT sendingBackChanged();
}

void DecisionViewModel::showCardFresh(const ApprovalCard& card, int otherWaitingCount)
{
    // The phase goes first, so a slot connected directly to phaseChanged still reads the previous
    // note, flags and count. Card{card} is copied before the old phase is overwritten, so card may
    // refer to the one now shown.
    setPhase(Card{card});
    setNote(QString());
    setConfirmation(std::nullopt);
    setActionError(std::nullopt);
    setDetailsExpanded(false);
    setDetailsReviewed(false);
    setSendingBack(false);
    setSubmitting(false);
    setOtherWaitingCount(otherWaitingCount);
}

} // namespace vantle
