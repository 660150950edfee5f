// The loadbang queue: a patcher whose lines end (its "pop") is queued, and the outermost load
// runs the queue once it is over, so every patcher of a document gets loadbang after the whole
// document exists. Main thread only.
#pragma once

#include <qib/qib.h>

QIB_EXTERN_C_BEGIN
// Queues a patcher for loadbang (null is ignored).
QIB_API void patcher_queueloadbang(void *patcher);
// Forgets the queued patchers, unless the queue is being run.
QIB_API void loadbang_clearqueue(void);
// Sends loadbang to each queued patcher that is still live, in the order queued. Patchers queued
// while the queue runs are dropped with it; a call from inside the run does nothing.
QIB_API void loadbang_dequeue(void);
QIB_EXTERN_C_END
