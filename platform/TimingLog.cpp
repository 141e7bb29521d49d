#include "platform/TimingLog.h"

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
    const double ms = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    qCDebug(lcTiming, "%s at %.3f", what, ms);
}

} // namespace vantle::timing
