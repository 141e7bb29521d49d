#pragma once
// Precision of a clock's timer. An ordinary timer of the real clock may fire
// up to 5% of its interval early or late (the system groups wakeups); a
// precise one never fires early. Set before start(); a timer of another clock
// reads it with isPrecise() when it honours it (ManualClock's are exact).

#include "platform/Clock.h"

namespace vantle {

void setPrecise(ClockTimer& timer, bool precise);
bool isPrecise(const ClockTimer& timer);

} // namespace vantle
