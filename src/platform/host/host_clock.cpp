/*
 * Passes calls through to the shared time source, guarding it so manual time only moves forward.
 */
#include "platform/host/host_clock.h"

#include "platform/timer/timesource.h"

namespace qib::host {

double clock_now_ms() { return time_now_ms(); }

void clock_set_ms(double ms)
{
    if (time_is_manual() && ms > time_now_ms())
        manual_clock_set(ms);
}

bool clock_is_manual() { return time_is_manual(); }

} // namespace qib::host
