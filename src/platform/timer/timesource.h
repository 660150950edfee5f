// The one clock every timed part of the kernel reads: scheduler time, the event timer, the
// 60 Hz tick count and the 1 ms timer. Normally it is CLOCK_MONOTONIC; tests (and a headless
// host that wants reproducible runs) switch it to a manual clock that only moves when told.
//
// Any thread. The manual clock's value is an atomic double; setting it is meant for one driving
// thread (the test or the host loop).
#pragma once

#include <cstdint>

namespace qib {

// Milliseconds since the clock's epoch (first use of the real clock, or the manual clock's value).
double time_now_ms();
// Whole nanoseconds on the real monotonic clock, whatever the mode (for the timer thread's deadlines).
std::int64_t time_monotonic_ns();

// Manual clock. Enabling it sets its value; disabling returns to real time.
void manual_clock_enable(double start_ms = 0.0);
void manual_clock_disable();
bool time_is_manual();
void manual_clock_set(double ms);
void manual_clock_advance(double ms);

} // namespace qib
