#pragma once
// The observable state of one decision card: what it shows (its phase), the
// note being typed, the outcome of the last action and the flags that gate
// the card's buttons. One instance per owner (the decision panel, the inline
// decisions, a preview render); never shared. Main thread only.

#include "VantleFalve/client/ApprovalRecords.h"

#include <QObject>
#include <QString>

#include <optional>
#include <variant>

namespace vantle {

class DecisionViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY noteChanged)
    Q_PROPERTY(bool hasTypedNote READ hasTypedNote NOTIFY noteChanged)
    Q_PROPERTY(int otherWaitingCount READ otherWaitingCount WRITE setOtherWaitingCount NOTIFY otherWaitingCountChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting WRITE setSubmitting NOTIFY isSubmittingChanged)
    Q_PROPERTY(bool detailsExpanded READ detailsExpanded WRITE setDetailsExpanded NOTIFY detailsExpandedChanged)
    Q_PROPERTY(bool detailsReviewed READ detailsReviewed WRITE setDetailsReviewed NOTIFY detailsReviewedChanged)
    Q_PROPERTY(bool sendingBack READ sendingBack WRITE setSendingBack NOTIFY sendingBackChanged)
public:
    // What the card area shows.
    struct Card {
        ApprovalCard card;
    };
    struct Empty {
        QString message;
        int waitingCount = 0;
        bool showClose = false;
        // A note typed for a request that went before it could be sent:
        // shown under the message with a way to copy it.
        QString unsentNote;
        // The note went to the server, but no answer came back: whether it
        // was acted on is unknown, so it is not said to be unsent.
        bool outcomeUnknown = false;
    };
    struct Error {
        QString message;
    };
    struct Loading {};
    using Phase = std::variant<Card, Empty, Error, Loading>;

    // Said where a request changed under an action, and over a typed note
    // that could not go.
    static inline const QString changedText =
        QStringLiteral("This request changed. Review its current details before deciding.");
    static inline const QString unsentNoteText = QStringLiteral("Your note was not sent");
    // Over a note that went to the server with no answer back.
    static inline const QString keptNoteText = QStringLiteral("Your note");

    explicit DecisionViewModel(QObject* parent = nullptr);

    const Phase& phase() const { return m_phase; }
    void setPhase(Phase phase);
    // The card shown, when the phase is a card.
    const ApprovalCard* shownCard() const;

    const QString& note() const { return m_note; }
    void setNote(const QString& note);
    // The note holds something besides white space and line breaks.
    bool hasTypedNote() const;

    const std::optional<QString>& confirmation() const { return m_confirmation; }
    void setConfirmation(std::optional<QString> text);
    const std::optional<QString>& actionError() const { return m_actionError; }
    void setActionError(std::optional<QString> text);

    int otherWaitingCount() const { return m_otherWaitingCount; }
    void setOtherWaitingCount(int count);
    bool isSubmitting() const { return m_isSubmitting; }
    void setSubmitting(bool on);
    bool detailsExpanded() const { return m_detailsExpanded; }
    void setDetailsExpanded(bool on);
    bool detailsReviewed() const { return m_detailsReviewed; }
    void setDetailsReviewed(bool on);
    bool sendingBack() const { return m_sendingBack; }
    void setSendingBack(bool on);

    // Puts a new card in and resets everything that belongs to one request:
    // note, confirmation, error, disclosure, send-back mode, the submitting
    // flag and the waiting count.
    void showCardFresh(const ApprovalCard& card, int otherWaitingCount = 0);

Q_SIGNALS:
    void phaseChanged();
    void noteChanged();
    void confirmationChanged();
    void actionErrorChanged();
    void otherWaitingCountChanged();
    void isSubmittingChanged();
    void detailsExpandedChanged();
    void detailsReviewedChanged();
    void sendingBackChanged();

private:
    Phase m_phase = Loading{};
    QString m_note;
    std::optional<QString> m_confirmation;
    std::optional<QString> m_actionError;
    int m_otherWaitingCount = 0;
    bool m_isSubmitting = false;
    bool m_detailsExpanded = false;
    bool m_detailsReviewed = false;
    bool m_sendingBack = false;
};

} // namespace vantle
