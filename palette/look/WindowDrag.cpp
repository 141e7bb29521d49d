/*
 * Observes the mouse events of the watched widgets and keeps one shared press point, m_pressedAt.
 * A left press sets it; a left release, a hide, a kept press or a move without the button clears
 * it. A move far enough from that point calls start() once. The filter does not consume the
 * events, so the widgets still get them.
 */
#include "palette/look/WindowDrag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

namespace vantle::palette {

WindowDrag::WindowDrag(QWidget* window) : QObject(window), m_window(window) {}

void WindowDrag::watch(QWidget* surface, std::function<bool(const QPoint&)> kept)
{
    // A second watch() of the same widget is ignored and its first `kept` stays, so unwatch() has
    // just one entry to remove.
    if (!surface || surfaceOf(surface))
        return;
    m_surfaces.append({surface, std::move(kept)});
    surface->installEventFilter(this);
}

void WindowDrag::unwatch(QWidget* surface)
{
    for (qsizetype i = 0; i < m_surfaces.size(); ++i) {
        if (m_surfaces.at(i).widget == surface) {
            m_surfaces.removeAt(i);
            if (surface)
                surface->removeEventFilter(this);
            return;
        }
    }
}

// The result points into m_surfaces and holds only until that list changes. A destroyed widget
// leaves a null entry, which matches no watched object.
const WindowDrag::Surface* WindowDrag::surfaceOf(QObject* watched) const
{
    for (const Surface& surface : m_surfaces) {
        if (surface.widget == watched)
            return &surface;
    }
    return nullptr;
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const Surface* surface = surfaceOf(watched);
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!surface || press->button() != Qt::LeftButton)
            break;
        // A press passed on from a control above the surface comes in the
        // surface's coordinates too.
        if (surface->kept && surface->kept(press->position().toPoint())) {
            m_pressedAt.reset();
            break;
        }
        m_pressedAt = press->globalPosition();
        break;
    }
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (!m_pressedAt || !surfaceOf(watched))
            break;
        // The release may have been delivered elsewhere, so a move without the left button disarms
        // the drag.
        if (!(move->buttons() & Qt::LeftButton)) {
            m_pressedAt.reset();
            break;
        }
        // The length is |dx| + |dy|: 6 across and 4 down count as 10.
        if ((move->globalPosition() - *m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the move starts, so the mouse moves that follow cannot start a second
            // one.
            m_pressedAt.reset();
            start();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (surfaceOf(watched) && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_pressedAt.reset();
        break;
    case QEvent::Hide:
        if (surfaceOf(watched))
            m_pressedAt.reset();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowDrag::start()
{
    if (startMove) {
        startMove();
        return;
    }
    if (m_window && m_window->windowHandle())
        m_window->windowHandle()->startSystemMove();
}

} // namespace vantle::palette
