// Alerts: the save sheet, caution and note questions, and the stop alert that any thread may
// raise (carried to the main thread, one pending text at a time).
#pragma once

namespace qib {

// Whether the caller runs at interrupt level (the timer thread or another non-main thread).
// Filled by the time layer; null means "not on the main thread".
extern bool (*g_alert_at_interrupt)();
// Hands warn_exec to the main thread (through the low-priority queue); null keeps the text
// pending until someone runs warn_exec.
extern void (*g_alert_defer_warn)();
// Tells the scheduler to ignore the cancel key while a question is up (filled by the scheduler).
extern void (*g_alert_sched_ignorecancel)(bool on);
// The stop alert on the main thread (the stack-overflow alert of the scheduler comes here).
void alert_stop(const char *text);

void warn_defer(const char *text);
void warn_exec();
void memouch();
void memwriteouch(const char *name);
void memloadouch(const char *name);
void readerror(const char *name);

} // namespace qib
