#pragma once
// Moments worth timing from outside the process (the benchmarks in bench/),
// written through the logging category `vantle.timing`, whose debug lines are
// off by default. Each line reads "<what> at <ms>", the milliseconds of the
// monotonic clock (CLOCK_MONOTONIC), which every process on the machine shares.
//
//   QT_LOGGING_RULES='vantle.timing.debug=true' vantle-falve

#include <QLoggingCategory>

class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcTiming)

namespace vantle::timing {

// True when the category's debug lines are on.
bool enabled();
// Writes "<what> at <ms>" when enabled.
void mark(const char* what);
// When enabled, writes the mark once `window`'s next exposure has been
// painted and flushed (the event after it): the moment a shown window is
// on screen. `what` must outlive the wait (a string literal).
void markWhenShown(QWidget* window, const char* what);

} // namespace vantle::timing
