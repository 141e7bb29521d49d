#pragma once
// The project picker's floating panel: a frameless tool window of 680 x 460
// that takes the keyboard when shown and hides as soon as it loses it.
// Ctrl+1 ... Ctrl+6 choose a destination while it has the keyboard.

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QPainter;

namespace vantle {

class Clock;
class ClockTimer;
class ContentView;
class Defaults;
class FalveViewModel;
class PickerBackend;

// The panel's content size, shared with the offscreen picker render.
inline constexpr QSize panelSize{680, 460};

// Where a panel of the given size goes on a screen whose available area
// (without panels and docks) is `available`: centred horizontally, a little
// above the middle, then raised by a tenth of the available height, never
// above the available area's top.
QPoint centredPanelOrigin(const QRect& available, const QSize& size);
QPoint pickerPanelOrigin(const QRect& available, const QSize& size);

// The picker's window. Reports when it stops being the active window; a
// drag on its background moves it.
class FalvePanel final : public QWidget {
    Q_OBJECT
public:
    explicit FalvePanel(QWidget* parent = nullptr);
    ~FalvePanel() override;

    // Cuts the window to its rounded shape when no compositing manager runs
    // (done on every show).
    void updateShape();
    // Whether a compositing manager runs, as the next show found it. With
    // one the window is translucent and shows through at its corners;
    // without one nothing would be blended, so the window is opaque (no
    // transparency to clear before each paint or for the X server to keep
    // apart) and cut to its rounded shape. Changing it on a hidden panel
    // gives up its X window; the show makes one of the right kind.
    void setComposited(bool composited);

    // The panel's rounded background and its edge, painted directly with p
    // over a panel of the given size.
    static void paintBackground(QPainter& p, const QSize& size, const QColor& fill, const QColor& edge);

Q_SIGNALS:
    void deactivated();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The background's corners and edges, painted once for a size, pixel
    // ratio and colours: a band along the top and the bottom and a strip
    // down either side, copied on each paint; in between lies one colour.
    struct Chrome {
        QImage top, bottom, left, right;
        QColor fill;
        QRgb edge = 0;
    };
    const Chrome& chrome();

    Chrome m_chrome;
    // The rounded shape cut out when nothing composites, made once per size.
    QRegion m_shape;
    QSize m_shapeSize;
    std::optional<bool> m_composited;
};

class PanelController final : public QObject {
    Q_OBJECT
public:
    // backend: the server calls (an adapter over the shared VantleAPI in the
    // app). clock/defaults: null for the system clock and the app's defaults.
    explicit PanelController(PickerBackend* backend, Clock* clock = nullptr,
                             Defaults* defaults = nullptr, QObject* parent = nullptr);
    ~PanelController() override;

    // How long after a hide the heap memory the show left free is handed
    // back to the system. The window and its surface stay: the next show
    // maps and paints them as they are, however long the picker was hidden.
    static constexpr std::chrono::milliseconds heapKeptFor{5000};
    // The same time as this process keeps it: heapKeptFor, unless
    // VANTLE_PICKER_HEAP_KEPT_MS holds a whole number of milliseconds from
    // 0 to 60,000 (the benchmark's cold show, which would otherwise wait
    // five seconds a round).
    static std::chrono::milliseconds heapKeptForHere();

    bool isVisible() const;
    void toggle();
    void show();
    void hide();

    FalvePanel* panel() const { return m_panel.get(); }
    FalveViewModel* viewModel() const { return m_viewModel; }
    ContentView* contentView() const { return m_content; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void positionPanel();
    QWidget* firstResponderCandidate() const;

    FalveViewModel* m_viewModel;
    std::unique_ptr<FalvePanel> m_panel;
    ContentView* m_content = nullptr;
    std::unique_ptr<ClockTimer> m_releaseTimer;
    // A show is waiting for its first frame before it takes the keyboard.
    bool m_activateWhenPainted = false;
    // While show() handles the map's exposure itself: set when it was painted.
    bool* m_paintedInShow = nullptr;
};

} // namespace vantle
