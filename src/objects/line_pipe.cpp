// line ramps from its current value to a target in steps of a grain; pipe delays numbers, each
// arrival on its own clock, so that many can be pending at once.
#include <algorithm>
#include <cmath>

#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "objects/timebase.h"

namespace qib::objects {
namespace {

// ---- line ----

struct t_line {
    t_object l_ob;
    t_outlet *l_outlet;
    t_clock *l_clock;
    t_outlet *l_endout;
    double l_target;
    double l_grain;
    double l_cur;
    // Steps still to come, counting the one that lands on the target; 0 means no ramp is running.
    t_atom_long l_steps;
    double l_inc;
    // Ramp time for the next number only; line_float sets it back to 0 once a ramp has used it.
    double l_inval;
    // Time at which the next tick is due; 0 means no tick of this ramp has been planned yet, so
    // there is no lateness to correct.
    double l_etta;
    // Set once a ramp has sent a value short of its target; without it the end outlet stays
    // silent.
    long l_hadsteps;
    t_symbol *l_setclock;
    short l_floatmode;
};
t_messlist *s_line_class;

void line_out(t_line *x, double v)
{
    if (x->l_floatmode)
        outlet_float(x->l_outlet, v);
    else
        outlet_int(x->l_outlet, trunc_long(v));
}

void line_tick(t_line *x)
{
    double now = timebase_gettime(x->l_setclock);
    // The last step sends the stored target and not the running sum, so rounding in the increments
    // never shows in the final value. The zero test keeps an idle tick from counting below 0.
    if (x->l_steps == 0 || --x->l_steps == 0) {
        x->l_cur = x->l_target;
        line_out(x, x->l_target);
        if (x->l_hadsteps)
            outlet_bang(x->l_endout);
        x->l_hadsteps = 0;
        return;
    }
    x->l_cur += x->l_inc;
    double delay = x->l_grain;
    // Lateness is taken off the next wait so that it doesn't add up. With a grain of 20, a tick
    // due at 100 that runs at 103 waits 17, and the next is due at 120 again.
    if (x->l_etta != 0)
        delay = x->l_grain - (now - x->l_etta);
    // A tick late by more than a grain runs the next one at once and counts from there: 25 late
    // with a grain of 20 gives -5, which becomes 0.
    if (delay < 0)
        delay = 0;
    x->l_etta = now + delay;
    // The clock is set before the value goes out, so a stop or a new number set off by that output
    // finds a pending tick it can cancel.
    timebase_fdelay(x->l_setclock, x->l_clock, delay);
    line_out(x, x->l_cur);
    x->l_hadsteps = 1;
}

// Withdraws the clock both from the chosen timebase and from the plain scheduler. Callers that
// change l_setclock must call this first, while the old name is still there.
void line_stop_clock(t_line *x)
{
    timebase_unset(x->l_setclock, x->l_clock);
    clock_unset(x->l_clock);
}

void line_float(t_line *x, double f)
{
    double d = x->l_inval;
    // Without a ramp time the value jumps: any running ramp is dropped and the number goes out at
    // once, with no end bang.
    if (d <= 0) {
        x->l_target = x->l_cur = f;
        x->l_steps = 0;
        x->l_hadsteps = 0;
        line_stop_clock(x);
        line_out(x, f);
        return;
    }
    // A ramp that is interrupted carries on from the value it had reached, not from the target it
    // was heading for.
    double start = x->l_steps ? x->l_cur : x->l_target;
    // Steps are counted in double and clamped, so no ramp time or grain can overflow them.
    double n = std::floor((std::max(d - 1.0, 0.0)) / x->l_grain + 1.0);
    n = std::clamp(n, 1.0, 2147483647.0);
    x->l_steps = static_cast<t_atom_long>(n);
    // From 0 to 10 in 100 with a grain of 20, n is floor(99 / 20 + 1) = 5 and the increment is 2.
    // The direct tick below sends 2 at once, the clock brings 4, 6 and 8, and the fifth step sends
    // 10.
    x->l_inc = (f - start) / n;
    x->l_cur = start;
    x->l_target = f;
    x->l_inval = 0;
    x->l_etta = 0;
    line_stop_clock(x);
    line_tick(x);
}
void line_int(t_line *x, t_atom_long n) { line_float(x, n); }
// Moves value and target together and sends nothing; the next ramp starts from here.
void line_set(t_line *x, double f)
{
    x->l_target = x->l_cur = f;
    x->l_steps = 0;
    x->l_hadsteps = 0;
    line_stop_clock(x);
}
void line_ft1(t_line *x, double f) { x->l_inval = f < 0 ? 0 : f; }
// A grain of 0 selects 20 and anything else is raised to at least 1, so -5 and 0.5 both become 1.
// line_float divides by the grain and depends on it not being 0.
void line_ft2(t_line *x, double f) { x->l_grain = f == 0 ? 20 : std::max(f, 1.0); }
void line_stop(t_line *x)
{
    // Making the reached value the target lets the next ramp start where this one stopped.
    x->l_target = x->l_cur;
    x->l_steps = 0;
    x->l_hadsteps = 0;
    line_stop_clock(x);
}
void line_clock(t_line *x, opt<t_symbol *> s_arg)
{
    t_symbol *s = s_arg;
    // A name that isn't accepted changes nothing, and a running ramp goes on as before.
    if (!timebase_acceptable(s))
        return;
    bool running = x->l_steps != 0;
    line_stop_clock(x);
    x->l_setclock = s;
    // The due time was read from the old timebase and can't be compared with times of the new one.
    // A running ramp then takes its next step without delay.
    x->l_etta = 0;
    if (running)
        timebase_fdelay(x->l_setclock, x->l_clock, 0);
}
void line_free(t_line *x)
{
    line_stop_clock(x);
    clock_free(x->l_clock);
}

void c_line(long)
{
    c_new(gensym("line"), to_method(line_free), sizeof(t_line), 0, 0);
    add_method<&line_int>(ps_int);
    add_method<&line_set>(ps_set);
    add_method<&line_ft1>(ps_ft1);
    add_method<&line_ft2>(ps_ft2);
    add_method<&line_stop>(gensym("stop"));
    add_method<&line_float>(ps_float);
    add_method<&line_clock>(gensym("clock"));
    add_direct<&noassist>(ps_assist);
}

void *line_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_line *>(obj_new(&s_line_class, to_method(c_line)));
    if (!x)
        return nullptr;
    double init = 0;
    if (argc > 0 && is_num(argv[0])) {
        // The type of the first argument decides for good whether values leave as floats or as
        // ints.
        init = atom_num(argv[0]);
        x->l_floatmode = argv[0].a_type == A_FLOAT ? 1 : 0;
    }
    double grain = (argc > 1 && is_num(argv[1])) ? atom_num(argv[1]) : 0;
    x->l_target = x->l_cur = init;
    line_ft2(x, grain);
    x->l_setclock = ps_;
    x->l_clock = clock_new(x, to_method(line_tick));
    // Inlets are made from right to left: the grain on the far right, the ramp time next to it.
    floatin(x, 2);
    floatin(x, 1);
    x->l_endout = outlet_new(x, "bang");
    x->l_outlet = outlet_new(x, x->l_floatmode ? "float" : "int");
    return x;
}

// ---- pipe ----

constexpr int kPipeMax = 10;

struct t_pipe;
// One pending set of values with its own clock. It belongs to the pipe's list from pipe_bang until
// pipelink_free.
struct t_pipelink {
    t_clock *l_clock;
    t_pipe *l_pipe;
    t_pipelink *l_next; // older entry
    t_pipelink *l_prev; // newer entry
    // One fewer than kPipeMax, because the last argument is the delay. The types aren't kept here
    // but read from the pipe's p_argv.
    union word l_values[kPipeMax - 1];
};

struct t_pipe {
    t_object p_ob;
    short p_argc; // values plus the delay
    // The type of each atom is fixed at creation and governs every later store and output. The
    // last used atom is the delay, always a float.
    t_atom p_argv[kPipeMax];
    t_outlet *p_out[kPipeMax];
    t_pipelink *p_link; // newest pending entry
    t_symbol *p_setclock;
};
t_messlist *s_pipe_class;

void pipelink_free(t_pipelink *l)
{
    t_pipe *x = l->l_pipe;
    // An entry without a newer neighbour is the head, so the pipe's own pointer has to move on to
    // the next older one.
    if (l->l_prev)
        l->l_prev->l_next = l->l_next;
    else
        x->p_link = l->l_next;
    if (l->l_next)
        l->l_next->l_prev = l->l_prev;
    clock_free(l->l_clock);
    freebytes(l, sizeof(t_pipelink));
}

void pipelink_doit(t_pipelink *l, bool send)
{
    t_pipe *x = l->l_pipe;
    // Unlink first: an output may send the pipe another message that walks the list.
    union word values[kPipeMax - 1];
    int n = x->p_argc - 1;
    // The values go to the stack because the entry is freed before anything is sent.
    std::copy(l->l_values, l->l_values + n, values);
    pipelink_free(l);
    if (!send)
        return;
    for (int i = n - 1; i >= 0; --i) {
        if (x->p_argv[i].a_type == A_FLOAT)
            outlet_float(x->p_out[i], values[i].w_float);
        else
            outlet_int(x->p_out[i], values[i].w_long);
    }
}

void pipelink_tick(t_pipelink *l) { pipelink_doit(l, true); }

void pipe_bang(t_pipe *x)
{
    auto *l = reinterpret_cast<t_pipelink *>(getbytes(sizeof(t_pipelink)));
    if (!l)
        return;
    l->l_pipe = x;
    l->l_prev = nullptr;
    l->l_next = x->p_link;
    if (x->p_link)
        x->p_link->l_prev = l;
    x->p_link = l;
    for (int i = 0; i < x->p_argc - 1; ++i)
        l->l_values[i] = x->p_argv[i].a_w;
    t_atom &del = x->p_argv[x->p_argc - 1];
    // A negative delay is set to 0 in the stored atom itself, so it stays 0 for later messages
    // too.
    if (del.a_w.w_float < 0)
        del.a_w.w_float = 0;
    l->l_clock = clock_new(l, to_method(pipelink_tick));
    // Each entry waits on its own: a number sent with a delay of 500 is overtaken by one sent
    // right after it with 100.
    timebase_fdelay(x->p_setclock, l->l_clock, del.a_w.w_float);
}

void pipe_store(t_pipe *x, int i, double v)
{
    t_atom &a = x->p_argv[i];
    if (a.a_type == A_FLOAT)
        a.a_w.w_float = static_cast<float>(v);
    else
        a.a_w.w_long = trunc_long(v);
}

void pipe_int(t_pipe *x, t_atom_long n)
{
    pipe_store(x, 0, n);
    pipe_bang(x);
}
void pipe_float(t_pipe *x, double f)
{
    pipe_store(x, 0, f);
    pipe_bang(x);
}
void pipe_clear(t_pipe *x)
{
    // The head is read afresh on each round, since pipelink_doit has just freed the entry it was
    // given.
    while (x->p_link) {
        t_pipelink *l = x->p_link;
        timebase_unset(x->p_setclock, l->l_clock);
        pipelink_doit(l, false);
    }
}
// Sends everything still waiting without delay, starting with the newest entry.
void pipe_flush(t_pipe *x)
{
    while (x->p_link) {
        t_pipelink *l = x->p_link;
        timebase_unset(x->p_setclock, l->l_clock);
        pipelink_doit(l, true);
    }
}
void pipe_clock(t_pipe *x, opt<t_symbol *> s_arg)
{
    t_symbol *s = s_arg;
    if (timebase_acceptable(s))
        x->p_setclock = s;
}
// Pending clocks hold entries that point back at this pipe, so they must be gone before its memory
// is.
void pipe_free(t_pipe *x) { pipe_clear(x); }

// The extra inlets store into their value converted to its type, so a float inlet never writes
// float bits into a long value or the other way round.
template <int I> void pipe_in(t_pipe *x, t_atom_long n)
{
    // The class answers in1 to in9 for every pipe, though a given pipe may have fewer values; an
    // index beyond them is ignored.
    if (I < x->p_argc)
        pipe_store(x, I, n);
}
template <int I> void pipe_ft(t_pipe *x, double f)
{
    if (I < x->p_argc)
        pipe_store(x, I, f);
}

// Index 0 pairs the name "in1" with pipe_in<1>, because inlet 0 is served by the plain int and
// float methods.
template <int... I> void add_pipe_inlets(std::integer_sequence<int, I...>)
{
    static const char *const in_names[] = {"in1", "in2", "in3", "in4", "in5", "in6", "in7", "in8", "in9"};
    static const char *const ft_names[] = {"ft1", "ft2", "ft3", "ft4", "ft5", "ft6", "ft7", "ft8", "ft9"};
    (add_method<&pipe_in<I + 1>>(gensym(in_names[I])), ...);
    (add_method<&pipe_ft<I + 1>>(gensym(ft_names[I])), ...);
}

void c_pipe(long)
{
    c_new(gensym("pipe"), to_method(pipe_free), sizeof(t_pipe), 0, 0);
    add_method<&pipe_bang>(ps_bang);
    add_method<&pipe_int>(ps_int);
    add_method<&pipe_float>(ps_float);
    add_method<&pipe_clear>(gensym("clear"));
    add_method<&pipe_clear>(gensym("stop"));
    add_method<&pipe_flush>(gensym("flush"));
    add_method<&pipe_clock>(gensym("clock"));
    add_pipe_inlets(std::make_integer_sequence<int, 9>{});
    add_direct<&noassist>(ps_assist);
}

void *pipe_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_pipe *>(obj_new(&s_pipe_class, to_method(c_pipe)));
    if (!x)
        return nullptr;
    if (argc > kPipeMax)
        argc = kPipeMax;
    if (argc == 0) {
        set_long(x->p_argv[0], 0);
        set_float(x->p_argv[1], 0);
        x->p_argc = 2;
    } else if (argc == 1) {
        // A single argument is the delay, not a value: the pipe then has one int value that starts
        // at 0.
        set_long(x->p_argv[0], 0);
        set_float(x->p_argv[1], atom_num(argv[0]));
        x->p_argc = 2;
    } else {
        for (int i = 0; i < argc - 1; ++i) {
            // Arguments 5, 2.5 and 1000 give an int 5, a float 2.5 and a delay of 1000, so p_argc
            // is 3 and there are two outlets. A symbol in a value's place becomes an int 0.
            if (argv[i].a_type == A_FLOAT)
                set_float(x->p_argv[i], argv[i].a_w.w_float);
            else
                set_long(x->p_argv[i], argv[i].a_type == A_LONG ? argv[i].a_w.w_long : 0);
        }
        set_float(x->p_argv[argc - 1], atom_num(argv[argc - 1]));
        x->p_argc = static_cast<short>(argc);
    }
    x->p_setclock = ps_;
    // Inlets right to left: the delay's inlet is always a float inlet.
    for (int i = x->p_argc - 1; i >= 1; --i) {
        // An inlet takes the type of its value, which pipe_in and pipe_ft then write to.
        if (i == x->p_argc - 1 || x->p_argv[i].a_type == A_FLOAT)
            floatin(x, static_cast<short>(i));
        else
            intin(x, static_cast<short>(i));
    }
    // Starts at p_argc - 2, since the delay has an inlet but no outlet.
    for (int i = x->p_argc - 2; i >= 0; --i)
        x->p_out[i] = outlet_new(x, x->p_argv[i].a_type == A_FLOAT ? "float" : "int");
    return x;
}

} // namespace

void register_line_pipe_objects()
{
    registry_add_box<&pipe_new>("pipe");
    registry_add_box<&line_new>("line");
}

} // namespace qib::objects
