// The time base of timed objects: the scheduler, or a named setclock object looked up through
// its name at every use. A name bound to nothing (or to an object that is not a setclock) means
// the scheduler. Thread: whichever thread runs the object's methods and clocks.
#pragma once

#include <qib/qib.h>

namespace qib::objects {

// Whether "clock NAME" may switch to this name: the empty symbol, or a name bound to an object
// with an "unset" method.
bool timebase_acceptable(t_symbol *name);
// The setclock object a name stands for, or null for the scheduler.
t_object *timebase_object(t_symbol *name);
// Schedules a clock after ms on the time base.
void timebase_fdelay(t_symbol *name, t_clock *clock, double ms);
// Removes a clock from the time base's own list (only a setclock keeps one).
void timebase_unset(t_symbol *name, t_clock *clock);
// The current time of the time base in ms.
double timebase_gettime(t_symbol *name);

} // namespace qib::objects
