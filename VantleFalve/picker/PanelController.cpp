#include "VantleFalve/picker/PanelController.h"

#include "VantleFalve/picker/ContentView.h"
#include "VantleFalve/picker/FalveViewModel.h"
#include "VantleFalve/look/FalveResources.h"
#include "VantleFalve/look/PickerStyle.h"
#include "platform/Clock.h"
#include "platform/TimingLog.h"
#include "platform/WindowSystem.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtMath>

#include <malloc.h>

namespace vantle {

QPoint centredPanelOrigin(const QRect& available, const QSize& size)
{
    // Horizontally centred; vertically a little above the middle, with half
    // as much room above the panel as below it.
    const int x = available.x() + (available.width() - size.width()) / 2;
    const int y = available.y() + qMax(0, available.height() - size.height()) / 3;
    return QPoint(x, y);
}

QPoint pickerPanelOrigin(const QRect& available, const QSize& size)
{
    const QPoint centred = centredPanelOrigin(available, size);
    const int raised = centred.y() - available.height() / 10;
    return QPoint(centred.x(), qMax(available.y(), raised));
}

// ---- FalvePanel ------------------------------------------------------------

FalvePanel::FalvePanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setWindowTitle(QStringLiteral("VANTLE Falve"));
    setFixedSize(panelSize);
    // A panel, not a task: on every workspace, above ordinary windows.
    WindowManners manners;
    manners.allWorkspaces = true;
    manners.keepAbove = true;
    manners.icon = QIcon(QPixmap::fromImage(FalveResources::markImage()));
    WindowSystem::apply(this, manners);
}

FalvePanel::~FalvePanel() = default;

bool FalvePanel::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        Q_EMIT deactivated();
    if (event->type() == QEvent::Show)
        updateShape();
    return QWidget::event(event);
}

void FalvePanel::setComposited(bool composited)
{
    m_composited = composited;
    if (testAttribute(Qt::WA_TranslucentBackground) == composited || isVisible())
        return;
    // An X window's visual is fixed when the window is made: a hidden
    // window of the other kind is given up, and the show makes the new one.
    setAttribute(Qt::WA_TranslucentBackground, composited);
    if (testAttribute(Qt::WA_WState_Created))
        destroy();
}

void FalvePanel::updateShape()
{
    // Without a compositing manager the unpainted corners would be black:
    // the window is cut to its rounded shape instead. Asked on every show
    // (unless the show already did), as a compositor may have started or
    // stopped meanwhile.
    const bool composited = m_composited ? *m_composited : WindowSystem::compositing();
    m_composited.reset();
    QWindow* window = windowHandle();
    if (!window)
        return;
    if (!composited && (m_shape.isEmpty() || m_shapeSize != size())) {
        m_shapeSize = size();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 16, 16);
        m_shape = QRegion(shape.toFillPolygon().toPolygon());
    }
    // The shape is the X window's alone. As the widget's mask it would also
    // clip every paint in the panel to the rounded outline, and a clip of
    // that many rectangles turns each fill and copy near it into a blend
    // spread over worker threads; the corners it keeps out are painted
    // transparent and cut away by the window's shape anyway.
    const QRegion wanted = composited ? QRegion() : m_shape;
    if (window->mask() != wanted)
        window->setMask(wanted);
}

void FalvePanel::mousePressEvent(QMouseEvent* event)
{
    // Presses that no part of the content took land here: the background.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

namespace {

// How far the rounded corners (radius 16) and the edge reach into the panel,
// in points: the rows of the top and bottom bands and the columns of the
// side strips. Past them every row is the same.
constexpr int chromeBand = 20;
constexpr int chromeSide = 2;

// The part `pixels` (in pixels of the whole panel at `ratio`) of the
// panel's background.
QImage chromePart(const QSize& panel, qreal ratio, const QRect& pixels, const QColor& fill, const QColor& edge)
{
    QImage part(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    part.fill(Qt::transparent);
    QPainter p(&part);
    // Shifted by whole pixels, the shape is rasterised as it is over the
    // whole panel.
    p.translate(-pixels.topLeft());
    p.scale(ratio, ratio);
    FalvePanel::paintBackground(p, panel, fill, edge);
    p.end();
    part.setDevicePixelRatio(ratio);
    return part;
}

} // namespace

void FalvePanel::paintBackground(QPainter& p, const QSize& size, const QColor& fill, const QColor& edge)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(shape, fill);
    p.setPen(QPen(edge, 1));
    p.drawPath(shape);
    p.restore();
}

const FalvePanel::Chrome& FalvePanel::chrome()
{
    QColor fill = PickerStyle::background(palette());
    fill.setAlphaF(0.97f);
    QColor edge = PickerStyle::primary(palette());
    edge.setAlphaF(0.12f);
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const int band = qCeil(chromeBand * ratio);
    const int side = qCeil(chromeSide * ratio);
    const int middle = qMax(0, pixels.height() - 2 * band);
    if (!m_chrome.top.isNull() && m_chrome.top.width() == pixels.width() && m_chrome.top.devicePixelRatio() == ratio
        && m_chrome.left.height() == middle && m_chrome.fill == fill && m_chrome.edge == edge.rgba())
        return m_chrome;
    m_chrome.top = chromePart(size(), ratio, QRect(0, 0, pixels.width(), band), fill, edge);
    m_chrome.bottom = chromePart(size(), ratio, QRect(0, band + middle, pixels.width(), band), fill, edge);
    m_chrome.left = chromePart(size(), ratio, QRect(0, band, side, middle), fill, edge);
    m_chrome.right = chromePart(size(), ratio, QRect(pixels.width() - side, band, side, middle), fill, edge);
    m_chrome.fill = fill;
    m_chrome.edge = edge.rgba();
    return m_chrome;
}

void FalvePanel::paintEvent(QPaintEvent*)
{
    // The pixels are copied, not blended: what lies under them (the cleared
    // surface) does not count. Only the corners and the edge are kept as
    // images; between them lies the fill colour alone, as painting the
    // shape there gives.
    const Chrome& c = chrome();
    const qreal ratio = c.top.devicePixelRatio();
    const qreal width = c.top.width() / ratio;
    const qreal band = c.top.height() / ratio;
    const qreal side = c.left.width() / ratio;
    const qreal middle = c.left.height() / ratio;
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), c.top);
    p.drawImage(QPointF(0, band), c.left);
    p.fillRect(QRectF(side, band, width - 2 * side, middle), c.fill);
    p.drawImage(QPointF(width - side, band), c.right);
    p.drawImage(QPointF(0, band + middle), c.bottom);
}

// ---- PanelController -------------------------------------------------------

PanelController::PanelController(PickerBackend* backend, Clock* clock, Defaults* defaults, QObject* parent)
    : QObject(parent)
    , m_viewModel(new FalveViewModel(backend, clock, defaults, this))
    , m_panel(std::make_unique<FalvePanel>())
{
    QPointer<PanelController> self(this);
    m_viewModel->onDismiss = [self] {
        if (self)
            self->hide();
    };
    connect(m_panel.get(), &FalvePanel::deactivated, this, &PanelController::hide);

    m_content = new ContentView(m_viewModel, m_panel.get());
    m_content->move(0, 0);

    m_releaseTimer = (clock ? clock : &Clock::system())->createTimer();
    m_releaseTimer->setSingleShot(true);
    // The panel keeps its window and that window's surface while hidden: a
    // new surface is new memory, and the first touch of each of its pages
    // (here and in the X server) cost more than the whole show. Only what
    // the show freed on the heap goes back.
    connect(m_releaseTimer.get(), &ClockTimer::timeout, this, [] {
        malloc_trim(0);
        timing::mark("picker heap handed back");
    });

    // Ctrl+1 ... Ctrl+6 pick a destination while the panel has the keyboard.
    qApp->installEventFilter(this);
}

PanelController::~PanelController()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool PanelController::isVisible() const
{
    return m_panel->isVisible();
}

void PanelController::toggle()
{
    if (isVisible()) {
        hide();
        return;
    }
    show();
}

void PanelController::show()
{
    const bool onScreen = m_panel->isVisible();
    // What the map needs to know from the X server is asked first; the
    // answers come back while the model is reset and the panel placed.
    if (!onScreen)
        WindowSystem::prepareShow(m_panel.get());
    m_releaseTimer->stop();
    m_viewModel->reset();
    positionPanel();
    if (!onScreen)
        m_panel->setComposited(WindowSystem::compositing());
    // Asked for by the user (hot key, menu, another window of ours). A panel
    // coming onto the screen takes the keyboard once its first frame is
    // painted, so the round trips of the activation do not delay that frame.
    m_activateWhenPainted = !onScreen;
    m_panel->show();
    m_panel->raise();
    if (QWidget* field = firstResponderCandidate())
        field->setFocus(Qt::ActiveWindowFocusReason);
    bool painted = false;
    if (!onScreen) {
        // Qt's show waits for the X server to have mapped the window, so
        // the exposure of the map has arrived by now; handled here, it is
        // painted at once rather than after a trip through Qt's event
        // reader thread and the event loop. Input and socket events wait
        // for the event loop as before.
        const QScopedValueRollback<bool*> inShow(m_paintedInShow, &painted);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    }
    // The load runs in the background; the panel shows the previous lists
    // until it answers. Then the keyboard, once the first frame is there.
    m_viewModel->load();
    if (onScreen || painted)
        WindowSystem::activate(m_panel.get(), ActivationSource::User);
}

void PanelController::hide()
{
    m_activateWhenPainted = false;
    if (!m_panel->isVisible())
        return;
    m_panel->hide();
    WindowSystem::readySurface(m_panel.get());
    // What the show needed (text layouts, the loaded list) is handed back to
    // the system a little later: a show soon after finds it still mapped.
    m_releaseTimer->start(heapKeptForHere());
}

std::chrono::milliseconds PanelController::heapKeptForHere()
{
    static const std::chrono::milliseconds kept = [] {
        bool ok = false;
        const int ms = qEnvironmentVariableIntValue("VANTLE_PICKER_HEAP_KEPT_MS", &ok);
        return ok && ms >= 0 && ms <= 60000 ? std::chrono::milliseconds(ms) : heapKeptFor;
    }();
    return kept;
}

void PanelController::positionPanel()
{
    // The pointer is asked of the X server only where there is a choice.
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = screens.size() == 1 ? screens.first() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_panel->move(pickerPanelOrigin(screen->availableGeometry(), panelSize));
}

QWidget* PanelController::firstResponderCandidate() const
{
    // Depth-first, in child order: the first text field wins.
    const std::function<QWidget*(QWidget*)> search = [&search](QWidget* widget) -> QWidget* {
        if (qobject_cast<QLineEdit*>(widget))
            return widget;
        for (QObject* child : widget->children()) {
            if (auto* w = qobject_cast<QWidget*>(child))
                if (QWidget* found = search(w))
                    return found;
        }
        return nullptr;
    };
    return m_content ? search(m_content) : nullptr;
}

bool PanelController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose) {
        // The exposure is painted while this event is handled; the
        // activation follows it.
        if (m_activateWhenPainted && watched == m_panel->windowHandle() && m_panel->windowHandle()->isExposed()) {
            m_activateWhenPainted = false;
            // Painted within show(), which activates after starting the load.
            if (m_paintedInShow) {
                *m_paintedInShow = true;
                return false;
            }
            QMetaObject::invokeMethod(this, [this] {
                if (m_panel->isVisible())
                    WindowSystem::activate(m_panel.get(), ActivationSource::User);
            }, Qt::QueuedConnection);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_panel.get())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!(key->modifiers() & Qt::ControlModifier))
        return false;
    if (key->key() < Qt::Key_0 || key->key() > Qt::Key_9)
        return false;
    const int number = key->key() - Qt::Key_0;
    if (number < 1 || number > 6)
        return false;
    m_viewModel->selectDestination(number);
    return true;
}

} // namespace vantle
