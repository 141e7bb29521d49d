#include "VantleFalve/activity/ActivityController.h"

#include "VantleFalve/activity/ActivityRules.h"
#include "VantleFalve/activity/ActivityView.h"
#include "VantleFalve/activity/ActivityViewModel.h"
#include "VantleFalve/look/SteadyControls.h"
#include "platform/Clock.h"
#include "platform/StatusItem.h"
#include "platform/TimerPrecision.h"
#include "platform/TimingLog.h"
#include "platform/WindowSystem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

Q_LOGGING_CATEGORY(lcActivity, "vantle.activity", QtInfoMsg)

namespace vantle {

namespace {

// Reports with this many jobs or more are compared with the last one on a
// thread of their own.
constexpr qsizetype largeReport = 2000;

// glibc keeps what a thread freed in that thread's arena, resident, for
// later use; after a long report has been decoded and compared, it goes back.
void giveBackFreed()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// At most two malloc arenas for the whole process (once, before the
// threads that decode the reports make their own), and blocks of 256 KiB or
// more (a report's body, its job list, its index) mapped on their own, so
// that they go back to the system as soon as they are freed rather than
// staying resident in an arena (glibc would otherwise raise that threshold
// to the largest block freed so far).
void limitMallocArenas()
{
#if defined(__GLIBC__)
    static const bool once = [] {
        return mallopt(M_ARENA_MAX, 2) == 1 && mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1;
    }();
    (void)once;
#endif
}

// A click on the tray item that closes the popover (it loses focus first)
// must not open it again at once.
constexpr qint64 kReopenGuardMs = 400;

bool isOurs(const QWidget* active, const QWidget* surface)
{
    for (const QWidget* w = active; w; w = w->parentWidget()) {
        if (w == surface)
            return true;
    }
    return false;
}

} // namespace

// A top-level surface: closing it only hides it; the popover form also hides
// itself when another window takes the focus.
class ActivityController::Surface final : public QWidget {
public:
    Surface(Qt::WindowFlags flags, std::function<void()> deactivated)
        : QWidget(nullptr, flags), m_deactivated(std::move(deactivated))
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        hide();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape closes the popover, as it does any transient surface.
        if (m_deactivated && event->key() == Qt::Key_Escape) {
            hide();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // A fixed-size surface is never maximised or made full screen, even
        // when a window manager offers it.
        if (event->type() == QEvent::WindowStateChange)
            keepFixed(this);
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::WindowDeactivate && m_deactivated)
            QTimer::singleShot(0, this, [this] { m_deactivated(); });
        return QWidget::event(event);
    }
    // The window manager's frame is known once it placed the window.
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        if (onMoved)
            onMoved();
    }

public:
    std::function<void()> onMoved;

private:
    std::function<void()> m_deactivated;
};

namespace {

// The panel in a scroll area of its own: where the screen is too low for it,
// the surface is made lower and the panel takes its height, scrolling only
// where its parts need more. (A resizable scroll area would hold a panel
// whose texts wrap at their preferred height, not let it give up room.)
class PanelScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    void fitPanel()
    {
        QWidget* panel = widget();
        if (!panel)
            return;
        const QSize room = maximumViewportSize();
        const int height = std::max(std::min(room.height(), panel->maximumHeight()),
                                    panel->minimumSizeHint().height());
        const int bar = height > room.height() ? verticalScrollBar()->sizeHint().width() : 0;
        const int width = std::clamp(room.width() - bar, panel->minimumWidth(), panel->maximumWidth());
        if (panel->size() != QSize(width, height))
            panel->resize(width, height);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        fitPanel();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool handled = QScrollArea::eventFilter(watched, event);
        // What the panel's parts need may have grown or shrunk.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            QTimer::singleShot(0, this, [this] { fitPanel(); });
        return handled;
    }
};

void holdView(QWidget* surface, ActivityView* view)
{
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new PanelScroll(surface);
    scroll->setObjectName(QStringLiteral("activity-surface-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->setFocusPolicy(Qt::NoFocus); // no stop of its own between the panel's controls
    scroll->setWidget(view);
    steady::nameScrollArea(scroll, QStringLiteral("VANTLE Activity"));
    layout->addWidget(scroll);
    scroll->fitPanel();
}

} // namespace

QScreen* ActivityController::screenOf(QWidget* surface, const QPoint& fallback) const
{
    QScreen* screen = surface && surface->isVisible() ? surface->screen() : QGuiApplication::screenAt(fallback);
    return screen ? screen : QGuiApplication::primaryScreen();
}

void ActivityController::fitSurface(QWidget* surface, QScreen* screen, bool framed)
{
    if (!surface || !screen)
        return;
    QMargins frame;
    if (framed) {
        const QWindow* handle = surface->windowHandle();
        if (handle && surface->isVisible() && !handle->frameMargins().isNull())
            m_frame = handle->frameMargins();
        // Until the window manager framed it once: a title bar's worth.
        frame = m_frame.value_or(QMargins(4, 32, 4, 4));
    }
    const QRect area = screen->availableGeometry();
    const int extent = surface->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize size = activityrules::fittedSurfaceSize(ActivityView::viewSize, area, frame, extent);
    if (surface->minimumSize() != size || surface->maximumSize() != size)
        surface->setFixedSize(size);
    // The width has room for the panel and a scroll bar beside it: no
    // horizontal bar (fractional scales would round one in).
    if (auto* scroll = surface->findChild<QScrollArea*>(QStringLiteral("activity-surface-scroll"),
                                                        Qt::FindDirectChildrenOnly))
        scroll->setHorizontalScrollBarPolicy(size.width() >= ActivityView::viewSize.width()
                                                 ? Qt::ScrollBarAlwaysOff
                                                 : Qt::ScrollBarAsNeeded);
    if (!framed || !surface->isVisible())
        return;
    // A window that now reaches past the free area moves back into it.
    QRect outer(surface->pos(), size.grownBy(frame));
    if (surface->windowHandle())
        outer.moveTopLeft(surface->windowHandle()->framePosition());
    const QPoint inside(std::clamp(outer.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
                        std::clamp(outer.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
    if (inside != outer.topLeft())
        surface->move(inside);
}

ActivityController::ActivityController(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : &Clock::system())
{
    // Each thread that decodes a long report would otherwise get a malloc
    // arena of its own, which keeps what it once held resident.
    limitMallocArenas();
    if (!m_options.backend)
        m_ownBackend = std::make_unique<ServerActivityBackend>();
    m_backend = m_options.backend ? m_options.backend : m_ownBackend.get();
    m_model = std::make_unique<ActivityViewModel>();
    m_decisions = std::make_unique<InlineDecisionsModel>(
        QList<ApprovalCard>{}, m_options.decisionOperations.value_or(InlineDecisionsModel::Operations{}),
        m_options.clock);

    // The popover is made when it is first shown, as the window is.
}

void ActivityController::buildPopover()
{
    if (m_popover)
        return;
    m_popover = std::make_unique<Surface>(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint,
                                          [this] { popoverDeactivated(); });
    m_popover->setWindowTitle(QStringLiteral("VANTLE Activity"));
    m_popover->setFixedSize(ActivityView::viewSize);
    m_popoverView = makeView(false, m_popover.get());
    holdView(m_popover.get(), m_popoverView);
}

QWidget* ActivityController::popover()
{
    buildPopover();
    return m_popover.get();
}

ActivityView* ActivityController::popoverView()
{
    buildPopover();
    return m_popoverView;
}

ActivityController::~ActivityController()
{
    if (m_reportPool)
        m_reportPool->waitForDone();
    // The surfaces and their views go before the models they show.
    m_window.reset();
    m_popover.reset();
}

ActivityView* ActivityController::makeView(bool isWindow, QWidget* parent)
{
    QPointer<ActivityController> weak(this);
    ActivityView::Callbacks callbacks;
    callbacks.onFalve = [weak] {
        if (weak)
            weak->viewFalve();
    };
    callbacks.onDecisions = [weak] {
        if (weak)
            weak->viewDecisions();
    };
    callbacks.onReview = [weak](const QString& taskId) {
        if (weak)
            weak->viewReview(taskId);
    };
    callbacks.onChat = [weak](const QUrl& url) {
        if (weak)
            weak->viewChat(url);
    };
    callbacks.onOutput = [weak](const ActivityOutput& output) {
        if (weak)
            weak->showOutput(output);
    };
    callbacks.onRefresh = [weak] {
        if (weak)
            weak->poll(true);
    };
    callbacks.onConnections = [weak] {
        if (weak)
            weak->viewConnections();
    };
    callbacks.onOpenWindow = [weak] {
        if (weak)
            weak->showWindow(true);
    };
    callbacks.onKeepVisible = [weak] {
        if (weak)
            weak->viewKeepVisible();
    };
    return new ActivityView(m_model.get(), m_decisions.get(), std::move(callbacks), {}, isWindow, parent, m_clock);
}

// --- lifecycle ---

void ActivityController::start(StatusItem& statusItem)
{
    m_statusItem = &statusItem;
    updateStatus();
    poll(true);
    m_timer = m_clock->createTimer();
    // Precise: an early tick would find the interval not yet passed and wait
    // a whole interval more.
    setPrecise(*m_timer, true);
    QPointer<ActivityController> weak(this);
    connect(m_timer.get(), &ClockTimer::timeout, this, [weak] {
        if (weak)
            weak->poll(false);
    });
    m_timer->start(activityrules::activeInterval);
}

void ActivityController::stop()
{
    if (m_timer)
        m_timer->stop();
}

// --- surfaces ---

bool ActivityController::popoverShown() const { return m_popover && m_popover->isVisible(); }
bool ActivityController::windowVisible() const { return m_window && m_window->isVisible(); }

void ActivityController::closePopover()
{
    if (m_popover && m_popover->isVisible())
        m_popover->hide();
}

void ActivityController::orderOutWindow()
{
    if (m_window)
        m_window->hide();
}

void ActivityController::popoverDeactivated()
{
    if (!m_popover || !m_popover->isVisible())
        return;
    // A sheet or menu of the popover itself keeps it open.
    if (isOurs(QApplication::activeWindow(), m_popover.get()) || QApplication::activePopupWidget())
        return;
    m_popover->hide();
    m_popoverClosedMs = m_clock->monotonicMs();
}

void ActivityController::toggle()
{
    if (windowVisible()) {
        orderOutWindow();
        return;
    }
    if (!m_statusItem)
        return;
    if (popoverShown()) {
        closePopover();
        return;
    }
    if (m_popoverClosedMs && m_clock->monotonicMs() - *m_popoverClosedMs < kReopenGuardMs) {
        m_popoverClosedMs.reset();
        return;
    }
    showPopover();
    poll(true);
}

void ActivityController::showPopover()
{
    // Below the tray item when the tray tells where it is (above it at the
    // bottom of the screen), else at the pointer; always on the screen.
    const QRect item = m_statusItem ? m_statusItem->geometry() : QRect();
    const QPoint anchor = item.isValid() ? item.center() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    buildPopover();
    fitSurface(m_popover.get(), screen, false);
    const QSize size = m_popover->size();
    QPoint topLeft(anchor.x() - size.width() / 2, item.isValid() ? item.bottom() + 4 : anchor.y() + 8);
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (topLeft.y() + size.height() > area.bottom())
            topLeft.setY((item.isValid() ? item.top() : anchor.y()) - size.height() - 4);
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    unpackReport();
    buildPopover();
    m_popover->move(topLeft);
    m_popover->show();
    m_popover->raise();
    WindowSystem::activate(m_popover.get(), ActivationSource::User);
}

void ActivityController::showWindow(bool pinned)
{
    closePopover();
    unpackReport();
    if (!m_window) {
        m_window = std::make_unique<Surface>(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                                 | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                                                 | Qt::WindowMinimizeButtonHint,
                                             nullptr);
        m_window->setWindowTitle(QStringLiteral("VANTLE Activity"));
        const QImage mark = FalveResources::markImage();
        if (!mark.isNull())
            m_window->setWindowIcon(QIcon(QPixmap::fromImage(mark)));
        m_windowView = makeView(true, m_window.get());
        holdView(m_window.get(), m_windowView);
        WindowManners manners;
        manners.skipTaskbar = false;
        manners.skipPager = false;
        WindowSystem::apply(m_window.get(), manners);
        // The panel's size where the screen has room for it, else smaller
        // and scrolling; again once the window manager's frame is known.
        static_cast<Surface*>(m_window.get())->onMoved = [this] {
            fitSurface(m_window.get(), screenOf(m_window.get(), QCursor::pos()), true);
        };
        // Centred once, at creation, on the screen under the pointer.
        QScreen* screen = screenOf(nullptr, QCursor::pos());
        fitSurface(m_window.get(), screen, true);
        if (screen) {
            QRect frame(QPoint(), m_window->size());
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    } else {
        fitSurface(m_window.get(), screenOf(m_window.get(), QCursor::pos()), true);
    }
    if (pinned) {
        m_model->setKeepVisible(true);
        setFloating(true);
    }
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    WindowSystem::activate(m_window.get(), ActivationSource::User);
    poll(true);
}

void ActivityController::showDecisions(std::optional<QString> taskId)
{
    if (!m_decisions->navigationBlocked()) {
        m_model->setSection(ActivitySection::needsYou);
        m_model->setProjectFilter(std::nullopt);
        m_model->setSelectedItemID(std::nullopt);
        m_decisions->select(taskId);
    }
    showWindow(true);
}

// --- view callbacks ---

void ActivityController::viewFalve()
{
    closePopover();
    orderOutWindow();
    if (m_onFalve)
        m_onFalve();
}

void ActivityController::viewDecisions()
{
    closePopover();
    orderOutWindow();
    if (DecisionPanelService* panel = m_options.decisionPanel ? m_options.decisionPanel() : nullptr)
        panel->showFirstPending();
}

void ActivityController::viewReview(const QString& taskId)
{
    closePopover();
    orderOutWindow();
    if (DecisionPanelService* panel = m_options.decisionPanel ? m_options.decisionPanel() : nullptr)
        panel->show(taskId);
}

void ActivityController::viewChat(const QUrl& url)
{
    closePopover();
    if (!m_model->keepVisible())
        orderOutWindow();
    if (m_options.openUrl)
        m_options.openUrl(url);
    else if (!QDesktopServices::openUrl(url))
        qCWarning(lcActivity) << "could not open the helper chat link";
}

void ActivityController::viewConnections()
{
    closePopover();
    orderOutWindow();
    if (m_onConnections)
        m_onConnections();
}

void ActivityController::viewKeepVisible()
{
    if (!m_window)
        return;
    const bool keep = !m_model->keepVisible();
    m_model->setKeepVisible(keep);
    setFloating(keep);
}

void ActivityController::setFloating(bool floating)
{
    // On the platform window, so a window on screen changes its level in
    // place (the widget's own flags would hide it).
    if (QWindow* handle = m_window->windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, floating);
    else
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
}

bool ActivityController::windowFloats() const
{
    if (!m_window)
        return false;
    if (const QWindow* handle = m_window->windowHandle())
        return handle->flags().testFlag(Qt::WindowStaysOnTopHint);
    return m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// --- poll ---

bool ActivityController::appActive() const
{
    if (m_options.isAppActive)
        return m_options.isAppActive();
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return false;
    // On X11 the state can stay Active after the focused window was hidden
    // (closed, Alt+F4) and another application took the keyboard: the app
    // counts as active only while one of its windows is on screen and holds
    // the focus.
    const QWindow* focus = QGuiApplication::focusWindow();
    return focus && focus->isVisible() && focus->isActive();
}

void ActivityController::poll(bool force)
{
    if (m_polling)
        return;
    const auto interval = activityrules::pollInterval(appActive(), popoverShown() || windowVisible());
    const qint64 now = m_clock->monotonicMs();
    if (m_lastPollMs && !activityrules::pollDue(force, std::chrono::milliseconds(now - *m_lastPollMs), interval))
        return;
    m_polling = true;
    m_lastPollMs = now;
    timing::mark("activity poll started");

    if (force || m_model->projectCatalog().isEmpty()) {
        QPointer<ActivityController> self(this);
        m_backend->fetchProjects([self](std::expected<QList<FalveProject>, QString> projects) {
            if (!self)
                return;
            if (projects)
                self->m_model->setProjectCatalog(std::move(*projects));
            // A failed catalog fetch is silent; the poll goes on.
            self->fetchDecisionsThenReport();
        });
        return;
    }
    fetchDecisionsThenReport();
}

void ActivityController::fetchDecisionsThenReport()
{
    QPointer<ActivityController> self(this);
    m_decisions->refresh([self] {
        if (self)
            self->fetchReport();
    });
}

void ActivityController::fetchReport()
{
    QPointer<ActivityController> self(this);
    // While nothing shows the report, only the status item reads it: it is
    // held packed, its figures at hand, and read again when a surface opens.
    if (m_backend->packsReports() && !popoverShown() && !windowVisible()) {
        m_backend->fetchPackedActivity([self](std::expected<PackedActivityReport, QString> packed) {
            if (!self)
                return;
            if (packed) {
                self->m_model->setPackedResponse(std::move(*packed));
                // A surface opened while it was on its way shows it now.
                if (self->popoverShown() || self->windowVisible())
                    self->unpackReport();
            }
            self->reportArrived(packed ? std::nullopt : std::optional(packed.error()));
        });
        return;
    }
    auto done = [self](std::expected<ActivityResponse, QString> report) {
        if (!self)
            return;
        const std::optional<ActivityResponse>& last = self->m_model->response();
        if (!report || !last || report->items.size() < largeReport) {
            self->finishReport(std::move(report));
            return;
        }
        // A long report that was not compared with the last one as it was
        // decoded is compared on a thread of its own: the unchanged items are
        // taken over from the last report (one copy of their texts, not two)
        // and the duplicates are freed there.
        auto job = std::make_shared<std::pair<ActivityResponse, ActivityResponse>>(std::move(*report), *last);
        // The controller waits for this thread before it goes.
        ActivityController* target = self.data();
        self->reportPool().start([target, job] {
            job->first.adoptUnchanged(job->second);
            job->second = {};
            QMetaObject::invokeMethod(
                target, [target, job] { target->finishReport(std::move(job->first)); }, Qt::QueuedConnection);
        });
    };
    // The client may compare the new report with the one shown as it decodes
    // it, so that a whole second copy of a long report is never built.
    if (const std::optional<ActivityResponse>& last = m_model->response())
        m_backend->fetchActivityAfter(*last, std::move(done));
    else
        m_backend->fetchActivity(std::move(done));
}

void ActivityController::finishReport(std::expected<ActivityResponse, QString> report)
{
    if (report)
        m_model->setResponse(std::move(*report));
    reportArrived(report ? std::nullopt : std::optional(report.error()));
}

void ActivityController::reportArrived(const std::optional<QString>& error)
{
    // A poll that fails as the last one did is not logged again; the
    // first report after a logged failure is.
    if (!error) {
        if (m_reportFailures.succeeded(QStringLiteral("report")))
            qCInfo(lcActivity) << "activity report available again";
        m_model->setConnectionError(std::nullopt);
    } else {
        if (m_reportFailures.failed(QStringLiteral("report"), *error))
            qCWarning(lcActivity).noquote() << "activity report unavailable:" << error->left(300);
        m_model->setConnectionError(*error);
    }
    m_polling = false;
    updateStatus();
    paintReport();
    timing::mark("activity report shown");
    giveBackAfterReport();
}

QThreadPool& ActivityController::reportPool()
{
    if (!m_reportPool) {
        m_reportPool = std::make_unique<QThreadPool>();
        m_reportPool->setMaxThreadCount(1);
        m_reportPool->setExpiryTimeout(30000);
    }
    return *m_reportPool;
}

void ActivityController::giveBackAfterReport()
{
    // The last report has been freed now that the new one is shown. While
    // nothing is shown, what decoding and comparing used goes back to the
    // system, off the main thread; a shown window would only take it again,
    // page by page, at its next poll and layout.
    const std::optional<ActivityReportFigures> shown = m_model->reportFigures();
    if (!shown || shown->jobs < largeReport || popoverShown() || windowVisible())
        return;
    reportPool().start([] { giveBackFreed(); });
}

void ActivityController::unpackReport()
{
    const std::optional<ActivityReportFigures> packed = m_model->reportFigures();
    if (m_model->holdsDecodedResponse() || !packed)
        return;
    (void)m_model->response();
    // Reading a long one on this thread left the reader's passing
    // allocations in this thread's arena.
    if (packed->jobs >= largeReport)
        reportPool().start([] { giveBackFreed(); });
}

void ActivityController::paintReport()
{
    // The views on screen apply the report and paint what changed now, so
    // the mark that follows is when the user sees it.
    for (ActivityView* view : {m_popoverView, m_windowView}) {
        if (!view || !view->isVisible())
            continue;
        view->flushSync();
        QCoreApplication::sendPostedEvents(view->window(), QEvent::UpdateRequest);
    }
}

void ActivityController::updateStatus()
{
    if (!m_statusItem)
        return;
    activityrules::BadgeInputs inputs;
    inputs.connectionError = m_model->connectionError().has_value();
    inputs.decisionsError = m_decisions->error().has_value();
    inputs.figures = m_model->reportFigures();
    inputs.now = m_clock->now();
    inputs.currentDecisionCards = int(m_decisions->currentCards(std::nullopt, inputs.now).size());
    const activityrules::StatusBadge badge = activityrules::statusBadge(inputs);
    m_statusItem->setBadge(badge.badge);
    m_statusItem->setToolTip(badge.toolTip);
}

// --- output previews ---

void ActivityController::showOutput(const ActivityOutput& output)
{
    if (!output.asset_id)
        return;
    const int generation = ++m_outputGeneration;
    m_model->setOutputText(std::nullopt);
    m_model->setOutputImage(QImage());
    m_model->setOutputError(std::nullopt);
    m_model->setLoadingOutput(true);
    m_model->setOutputTitle(output.label);
    QPointer<ActivityController> self(this);
    m_backend->fetchOutput(*output.asset_id,
                           [self, generation](std::expected<ActivityOutputPreview, QString> preview) {
                               if (!self || self->m_outputGeneration != generation)
                                   return; // a newer request owns the sheet
                               ActivityViewModel& model = *self->m_model;
                               if (!preview)
                                   model.setOutputError(preview.error());
                               else if (preview->isText())
                                   model.setOutputText(preview->text());
                               else
                                   model.setOutputImage(preview->image());
                               model.setLoadingOutput(false);
                           });
}

} // namespace vantle
