/*
 * Runs the window and the server calls behind its rows. A button press, show() or a timer leads to
 * perform(), which marks the provider busy and starts a backend call; the callback writes the
 * result to the model, and apply() then clears the busy mark and may start the timer for another
 * check. The view is given the same model, so this code does not update rows itself. Model, timers
 * and window belong to the controller, and its callbacks hold it through a QPointer because they
 * may run after it is gone.
 */
#include "VantleFalve/activity/ConnectionsController.h"

#include "platform/WindowSystem.h"

#include "VantleFalve/activity/ActivityRules.h"
#include "VantleFalve/activity/ConnectionsModel.h"
#include "VantleFalve/activity/ConnectionsView.h"
#include "platform/Clock.h"
#include "platform/WindowSystem.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <QVBoxLayout>
#include <QWidget>

namespace vantle {

namespace {

const QString kNeedsKeychain = QStringLiteral("needs_keychain");

const char* operationName(ConnectionOperation operation)
{
    switch (operation) {
    case ConnectionOperation::Check:
        return "check";
    case ConnectionOperation::Connect:
        return "connect";
    case ConnectionOperation::Cancel:
        return "cancel";
    }
    return "";
}

} // namespace

// The window: closing it only hides it, and tells the controller.
class ConnectionsController::Window final : public QWidget {
public:
    // CustomizeWindowHint switches off the default title bar hints, so the ones wanted are listed;
    // the maximise button is left out, as the size is fixed.
    explicit Window(std::function<void()> willClose)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                               | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
        , m_willClose(std::move(willClose))
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Runs while the window still counts as visible, so the handler must not rely on
        // windowVisible() being false yet. The base class then accepts the event, which hides the
        // window.
        m_willClose();
        QWidget::closeEvent(event);
    }

private:
    std::function<void()> m_willClose;
};

// m_clock is read from m_options, not from the moved-from parameter, so m_options has to stay
// declared before it in the class.
ConnectionsController::ConnectionsController(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : &Clock::system())
{
    // A backend or clock passed in is not owned and must stay alive while the controller uses it.
    // m_ownBackend stays null when one was passed.
    if (!m_options.backend)
        m_ownBackend = std::make_unique<ServerConnectionsBackend>();
    m_backend = m_options.backend ? m_options.backend : m_ownBackend.get();
    if (!m_options.openPasswordManager)
        m_options.openPasswordManager = [] { return PasswordManager::open(); };

    m_model = std::make_unique<ConnectionsModel>();
    for (ConnectionProvider provider : connectionProviders) {
        // The enum value is the index, here and in apply() and recheckPending(), so the values
        // must stay 0 to 2 for the three timers.
        auto& poll = m_polls[size_t(provider)];
        poll = m_clock->createTimer();
        poll->setSingleShot(true);
        // A re-check runs the refresh, which a call still in flight drops.
        connect(poll.get(), &ClockTimer::timeout, this,
                [this, provider] { perform(provider, ConnectionOperation::Check); });
    }
    // The window is made when it is first shown: most sessions never open it.
}

void ConnectionsController::buildWindow()
{
    // show(), window() and view() all come through here, so a second call must leave the existing
    // window alone.
    if (m_panel)
        return;
    m_panel = std::make_unique<Window>([this] { windowWillClose(); });
    m_panel->setWindowTitle(QStringLiteral("VANTLE Connections"));
    // The unique_ptr owns the window; if closing also deleted it, m_panel and m_view would be left
    // dangling.
    m_panel->setAttribute(Qt::WA_DeleteOnClose, false);
    m_panel->setFixedSize(ConnectionsView::viewSize);
    // Asked for from a pinned Activity window (which floats above ordinary
    // windows), it has to come up in front of it: it keeps to the same level.
    WindowManners manners;
    manners.skipTaskbar = false;
    manners.skipPager = false;
    manners.keepAbove = true;
    WindowSystem::apply(m_panel.get(), manners);

    QPointer<ConnectionsController> weak(this);
    const auto call = [weak](void (ConnectionsController::*operation)()) {
        return [weak, operation] {
            if (weak)
                (weak.data()->*operation)();
        };
    };
    ConnectionsView::Actions actions;
    actions.connectClaude = call(&ConnectionsController::connectClaude);
    actions.cancelClaude = call(&ConnectionsController::cancelClaude);
    actions.refreshClaude = call(&ConnectionsController::refreshClaude);
    actions.connectGrok = call(&ConnectionsController::connectGrok);
    actions.cancelGrok = call(&ConnectionsController::cancelGrok);
    actions.refreshGrok = call(&ConnectionsController::refreshGrok);
    actions.connectGemini = call(&ConnectionsController::connectGemini);
    actions.cancelGemini = call(&ConnectionsController::cancelGemini);
    actions.refreshGemini = call(&ConnectionsController::refreshGemini);
    actions.openPasswordManager = call(&ConnectionsController::openKeychainAccess);

    const QImage mark = FalveResources::markImage();
    if (!mark.isNull())
        m_panel->setWindowIcon(QIcon(QPixmap::fromImage(mark)));
    // The panel is the view's parent and deletes it, hence the raw pointer. The view is handed the
    // model's address, so the model has to outlive the panel.
    m_view = new ConnectionsView(m_model.get(), std::move(actions), mark, m_panel.get());
    auto* layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

QWidget* ConnectionsController::window()
{
    buildWindow();
    return m_panel.get();
}

ConnectionsView* ConnectionsController::view()
{
    buildWindow();
    return m_view;
}

ConnectionsController::~ConnectionsController()
{
    // The window and its view go before the model they show.
    m_panel.reset();
}

// The window comes up before the checks start, since apply() schedules a re-check only for a
// visible window. Each row is set back to "checking" so that no old result lingers. For a provider
// that is still busy the new check is dropped, and its row reads "checking" until the running call
// reports.
void ConnectionsController::show()
{
    buildWindow();
    // Centred on the screen under the pointer (the window's own when none).
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = m_panel->screen() ? m_panel->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // Its own size where the screen has room, else as high as the screen
        // allows, the rows scrolling inside. The frame is known once the
        // window was shown; before, a title bar's worth is assumed.
        const QRect inner = m_panel->geometry();
        const QRect outer = m_panel->frameGeometry();
        // Without a native window, or while hidden with equal rectangles, the frame is not known
        // and the earlier value or the assumed one is kept. A visible window with equal rectangles
        // really has no frame, and zero margins are stored.
        if (m_panel->windowHandle() && (m_panel->isVisible() || outer != inner)) {
            m_frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                               outer.right() - inner.right(), outer.bottom() - inner.bottom());
        }
        const QMargins margins = m_frame.value_or(QMargins(4, 32, 4, 4));
        m_panel->setFixedSize(activityrules::fittedSurfaceSize(
            ConnectionsView::viewSize, screen->availableGeometry(), margins,
            m_panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
        // move() places the frame, not the content, so the outer rectangle is what gets centred.
        // With the assumed margins, a content size of 400 x 300 gives a frame of 408 x 336.
        QRect frame(QPoint(), m_panel->size().grownBy(margins));
        frame.moveCenter(screen->availableGeometry().center());
        m_panel->move(frame.topLeft());
    }
    // show() alone would leave a minimised window minimised. Only that flag is cleared; other
    // window states stay.
    if (m_panel->isMinimized())
        m_panel->setWindowState(m_panel->windowState() & ~Qt::WindowMinimized);
    m_panel->show();
    m_panel->raise();
    WindowSystem::activate(m_panel.get(), ActivationSource::User);

    for (ConnectionProvider provider : connectionProviders)
        m_model->setStatus(provider, ConnectionRules::checking(provider));
    refreshClaude();
    refreshGrok();
    refreshGemini();
}

void ConnectionsController::perform(ConnectionProvider provider, ConnectionOperation operation)
{
    // The busy flag is the only gate. It is set before the call starts and cleared in apply(), so
    // every result has to end there or the provider would drop all later operations.
    if (m_model->busy(provider))
        return;
    m_model->setBusy(provider, true);
    QPointer<ConnectionsController> weak(this);
    m_backend->call(provider, operation, [weak, provider, operation](ConnectionCallResult result) {
        if (!weak)
            return;
        if (result) {
            weak->m_model->setStatus(provider, *result);
        } else {
            // A failed call becomes an ordinary "failed" status, which offers the connect button
            // again. No provider re-checks that state, so an error during polling also ends the
            // polling.
            const QString message = errorMessage(result.error());
            qCWarning(lcConnections).noquote()
                << providerName(provider) << operationName(operation) << "failed:" << message;
            weak->m_model->setStatus(provider, {QStringLiteral("failed"), message});
        }
        // Comes after setStatus() because apply() reads the state back from the model.
        weak->apply(provider);
    });
}

// Stores the whole typed record, while the path through perform() writes only state and message.
void ConnectionsController::applyClaude(const ClaudeConnectionStatus& status)
{
    m_model->setClaude(status);
    apply(ConnectionProvider::Claude);
}

void ConnectionsController::applyGrok(const GrokConnectionStatus& status)
{
    m_model->setGrok(status);
    apply(ConnectionProvider::Grok);
}

void ConnectionsController::applyGemini(const GeminiConnectionStatus& status)
{
    m_model->setGemini(status);
    apply(ConnectionProvider::Gemini);
}

// After the status is stored: the call is over, and a procedure still under
// way is asked about again while the window is on screen.
void ConnectionsController::apply(ConnectionProvider provider)
{
    m_model->setBusy(provider, false);
    ClockTimer& poll = *m_polls[size_t(provider)];
    // Stopped before the tests, so an earlier re-check never survives a newer result. Grok in
    // "installing" starts the timer again, and with the default delay a check follows after 2000
    // ms; once the answer is "connected", nothing is pending and the chain ends.
    poll.stop();
    if (!windowVisible())
        return;
    if (!ConnectionRules::rechecks(provider, m_model->status(provider).state))
        return;
    poll.start(m_options.recheckDelay);
}

void ConnectionsController::openKeychainAccess()
{
    // A late press, after the state has moved on, must not overwrite the newer status. Both
    // failures write the same state with another message, so the button stays on offer. Success
    // changes nothing here, and as "needs_keychain" is not polled, the next check has to come from
    // the user or from show().
    if (m_model->claude().state != kNeedsKeychain)
        return;
    switch (m_options.openPasswordManager()) {
    case PasswordManager::Outcome::Opened:
        return;
    case PasswordManager::Outcome::NotFound:
        m_model->setStatus(ConnectionProvider::Claude, {kNeedsKeychain, ConnectionTexts::passwordManagerMissing});
        return;
    case PasswordManager::Outcome::Failed:
        m_model->setStatus(ConnectionProvider::Claude, {kNeedsKeychain, ConnectionTexts::passwordManagerFailed});
        return;
    }
}

QString ConnectionsController::errorMessage(const std::optional<VantleAPIError>& error)
{
    return error ? error->errorDescription() : ConnectionTexts::otherFailure;
}

bool ConnectionsController::recheckPending(ConnectionProvider provider) const
{
    return m_polls[size_t(provider)]->isActive();
}

// Stops only the waiting timers. A call still in flight finishes and updates the model, but
// apply() then finds the window hidden and starts no new timer.
void ConnectionsController::windowWillClose()
{
    for (auto& poll : m_polls)
        poll->stop();
}

bool ConnectionsController::windowVisible() const
{
    // The panel is null until first use. Qt counts a minimised window as visible, so that needs
    // its own test.
    return m_panel && m_panel->isVisible() && !m_panel->isMinimized();
}

} // namespace vantle
