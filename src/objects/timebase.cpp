#include "objects/timebase.h"

namespace qib::objects {

SetclockHooks g_setclock_hooks{};

bool timebase_acceptable(t_symbol *name)
{
    if (!name || name == ps_)
        return true;
    t_object *o = symbol_thing(name);
    return o && is_live_object(o) && zgetfn(o, gensym("unset")) != nullptr;
}

t_object *timebase_object(t_symbol *name)
{
    if (!name || name == ps_ || !g_setclock_hooks.fdelay)
        return nullptr;
    t_object *o = symbol_thing(name);
    if (!o || !is_live_object(o) || !zgetfn(o, gensym("unset")))
        return nullptr;
    return o;
}

void timebase_fdelay(t_symbol *name, t_clock *clock, double ms)
{
    if (t_object *sc = timebase_object(name))
        g_setclock_hooks.fdelay(sc, clock, ms);
    else
        clock_fdelay(clock, ms);
}

void timebase_unset(t_symbol *name, t_clock *clock)
{
    if (t_object *sc = timebase_object(name))
        g_setclock_hooks.unset(sc, clock);
}

double timebase_gettime(t_symbol *name)
{
    if (t_object *sc = timebase_object(name))
        return g_setclock_hooks.gettime(sc);
    double t = 0;
    clock_getftime(&t);
    return t;
}

} // namespace qib::objects
