// Objects that work in scheduler time: metro repeats a bang, delay sends one after a delay,
// timer measures the time between two events.
#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "objects/timebase.h"
#include "kernel/console.h"

namespace qib::objects {
namespace {

// ---- metro ----

struct t_metro {
    t_object m_ob;
    double m_n;
    // Nonzero while running; metro_tick reads it to decide whether to go on.
    long m_run;
    long m_extmode;
    t_clock *m_clock;
    t_symbol *m_setclock;
    // The negated lookahead, used only when the scheduler does the timing.
    double m_offset;
    t_outlet *m_out;
};
t_messlist *s_metro_class;

// Sets one tick. A named time base gets the plain delay, while the scheduler also gets m_offset.
void metro_schedule(t_metro *x, double delay)
{
    if (timebase_object(x->m_setclock))
        timebase_fdelay(x->m_setclock, x->m_clock, delay);
    else
        clock_fdelay2(x->m_clock, delay, x->m_offset);
}

// The bang goes out before the next tick is set, so a stop caused by it takes effect at once.
void metro_tick(t_metro *x)
{
    outlet_bang(x->m_out);
    // Each tick sets the next one, so a new m_n counts from the next scheduling and leaves a
    // pending tick where it is.
    if (x->m_run)
        metro_schedule(x, x->m_n);
}

// The first bang comes from metro_tick after a delay of 0, not from inside this call.
void metro_bang(t_metro *x)
{
    x->m_run = 1;
    metro_schedule(x, 0);
}
// Both removals are needed: timebase_unset only reaches a setclock's list, clock_unset the
// scheduler's.
void metro_stop(t_metro *x)
{
    x->m_run = 0;
    timebase_unset(x->m_setclock, x->m_clock);
    clock_unset(x->m_clock);
}
void metro_int(t_metro *x, t_atom_long n)
{
    if (n)
        metro_bang(x);
    else
        metro_stop(x);
}
void metro_float(t_metro *x, double f) { metro_int(x, trunc_long(f)); }
// The floor keeps the clock from rescheduling itself with no time in between. It is higher than
// the one in metro_new: 0.01 becomes 0.02 here but stays 0.01 as a typed argument.
void metro_ft1(t_metro *x, double f) { x->m_n = f <= 0.02 ? 0.02 : f; }
void metro_ext(t_metro *x, t_atom_long n) { x->m_extmode = n; }
// An unacceptable name is refused and the old time base stays in use.
void metro_clock(t_metro *x, opt<t_symbol *> s_arg)
{
    t_symbol *s = s_arg;
    if (!timebase_acceptable(s))
        return;
    // Must come before m_setclock is overwritten, because the old name is the only way to find the
    // list that holds the clock.
    timebase_unset(x->m_setclock, x->m_clock);
    x->m_setclock = s;
    // A running metro ticks at once on the new time base and counts on from there; a stopped one
    // just remembers the name.
    if (x->m_run) {
        clock_unset(x->m_clock);
        metro_schedule(x, 0);
    }
}
// Stored with the sign turned: a lookahead of 20 gives an offset of -20.
void metro_lookahead(t_metro *x, double f) { x->m_offset = -f; }
void metro_free(t_metro *x)
{
    // Takes the clock off every list before it is freed, so that no time base can fire it
    // afterwards.
    metro_stop(x);
    clock_free(x->m_clock);
}

void c_metro(long)
{
    c_new(gensym("metro"), to_method(metro_free), sizeof(t_metro), 0, 0);
    add_method<&metro_int>(ps_int);
    add_method<&metro_bang>(ps_bang);
    add_method<&metro_stop>(gensym("stop"));
    add_method<&metro_float>(ps_float);
    add_method<&metro_ft1>(ps_ft1);
    add_method<&metro_ext>(gensym("ext"));
    add_method<&metro_clock>(gensym("clock"));
    add_direct<&noassist>(ps_assist);
    add_method<&metro_lookahead>(gensym("lookahead"));
}

void *metro_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_metro *>(obj_new(&s_metro_class, to_method(c_metro)));
    if (!x)
        return nullptr;
    double n = (argc > 0 && is_num(argv[0])) ? atom_num(argv[0]) : 5.0;
    x->m_n = n < 0.001 ? 0.001 : n;
    t_symbol *clock = ps_;
    // The time base may be the second or third argument, and the third wins: "metro 500 a b" uses
    // b.
    if (argc > 1 && argv[1].a_type == A_SYM)
        clock = argv[1].a_w.w_sym;
    if (argc > 2 && argv[2].a_type == A_SYM)
        clock = argv[2].a_w.w_sym;
    // Set before metro_clock, which reads the old name first and leaves it in place if the new one
    // is refused.
    x->m_setclock = ps_;
    x->m_clock = clock_new(x, to_method(metro_tick));
    floatin(x, 1);
    x->m_out = outlet_new(x, "bang");
    metro_clock(x, {clock});
    return x;
}

// ---- delay ----

struct t_delay {
    t_object d_ob;
    t_outlet *d_outlet;
    t_clock *d_clock;
    double d_del;
    t_symbol *d_setclock;
};
t_messlist *s_delay_class;

void delay_tick(t_delay *x) { outlet_bang(x->d_outlet); }
// Restarts instead of adding: with a delay of 500, bangs at 0 and 300 give a single output at 800.
// The pending clock is therefore removed from both places before it is set again.
void delay_bang(t_delay *x)
{
    if (g_qib_debug)
        post("delay_bang %s %ld", x->d_setclock->s_name,
             static_cast<long>(reinterpret_cast<intptr_t>(symbol_thing(x->d_setclock))));
    timebase_unset(x->d_setclock, x->d_clock);
    clock_unset(x->d_clock);
    timebase_fdelay(x->d_setclock, x->d_clock, x->d_del);
}
// Negative times become 0. A delay already pending keeps its time, since d_del is read only in
// delay_bang.
void delay_ft1(t_delay *x, double f) { x->d_del = f < 0 ? 0 : f; }
void delay_int(t_delay *x, t_atom_long n)
{
    delay_ft1(x, n);
    delay_bang(x);
}
void delay_float(t_delay *x, double f)
{
    delay_ft1(x, f);
    delay_bang(x);
}
void delay_stop(t_delay *x)
{
    timebase_unset(x->d_setclock, x->d_clock);
    clock_unset(x->d_clock);
}
// Unlike metro_clock it schedules nothing, so the new time base applies from the next bang.
void delay_clock(t_delay *x, opt<t_symbol *> s_arg)
{
    t_symbol *s = s_arg;
    if (!timebase_acceptable(s))
        return;
    timebase_unset(x->d_setclock, x->d_clock);
    x->d_setclock = s;
}
void delay_free(t_delay *x)
{
    // Cancels a pending output first, so delay_tick cannot run on a freed object.
    delay_stop(x);
    clock_free(x->d_clock);
}

void c_delay(long)
{
    c_new(gensym("delay"), to_method(delay_free), sizeof(t_delay), 0, 0);
    add_method<&delay_bang>(ps_bang);
    add_method<&delay_int>(ps_int);
    add_method<&delay_ft1>(ps_ft1);
    add_method<&delay_float>(ps_float);
    add_method<&delay_stop>(gensym("stop"));
    add_method<&delay_clock>(gensym("clock"));
    add_direct<&noassist>(ps_assist);
}

void *delay_new(opt<double> del_arg)
{
    double del = del_arg;
    auto *x = static_cast<t_delay *>(obj_new(&s_delay_class, to_method(c_delay)));
    if (!x)
        return nullptr;
    x->d_del = del < 0 ? 0 : del;
    x->d_setclock = ps_;
    x->d_clock = clock_new(x, to_method(delay_tick));
    floatin(x, 1);
    x->d_outlet = outlet_new(x, "bang");
    return x;
}

// ---- timer ----

struct t_timer {
    t_object t_ob;
    double t_oldtime;
    t_symbol *t_setclock;
    t_outlet *t_out;
};
t_messlist *s_timer_class;

void timer_bang(t_timer *x) { x->t_oldtime = timebase_gettime(x->t_setclock); }
// Leaves t_oldtime alone, so repeated readings grow: started at 1000, it gives 250 at 1250 and 600
// at 1600.
void timer_in1(t_timer *x) { outlet_float(x->t_out, timebase_gettime(x->t_setclock) - x->t_oldtime); }
// The stored start time is still that of the former time base, so the timer needs a new bang
// before its next reading.
void timer_clock(t_timer *x, opt<t_symbol *> s_arg)
{
    t_symbol *s = s_arg;
    if (timebase_acceptable(s))
        x->t_setclock = s;
}

void c_timer(long)
{
    c_new(gensym("timer"), nullptr, sizeof(t_timer), 0, 0);
    add_method<&timer_bang>(ps_bang);
    add_method<&timer_in1>(ps_in1);
    add_method<&timer_clock>(gensym("clock"));
    add_direct<&noassist>(ps_assist);
}

void *timer_new()
{
    auto *x = static_cast<t_timer *>(obj_new(&s_timer_class, to_method(c_timer)));
    if (!x)
        return nullptr;
    x->t_setclock = ps_;
    // Until the first bang, readings count from the creation of the object.
    x->t_oldtime = timebase_gettime(ps_);
    // A bang at this extra inlet arrives as ps_in1 and so reaches timer_in1 instead of timer_bang.
    c_inlet_new(x, x, ps_bang, ps_in1);
    x->t_out = outlet_new(x, nullptr);
    return x;
}

} // namespace

void register_timing_objects()
{
    registry_add_box<&metro_new>("metro");
    // Both names share one constructor, and so one class.
    registry_add_box<&delay_new>("del");
    registry_add_box<&delay_new>("delay");
    registry_add_box<&timer_new>("timer");
}

} // namespace qib::objects
