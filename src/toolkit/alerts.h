// Alerts: the save sheet, caution and note questions, and the stop alert that any thread may
// raise (carried to the main thread, one pending text at a time).
#pragma once

namespace qib {

// The stop alert on the main thread (the stack-overflow alert of the scheduler comes here).
void alert_stop(const char *text);

void warn_defer(const char *text);
void warn_exec();
void memouch();
void memwriteouch(const char *name);
void memloadouch(const char *name);
void readerror(const char *name);

} // namespace qib
