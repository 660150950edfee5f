// The scheduler: the poll that takes MIDI input and runs due clocks, its settings, stopping and
// restarting, the takeover record for audio drivers, and the recovery from a stack overflow.
//
// The poll runs on the main thread (event timer, overdrive off) or on the timer thread
// (overdrive on). Tests drive it directly: set the manual clock, then sched_poll.
#pragma once

#include <atomic>
#include <vector>

#include <qib/qib_flow.h>

#include "flow/clock.h"

extern "C" {
extern QIB_API t_takeover g_sched_over;
extern QIB_API std::atomic<char> g_timer_in_isr;

QIB_API void sched_init(void);
QIB_API void sched_start(void);
QIB_API void sched_close(void);
QIB_API void sched_midiinit(long flag);
QIB_API void sched_settime(void);
QIB_API void sched_poll(void);
QIB_API void sched_takepoll(void);
QIB_API void sched_abort(void *record);
QIB_API void sched_set_takeover(long way);
QIB_API void sched_preempt(long was, long now);
QIB_API void sched_purgeclocks(void *owner);
QIB_API void sched_midipacket(void *port, const unsigned char *data, double time, long len);
QIB_API void sched_takedump(void);
QIB_API void sched_notifysuspend(void);
QIB_API void sched_notifyresume(void);
QIB_API void stackouch(void);
QIB_API void sched_printthreads(void);
QIB_API void sched_ouch(void);
QIB_API void fsave_call(void);
QIB_API void scheduler_dorun(void);
QIB_API void *schedule_delay(void *ob, method fun, long delay, t_symbol *s, short argc, t_atom *argv);
}

namespace qib {

bool sched_stopped();
// Whether the program is in the background (sched_suspend until sched_resume).
bool sched_suspended();
long sched_throttle();
long sched_qthrottle();
void sched_set_inqueue(bool on);
// Clocks dropped by a purge or a stop: records of the queue system that own them are freed.
void sched_purged_clocks(const std::vector<t_clock *> &clocks);
// Brings up the flow units (classes, bindings, main thread identity). Called by kernel_init.
void flow_init();
// What freeing an object drops in the flow units: its cords, its clocks in every list (named
// clock sources included) and its queued calls.
void flow_purge_owner(void *x);

} // namespace qib
