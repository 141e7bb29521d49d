#pragma once
// A double click as the window system delivers it: two presses at one place
// within the double-click interval, whatever the first click set going (a
// screen changed under the pointer, its layout) done between the two. Qt
// makes the second press a double-click event for the widget that is under
// the pointer by then, as it does for a person's double click.
//
//   doubleClickAt(button, button->rect().center());
//   doubleClickAt(button, centre, [&] { backend.answer(...); }); // between the clicks

#include <QCoreApplication>
#include <QPoint>
#include <QWidget>
#include <QWindow>

#include <functional>

QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
QT_END_NAMESPACE

namespace vantle::test {

// `pos` is in `widget`'s coordinates; `between` runs after the first click
// (a reply arriving meanwhile); `gapMs` lies between the two presses.
inline void doubleClickAt(QWidget* widget, QPoint pos, const std::function<void()>& between = {}, int gapMs = 120)
{
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    if (!window)
        return;
    const QPointF local = widget->mapTo(top, pos);
    const QPointF global = top->mapToGlobal(widget->mapTo(top, pos));
    // Apart from every earlier click, so that only these two pair up.
    static int stamp = 50'000'000;
    stamp += 100'000;
    const auto settle = [] {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    };
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {}, stamp);
    qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {},
                        stamp + 10);
    settle();
    if (between) {
        between();
        settle();
    }
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {},
                        stamp + gapMs);
    qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {},
                        stamp + gapMs + 10);
    settle();
}

} // namespace vantle::test
