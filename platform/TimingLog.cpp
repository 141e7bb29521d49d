/*
 * Writes named moments to the log, at once or after a window's next exposure. For the latter, an
 * ExposeMark filters the window handle's events, queues the mark and removes itself. While debug
 * lines are off, the clock is not read and no filter is installed.
 */
#include "platform/TimingLog.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <time.h>

Q_LOGGING_CATEGORY(lcTiming, "vantle.timing", QtInfoMsg)

namespace vantle::timing {

bool enabled()
{
    return lcTiming().isDebugEnabled();
}

void mark(const char* what)
{
    if (!enabled())
        return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678900 ns give 12345.679.
    const double ms = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    qCDebug(lcTiming, "%s at %.3f", what, ms);
}

namespace {

// Waits for the window's exposure, then marks after its paint.
class ExposeMark final : public QObject {
public:
    ExposeMark(QWindow* window, const char* what) : QObject(window), m_what(what) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            // Removed at once because deleteLater() acts only later, and a second exposure until
            // then would mark again.
            watched->removeEventFilter(this);
            // The exposure is painted and flushed while this event is handled.
            const char* what = m_what;
            // The lambda holds the text pointer, not this object; with the window as context, the
            // mark is dropped if the window goes first.
            QTimer::singleShot(0, watched, [what] { mark(what); });
            deleteLater();
        }
        // The window must still get the exposure, or it would not paint.
        return false;
    }

private:
    const char* m_what;
};

} // namespace

void markWhenShown(QWidget* window, const char* what)
{
    if (!enabled() || !window)
        return;
    window->winId(); // the window handle exists before the show
    if (QWindow* handle = window->windowHandle()) {
        for (QObject* child : handle->children())
            if (auto* pending = dynamic_cast<ExposeMark*>(child))
                delete pending;
        new ExposeMark(handle, what);
    }
}

} // namespace vantle::timing
