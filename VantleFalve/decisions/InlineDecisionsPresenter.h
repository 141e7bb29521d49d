#pragma once
// What the inline approvals list shows and does, without any widget: which
// content stands in the list area, the header's title and buttons, the
// banners, the texts of outcomes and cancellations, and the view's own
// actions (open a request, reload, approve or send back, confirm a
// cancellation). InlineDecisionsView draws it; it holds no state of its own
// beyond its arguments, everything else lives in the InlineDecisionsModel.
//
// Main thread only.

#include "VantleFalve/client/ApprovalRecords.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vantle {

class Clock;
class InlineDecisionsModel;

class InlineDecisionsPresenter final : public QObject {
    Q_OBJECT
public:
    // What the content area shows, first match wins.
    enum class Content {
        Outcome,         // the result of the last action
        Confirmation,    // the list of requests about to be cancelled
        Changed,         // the open request changed at the server
        Card,            // the decision card of the open request
        Progress,        // loading, with nothing to show yet
        Error,           // "Could not load approvals: ..." and "Try again"
        ReviewRequest,   // the open request is listed but not yet on the card
        NoLongerWaiting, // the open request is not listed
        List,            // the current and earlier requests
        NoApprovals,     // nothing waiting
    };

    InlineDecisionsPresenter(InlineDecisionsModel& model, std::optional<QString> projectID,
                             std::function<void()> onChanged, QMap<QString, QString> projectNames = {},
                             Clock* clock = nullptr, QObject* parent = nullptr);

    InlineDecisionsModel& model() const { return m_model; }
    const std::optional<QString>& projectID() const { return m_projectID; }
    void setProjectID(std::optional<QString> projectID);
    void setProjectNames(QMap<QString, QString> names);
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }
    QDateTime now() const;

    // --- what is shown ---
    Content content() const;
    QString title() const;
    bool showsBack() const;
    bool backEnabled() const;
    bool refreshEnabled() const;
    // The banner over requests kept from before a failed refresh.
    std::optional<QString> refreshBanner() const;
    // "Could not load approvals: " followed by the error.
    QString errorBody() const;
    // The card of the open request as the list holds it, for this project.
    std::optional<ApprovalCard> listedSelectedCard() const;
    // "General" without a project; else the user's label or the server's
    // name ("Project" when unknown).
    QString projectLabel(const ApprovalCard& card) const;
    // The clearing button's title for this many clearable requests, or
    // nothing without a project filter or with none to clear.
    std::optional<QString> clearingTitle() const;

    static QString earlierTitle(qsizetype count);
    static QString clearingTitle(qsizetype count);
    static QString cancelHeadline(qsizetype count);
    static QString cancelledText(qsizetype count);

    // --- actions ---
    // The view came on screen; `selectedTaskID` is the request to open.
    void appear(const std::optional<QString>& selectedTaskID);
    // Opens a request on a freshly reset card (unless the selection is
    // refused while a note is typed or an action runs).
    void select(const ApprovalCard& card);
    // Fetches the list again; an open request keeps its card (and note)
    // when it is still listed and already shown.
    void reload(std::function<void()> done = {});
    // Approves (no note) or sends back the open request.
    void submit(const std::optional<QString>& note, std::function<void()> done = {});
    void confirmDismiss(std::function<void()> done = {});
    void beginClearing();
    void beginDismissOne(const ApprovalCard& card);
    // "Keep requests": the confirmation closes, and so does the notice of a
    // cancellation that failed.
    void keepRequests();
    // The header's "Back" and the outcome's "Back to approvals".
    void back();
    void backToApprovals();
    // The card's "Later".
    void closeCard();

    // A note typed for a request that changed before it could be sent: the
    // changed-request screen shows it, and "Review updated request" puts it
    // back into the card's send-back field. Empty when there is none.
    const QString& unsentNote() const { return m_unsentNote; }
    // The changed-request screen follows an action that reached the server
    // with no answer back: whether it was acted on is unknown. Its note is
    // then not said to be unsent, and is not put back into the card.
    bool outcomeUnknown() const { return m_outcomeUnknown; }
    // What the changed-request screen says first: that the request is no
    // longer waiting when an action of unknown outcome was followed by its
    // going, else that it changed.
    QString changedHeadline() const;

    static inline const QString refreshBannerText = QStringLiteral(
        "Could not refresh. These are the last known requests; each action checks again before sending.");
    static inline const QString noLongerWaitingText =
        QStringLiteral("This request is no longer waiting for approval.");

Q_SIGNALS:
    // Anything shown may have changed.
    void changed();

private:
    // The open request changed or vanished before an action went out, or
    // (`outcomeUnknown`) after one whose answer was lost.
    void showChanged(bool outcomeUnknown = false);
    void forgetUnsentNote();

    InlineDecisionsModel& m_model;
    std::optional<QString> m_projectID;
    std::function<void()> m_onChanged;
    QMap<QString, QString> m_projectNames;
    Clock* m_clock;
    QString m_unsentNote;
    QString m_unsentNoteTaskID; // the request the note was written for
    bool m_outcomeUnknown = false;
};

} // namespace vantle
