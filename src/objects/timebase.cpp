/*
 * Sends delays, cancellations and time queries to a named setclock or to the scheduler. Each call
 * resolves the name again through timebase_object, which gives null for an empty name, a dead
 * object or one without "unset". Nothing is cached, so callers pass the name every time and a
 * rebound name counts from the next call.
 */
#include "objects/timebase.h"

#include <qib/qib_containers.h>

#include "objects/setclock.h"

namespace qib::objects {

namespace {

t_setclock *as_setclock(t_object *o) { return is_setclock(o) ? reinterpret_cast<t_setclock *>(o) : nullptr; }

} // namespace

bool timebase_acceptable(t_symbol *name)
{
    if (!name || name == ps_)
        return true;
    t_object *o = symbol_thing(name);
    return o && is_live_object(o) && zgetfn(o, gensym("unset")) != nullptr;
}

t_object *timebase_object(t_symbol *name)
{
    if (!name || name == ps_)
        return nullptr;
    t_object *o = symbol_thing(name);
    if (!o || !is_live_object(o) || !zgetfn(o, gensym("unset")))
        return nullptr;
    return o;
}

void timebase_fdelay(t_symbol *name, t_clock *clock, double ms)
{
    // An object with an "unset" method that is no setclock times like the scheduler.
    if (t_setclock *sc = as_setclock(timebase_object(name)))
        setclock_fdelay(sc, clock, ms);
    else
        clock_fdelay(clock, ms);
}

// Leaves the scheduler alone, so callers pair it with clock_unset.
void timebase_unset(t_symbol *name, t_clock *clock)
{
    if (t_setclock *sc = as_setclock(timebase_object(name)))
        setclock_unset(sc, clock);
}

double timebase_gettime(t_symbol *name)
{
    if (t_object *sc = timebase_object(name))
        return setclock_fgettime(as_setclock(sc));
    double t = 0;
    clock_getftime(&t);
    return t;
}

} // namespace qib::objects
