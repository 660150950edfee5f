// The system timer: a 1 ms tick on its own thread that keeps the timer's time and, while
// overdrive is on, polls the scheduler there. The thread sleeps to absolute deadlines on the
// monotonic clock (so it does not drift), with minimal timer slack and real-time priority
// where the system grants it. On the manual clock no thread runs: the timer's time follows the
// manual clock, and tests run ticks themselves with systimer_tick.
#pragma once

#include <cstddef>

#include <qib/qib_flow.h>

extern "C" {
QIB_API void systimer_start(void);
QIB_API void systimer_stop(void);
QIB_API long systimer_started(void);
QIB_API void systimer_settime(double t);
QIB_API void systimer_reset(void);
QIB_API double systimer_gettime(void);
QIB_API void systimer_setinterval(double interval);
QIB_API double systimer_getinterval(void);
QIB_API void systimer_pollaction(void);
QIB_API void systimer_takeaction(void);
QIB_API long isr_set(long way);
QIB_API long inisr_set(long way);
QIB_API void systhread_timerstacksetup(void);
QIB_API double mactimer_gettime(void);
QIB_API long substack2(void);
}

namespace qib {

// The timer's time in ms (g_timer_current_time).
double systimer_current();
// One tick's work on the calling thread, which becomes the timer thread.
void systimer_tick();
// The time the ticks keep (on the manual clock the scheduler reads the clock itself).
double systimer_tick_time();
bool inisr_get();
// Lateness statistics of the real timer thread's last ticks since its start (median, 99th
// percentile, ms), kept in a ring of a fixed size: the most recent kLatenessSlots ticks.
constexpr std::size_t kLatenessSlots = 16384;
struct TimerLateness {
    double median = 0, p99 = 0;
    long samples = 0; // the ticks the figures are of
};
TimerLateness systimer_lateness();
// One tick's lateness into the ring (the timer thread's own; one writer at a time).
void systimer_lateness_note(double ms);

} // namespace qib
