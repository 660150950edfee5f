// The low-priority queue (qelems), deferred calls, scheduled calls and spawns.
//
// The queue is a singly linked list behind a stub element, changed inside the queue region
// with the lockout flag set; element functions run outside it, on the main thread, from
// sched_dequeue.
#pragma once

#include <vector>

#include <qib/qib_flow.h>

struct qelem {
    struct qelem *q_next;
    void *q_arg;
    method q_fn;
    short q_set;
    t_object *q_owner;
};

extern "C" {
QIB_API long sched_dequeue(void);
QIB_API long sched_idledequeue(void);
QIB_API void sched_purgeqelems(void *owner);
QIB_API void sched_printqueue(void);
QIB_API void qelem_unset_nolock(t_qelem *x);
}

namespace qib {

void qelem_init();
// Frees the schedule and spawn records whose clocks a purge or a stop dropped.
void queue_records_drop_clocks(const std::vector<t_clock *> &clocks);
// Number of queued elements (tests, diagnostics).
long queue_length();
// Runs the queue until it is empty or 50 turns have passed.
void queue_flush();

} // namespace qib
