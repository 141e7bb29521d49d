#include "palette/app/BrindelWindow.h"

#include <QKeyEvent>
#include <QWindow>

namespace vantle {

BrindelWindow::BrindelWindow(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::Window)
{
}

void BrindelWindow::watchWindowHandle()
{
    // Key events reach the native window first and are then handed to the
    // focused widget; watching the native window sees each press once, before
    // any control.
    if (QWindow* handle = windowHandle())
        handle->installEventFilter(this);
}

bool BrindelWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show
        || event->type() == QEvent::PlatformSurface)
        watchWindowHandle();
    return QWidget::event(event);
}

bool BrindelWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::KeyPress && shortcut) {
        if (shortcut(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantle
