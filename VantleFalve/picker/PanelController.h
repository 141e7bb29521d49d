#pragma once
// The project picker's floating panel: a frameless tool window of 680 x 460
// that takes the keyboard when shown and hides as soon as it loses it.
// Ctrl+1 ... Ctrl+6 choose a destination while it has the keyboard.

#include <QImage>
#include <QRegion>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <chrono>
#include <future>
#include <memory>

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

    // Gives back the memory of the hidden panel's backing store (a
    // shared-memory image of the whole panel) and keeps its X window; the
    // next paint makes the image again.
    void releaseSurface();
    static constexpr QSize releasedSurfaceSize{1, 1};
    // Sizes a released backing store to the panel again before a show. Its
    // new pages are touched on a helper thread while the show talks to the
    // X server; the first paint waits for that.
    void restoreSurface();
    // Cuts the window to its rounded shape when no compositing manager runs
    // (done on every show).
    void updateShape();

Q_SIGNALS:
    void deactivated();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The rounded background and its edge, painted once for a size, pixel
    // ratio and colours, and copied on each paint after.
    const QImage& chrome();
    void finishRestoring();

    QImage m_chrome;
    // The rounded shape cut out when nothing composites, made once per size.
    QRegion m_shape;
    QSize m_shapeSize;
    QRgb m_chromeFill = 0;
    QRgb m_chromeEdge = 0;
    std::future<void> m_restoring;
};

class PanelController final : public QObject {
    Q_OBJECT
public:
    // backend: the server calls (an adapter over the shared VantleAPI in the
    // app). clock/defaults: null for the system clock and the app's defaults.
    explicit PanelController(PickerBackend* backend, Clock* clock = nullptr,
                             Defaults* defaults = nullptr, QObject* parent = nullptr);
    ~PanelController() override;

    // How long the hidden picker keeps its window's surface: a show within
    // that time is quick; after it, the memory goes back to the system and
    // the next show paints into a new one.
    static constexpr std::chrono::milliseconds surfaceKeptFor{5000};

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
};

} // namespace vantle
