// Named clock sources: "setclock" objects that keep a time of their own and a list of clocks
// waiting on it. Timing objects told a name schedule on the source bound to it.
//
// Main thread (or the timer thread in overdrive), like the scheduler; list changes take the clock
// region.
#pragma once

#include <vector>

#include <qib/qib_containers.h>

namespace qib {

// Builds the class, registers "setclock" with the "#N" registry and fills the seams of the
// scheduler. Safe to call more than once.
void setclock_init();
// What the scheduler asks of the named clock sources (the flow layer's upcalls): removes a clock
// waiting on a source (nothing when source is no setclock); drops a freed owner's clocks from
// every source.
void setclock_unset_clock(void *source, t_clock *c);
void setclock_purge_owner(void *owner);
// Stopping the scheduler: every clock waiting on any source is dropped (marked unset) and
// appended to `dropped`.
void setclock_stop_all(std::vector<t_clock *> &dropped);
// True when x is a live setclock object.
bool is_setclock(const void *x);
// The whole-message constructor as the registry calls it.
void *setclock_new(t_symbol *s, long argc, t_atom *argv);

} // namespace qib
