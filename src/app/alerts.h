// Alerts: the save sheet, caution and note questions, and the stop alert that any thread may
// raise (carried to the main thread, one pending text at a time).
#pragma once

namespace qib {

// Whether the caller runs at interrupt level (the timer thread or another non-main thread).
// Filled by the time layer; null means "not on the main thread".
extern bool (*g_alert_at_interrupt)();
// Hands a call to the main thread (the low-priority queue's defer); null keeps the text pending
// until warn_exec runs.
extern void (*g_alert_defer)(void (*fn)());
// Stops the scheduler after a stack overflow; tells it to ignore the cancel key while a question
// is up (filled by the scheduler).
extern void (*g_alert_sched_stop)();
extern void (*g_alert_sched_ignorecancel)(bool on);

void warn_defer(const char *text);
void warn_exec();
void stackouch();
void memouch();
void memwriteouch(const char *name);
void memloadouch(const char *name);
void readerror(const char *name);

} // namespace qib
