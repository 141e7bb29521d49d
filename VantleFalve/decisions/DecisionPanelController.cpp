/*
 * Brings a pending approval into a floating window and carries out what the user decides there. A
 * request either goes to the inline callback or starts a fetch whose answer sets the model's
 * phase, which the view in the window draws. The view's buttons come back here through callbacks;
 * a successful action leads to a delayed load of the first pending request, a failed one to a
 * fresh look at the same request. Two counters tie these asynchronous steps together: one drops
 * answers to superseded fetches, the other drops superseded reload timers.
 */
#include "VantleFalve/decisions/DecisionPanelController.h"

#include "VantleFalve/client/VantleAPI.h"
#include "VantleFalve/decisions/DecisionView.h"
#include "VantleFalve/decisions/DecisionViewModel.h"
#include "platform/Clock.h"
#include "platform/Notifications.h"
#include "platform/WindowSystem.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

// Debug and info messages of this category are off unless logging rules turn them on; the failed
// fetch below is a warning and shows by default.
Q_LOGGING_CATEGORY(lcDecisionPanel, "vantle.decisions.panel", QtWarningMsg)

namespace vantle {

// ---- the panel window ----

DecisionPanel::DecisionPanel(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_onClose(std::move(onClose))
{
    setWindowTitle(QStringLiteral("Decision"));
    // Comes forward without taking the keyboard; a click makes it active.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(540, 620);
    setMinimumSize(520, 560);
    // This goes through QWidget::close() and so through closeEvent(), like the title bar's button.
    // On macOS Qt maps CTRL to the Command key.
    auto* cancel = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), this);
    cancel->setContext(Qt::WindowShortcut);
    connect(cancel, &QShortcut::activated, this, [this] { close(); });
    // Escape is the card's own close command.

    WindowManners manners;
    manners.allWorkspaces = true;
    manners.keepAbove = true;
    WindowSystem::apply(this, manners);
}

// Ignoring the event keeps Qt from closing the window itself, so hiding is left to the callback.
// Without a callback the window stays open.
void DecisionPanel::closeEvent(QCloseEvent* event)
{
    // Never closed, only hidden.
    event->ignore();
    if (m_onClose)
        m_onClose();
}

// ---- the controller ----

DecisionPanelController& DecisionPanelController::shared()
{
    // Made once, on first use, and kept until the process ends.
    static auto* controller = new DecisionPanelController();
    // Holding a pointer rather than a static object means the panel's widgets are not destroyed
    // during static destruction, when the QApplication may already be gone.
    return *controller;
}

// Missing operations are filled in one by one, so a caller can replace just the fetch and keep the
// server's approve and reject. The view receives a raw pointer to the model, which must therefore
// exist before the view and outlive it.
DecisionPanelController::DecisionPanelController(Operations operations, Clock* clock, QObject* parent)
    : QObject(parent)
    , m_model(std::make_unique<DecisionViewModel>())
    , m_ops(std::move(operations))
    , m_clock(clock ? clock : &Clock::system())
{
    const InlineDecisionsModel::Operations server = InlineDecisionsModel::Operations::server();
    if (!m_ops.fetch)
        m_ops.fetch = server.fetch;
    if (!m_ops.approve)
        m_ops.approve = server.approve;
    if (!m_ops.reject)
        m_ops.reject = server.reject;
    if (!m_ops.approvalsPage)
        m_ops.approvalsPage = [](const std::optional<QString>& taskId) {
            // A forwarding page, so the token never shows on a command line.
            return VantleAPI::shared().approvalsPageLaunchUrl(taskId);
        };
    if (!m_ops.openUrl)
        m_ops.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    QPointer<DecisionPanelController> weak(this);
    m_panel = std::make_unique<DecisionPanel>([weak] {
        if (weak)
            weak->close();
    });
    DecisionView::Callbacks callbacks;
    callbacks.onApprove = [weak] {
        if (weak)
            weak->approve();
    };
    callbacks.onSendBack = [weak] {
        if (weak)
            weak->sendBack();
    };
    callbacks.onOpenApprovalsPage = [weak] {
        if (weak)
            weak->openApprovalsPage();
    };
    callbacks.onClose = [weak] {
        if (weak)
            weak->close();
    };
    // No onDismiss callback is set above, so the card in this panel gets no "No longer needed"
    // button.
    m_view = new DecisionView(m_model.get(), std::move(callbacks), {});
    auto* layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the view to the layout makes the panel its parent and owner; m_view is a plain
    // pointer and must not be deleted separately.
    layout->addWidget(m_view);
}

// Defaulted here because the header only forward-declares DecisionViewModel and unique_ptr needs
// the complete type to delete it. Members are destroyed in reverse order of declaration, the panel
// with its view before the model, so m_model must stay declared ahead of m_panel.
DecisionPanelController::~DecisionPanelController() = default;

DecisionViewModel& DecisionPanelController::model() const
{
    return *m_model;
}

// Passing an empty function brings the floating panel back, since showRequest() tests the stored
// callback itself.
void DecisionPanelController::setOnInlineDecision(std::function<void(std::optional<QString>)> callback)
{
    m_onInlineDecision = std::move(callback);
}

void DecisionPanelController::show(const QString& taskId)
{
    showRequest(taskId);
}

void DecisionPanelController::showFirstPending()
{
    showRequest(std::nullopt);
}

void DecisionPanelController::showRequest(const std::optional<QString>& taskId)
{
    // Tested before anything else, so a request that is handed on changes neither the model nor
    // the load generation.
    if (m_onInlineDecision) {
        m_onInlineDecision(taskId);
        return;
    }
    present();
    // Leaving the card phase before the fetch starts means the earlier request can no longer be
    // approved or sent back while the new one loads.
    m_model->setPhase(DecisionViewModel::Loading{});
    load(taskId);
}

// Clears what belonged to the earlier request, including a note still being typed, and centres the
// panel on the primary screen.
void DecisionPanelController::present()
{
    m_model->setNote(QString());
    m_model->setConfirmation(std::nullopt);
    m_model->setActionError(std::nullopt);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect visible = screen->availableGeometry();
        const QRect frame = m_panel->frameGeometry();
        // With an available area of 1920 x 1040 starting at (0, 40) and a frame of 540 x 650, x is
        // 0 + 1380 / 2 = 690 and y is 40 + 390 / 2 = 235.
        m_panel->move(visible.x() + (visible.width() - frame.width()) / 2,
                      visible.y() + (visible.height() - frame.height()) / 2);
    }
    m_panel->show();
    m_panel->raise();
}

// If fetch 1 is followed by fetch 2 before it answers, the counter stands at 2 and answer 1 is
// dropped, even when it arrives last. Failed answers reach the handler too, so it must test the
// result before using it.
void DecisionPanelController::fetchLatest(std::function<void(DecisionPanelController&, const Fetched&)> handle)
{
    // Fetches are not cancelled; whichever was asked for last is handled.
    const quint64 generation = ++m_loadGeneration;
    QPointer<DecisionPanelController> self(this);
    m_ops.fetch([self, generation, handle = std::move(handle)](Fetched fetched) {
        // The pointer is tested first: the controller may be gone when the answer arrives, and the
        // generation is read through it.
        if (self && generation == self->m_loadGeneration)
            handle(*self, fetched);
    });
}

// With a task id that request is looked up; without one the first in the list is taken. For three
// pending cards, a match shows with 2 others waiting, while an id that is not among them gives the
// "already made" text with 3 waiting. Only the empty list without an id asks for a Close button.
void DecisionPanelController::load(const std::optional<QString>& taskId)
{
    fetchLatest([taskId](DecisionPanelController& self, const Fetched& fetched) {
        DecisionViewModel& model = *self.m_model;
        if (!fetched) {
            qCWarning(lcDecisionPanel) << "approvals could not be fetched:" << fetched.error().errorDescription();
            model.setPhase(DecisionViewModel::Error{unreachableText});
            return;
        }
        const QList<ApprovalCard>& cards = *fetched;
        const qsizetype n = cards.size();
        if (taskId) {
            const auto it = std::find_if(cards.cbegin(), cards.cend(),
                                         [&](const ApprovalCard& card) { return card.id == *taskId; });
            if (it != cards.cend())
                self.showCard(*it, n - 1);
            else
                model.setPhase(DecisionViewModel::Empty{alreadyMadeText, int(n), false, {}});
            return;
        }
        if (n > 0)
            self.showCard(cards.first(), n - 1);
        else
            model.setPhase(DecisionViewModel::Empty{nothingWaitingText, 0, true, {}});
    });
}

// Starts a card afresh. Resetting the reviewed flag matters most: otherwise having opened one
// request's details would unlock Approve for the next one.
void DecisionPanelController::showCard(const ApprovalCard& card, qsizetype remaining)
{
    // The submitting flag is left alone: an action in flight still ends.
    m_model->setPhase(DecisionViewModel::Card{card});
    m_model->setOtherWaitingCount(int(std::max<qsizetype>(remaining, 0)));
    m_model->setNote(QString());
    m_model->setConfirmation(std::nullopt);
    m_model->setActionError(std::nullopt);
    m_model->setDetailsExpanded(false);
    m_model->setDetailsReviewed(false);
    m_model->setSendingBack(false);
}

// Sends nothing while another action is in flight, when the card has no update stamp, or when its
// details need a review that has not happened. The stamp test also makes the dereference of
// updatedAt below valid.
void DecisionPanelController::approve()
{
    const ApprovalCard* shown = m_model->shownCard();
    if (!shown || m_model->isSubmitting() || !shown->updatedAt || shown->updatedAt->isEmpty())
        return;
    if (shown->needsDetailReview() && !m_model->detailsReviewed())
        return;
    // A copy, because the model may show another card, or none, by the time the answer arrives.
    const ApprovalCard card = *shown;
    m_model->setSubmitting(true);
    m_model->setActionError(std::nullopt);
    QPointer<DecisionPanelController> self(this);
    // The attempt number sent is one above the card's count, so a card with 2 attempts goes out as
    // 3, together with the update stamp it was shown with.
    m_ops.approve(card.id, card.attempts + 1, *card.updatedAt, [self, card](InlineDecisionsModel::Result<void> r) {
        if (!self)
            return;
        if (r)
            self->finishAction(card.id, QStringLiteral("Approved"));
        else
            self->actionFailed(card, r.error());
    });
}

void DecisionPanelController::sendBack()
{
    const ApprovalCard* shown = m_model->shownCard();
    if (!shown || m_model->isSubmitting())
        return;
    // A note of blanks alone trims to nothing and is not sent; otherwise the trimmed text goes out
    // while the field keeps what was typed.
    const QString note = m_model->note().trimmed();
    if (note.isEmpty() || !shown->updatedAt || shown->updatedAt->isEmpty())
        return;
    const ApprovalCard card = *shown;
    m_model->setSubmitting(true);
    m_model->setActionError(std::nullopt);
    QPointer<DecisionPanelController> self(this);
    m_ops.reject(card.id, note, card.attempts + 1, *card.updatedAt,
                 [self, card](InlineDecisionsModel::Result<void> r) {
                     if (!self)
                         return;
                     if (r)
                         self->finishAction(card.id, QStringLiteral("Sent back"));
                     else
                         self->actionFailed(card, r.error());
                 });
}

// The submitting flag must be cleared before the reload, whose handler gives up while an action is
// in flight. The id test also comes before the reload: a fetch started here would raise the
// generation and discard the answer for the other request.
void DecisionPanelController::actionFailed(const ApprovalCard& sent, const VantleAPIError& error)
{
    m_model->setSubmitting(false);
    m_model->setActionError(error.errorDescription());
    const ApprovalCard* shown = m_model->shownCard();
    if (!shown || shown->id != sent.id)
        return; // another request was asked for meanwhile: its load decides
    reloadAfterFailure(sent, error.kind() == VantleAPIError::Kind::OutcomeUnknown);
}

void DecisionPanelController::reloadAfterFailure(const ApprovalCard& sent, bool outcomeUnknown)
{
    // The request may have changed or gone at the server, or the server may
    // have acted on the action and lost its answer: what it holds now decides
    // what the card shows. Nothing is sent again, and a typed note stays in
    // sight on every road.
    fetchLatest([sent, outcomeUnknown](DecisionPanelController& self, const Fetched& fetched) {
        DecisionViewModel& model = *self.m_model;
        const ApprovalCard* shown = model.shownCard();
        // Unreachable still, or a new action under way: the card, its note and
        // the error stay as they are.
        if (!fetched || model.isSubmitting() || !shown || shown->id != sent.id)
            return;
        const QList<ApprovalCard>& cards = *fetched;
        const auto it = std::find_if(cards.cbegin(), cards.cend(),
                                     [&](const ApprovalCard& card) { return card.id == sent.id; });
        if (it == cards.cend()) {
            // The note is taken before the model's copy is cleared, since the Empty phase is then
            // the one place that still holds it.
            const QString unsent = model.hasTypedNote() ? model.note() : QString();
            model.setNote(QString());
            model.setSendingBack(false);
            model.setActionError(std::nullopt);
            // Gone after a send whose answer was lost: most likely it was
            // acted on; the note is kept without saying it was not sent.
            model.setPhase(DecisionViewModel::Empty{alreadyMadeText, int(cards.size()), false, unsent, outcomeUnknown});
            return;
        }
        model.setOtherWaitingCount(int(cards.size() - 1));
        // The same stamp and attempt count mean the request did not change, so the card, the note,
        // the review and the action's error all stay.
        if (it->updatedAt == sent.updatedAt && it->attempts == sent.attempts)
            return;
        // Changed: its current details are shown and must be reviewed again;
        // the note stays in its field for the user to send or change.
        model.setPhase(DecisionViewModel::Card{*it});
        model.setDetailsExpanded(false);
        model.setDetailsReviewed(false);
        model.setActionError(outcomeUnknown ? DecisionViewModel::changedText + QLatin1Char(' ')
                                                  + VantleAPIError::outcomeUnknown().errorDescription()
                                            : DecisionViewModel::changedText);
    });
}

// Withdraws the card's notification, so id "42" removes "approval-42", and leaves the confirmation
// up until the delayed load replaces the card. The view keeps its decision buttons disabled while
// a confirmation is set.
void DecisionPanelController::finishAction(const QString& cardId, const QString& confirmation)
{
    NotificationCenter::current().removeDelivered({QStringLiteral("approval-") + cardId});
    m_model->setSubmitting(false);
    m_model->setConfirmation(confirmation);
    const quint64 ticket = ++m_reloadTicket;
    QPointer<DecisionPanelController> self(this);
    m_clock->singleShot(reloadDelay, this, [self, ticket] {
        // Two finished actions leave two timers running; just the one holding the newest ticket
        // loads.
        if (self && ticket == self->m_reloadTicket)
            self->load(std::nullopt);
    });
}

// Without a shown card, as in the error phase, the page is asked for without a task. When no
// address comes back, nothing opens.
void DecisionPanelController::openApprovalsPage()
{
    const ApprovalCard* shown = m_model->shownCard();
    const std::optional<QString> taskId = shown ? std::optional<QString>(shown->id) : std::nullopt;
    if (const auto url = m_ops.approvalsPage(taskId))
        m_ops.openUrl(*url);
}

// Hiding leaves the model and a fetch under way alone, so an answer can still change the phase
// behind the hidden panel.
void DecisionPanelController::close()
{
    m_panel->hide();
}

} // namespace vantle
