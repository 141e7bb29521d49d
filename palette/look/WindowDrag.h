#pragma once
// Moving a frameless window by dragging its background. A left press on a
// watched surface only arms the drag; the window system's move starts once
// the pointer has gone past the drag distance with the button still down.
// A click (a press and a release together: a touchpad tap, a synthetic
// click) never starts a move, so the window manager is never left moving a
// window whose button is already up, which would take the next click.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantle::palette {

class WindowDrag final : public QObject {
    Q_OBJECT
public:
    // Drags `window`; a child of it, so it goes with the window.
    explicit WindowDrag(QWidget* window);

    // A surface whose background drags the window: presses that reach it
    // (on it, or passed on by the controls above it) and are not `kept`
    // (in the surface's coordinates: a part of it that takes presses
    // itself).
    void watch(QWidget* surface, std::function<bool(const QPoint&)> kept = {});
    void unwatch(QWidget* surface);

    // Starts the move (absent: the window system's move of the window).
    std::function<void()> startMove;

    bool armed() const { return m_pressedAt.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Surface {
        QPointer<QWidget> widget;
        std::function<bool(const QPoint&)> kept;
    };
    const Surface* surfaceOf(QObject* watched) const;
    void start();

    QPointer<QWidget> m_window;
    QList<Surface> m_surfaces;
    std::optional<QPointF> m_pressedAt; // global, while the left button is down
};

} // namespace vantle::palette
