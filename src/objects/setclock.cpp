// Named clock sources. A source keeps its own time and a list of clocks sorted by due time (equal
// times in order of setting), chained through the clocks' c_next field; a clock waiting on a
// source has the source's address in c_list, so clock_unset and clock_free reach it through the
// scheduler's seam. Sources sharing a name form a line: the first one made is active (bound to the
// name, ticking), the others wait behind it and take over, in order of making, when it is freed.
#include "objects/setclock.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "objects/timebase.h"
#include "kernel/classes.h"
#include "flow/clock.h"
#include "kernel/critical.h"
#include "kernel/registry.h"
#include "flow/sched.h"
#include "kernel/trunc_long.h"

enum : long {
    kModeNone = 0,
    kModePass = 1,
    kModeAdd = 2,
    kModeJump = 3, // external time, waiting clocks moved with the jumps
    kModeExt = 4,
    kModeInterp = 5,
    kModeMul = 6,
    kModeSmpte = 7
};

struct _setclock {
    t_object s_ob;
    t_clock *s_clock;
    t_clock *s_list;
    t_symbol *s_name;
    long s_mode;
    double s_time;
    double s_last;
    double s_multiplier;
    double s_interval;
    double s_incrPerTick;
    double s_remainder;
    double s_sum;
    double s_advance;
    double s_reception;
    t_setclock *s_master;
    t_setclock *s_next;
    t_setclock *s_shadow;
    t_symbol *s_modesym;
    t_outlet *s_out;
    double s_divisor; // "mul": the multiplier in thousandths; the carry happens when s_sum reaches it
    bool s_inert;     // made while the name was bound to something else
};

extern "C" {
double g_oms_externaltime = 0;
double g_oms_extsmptetime = 0;
}

namespace qib {
namespace {

t_messlist *s_class = nullptr;
t_setclock *s_sources = nullptr; // every source, in order of making
t_symbol *s_clox = nullptr;

constexpr double kMinInterval = 0.001;
constexpr double kMaxInterval = 50000.0;
constexpr long kDequeueLimit = 100000; // clocks run by one reception or tick at most

double sched_now()
{
    double t = 0;
    clock_getftime(&t);
    return t;
}

// The source that holds the name for x: x itself, or the end of its line.
t_setclock *active_of(t_setclock *x)
{
    for (int guard = 0; x && x->s_shadow && guard < 1 << 16; ++guard)
        x = x->s_shadow;
    return x;
}

bool ticks(const t_setclock *x) { return x->s_mode > kModeAdd; }

// Tick clocks re-arm at least 1 ms apart, so a tiny interval cannot take every poll pass.
double tick_period(const t_setclock *x) { return x->s_interval < 1.0 ? 1.0 : x->s_interval; }

void arm(t_setclock *x, double ms)
{
    if (!x->s_clock)
        return;
    if (x->s_master)
        setclock_fdelay(x->s_master, x->s_clock, ms);
    else
        clock_fdelay(x->s_clock, ms);
}

// "mul" increments: the tick period over the multiplier, as whole ms plus a remainder in
// microseconds that carries one more ms whenever it adds up to the divisor.
bool calculate(t_setclock *x, double multiplier)
{
    if (!(multiplier > 0))
        return false;
    double b = std::floor(1000.0 * multiplier);
    if (b < 1)
        return false;
    if (b > 1e15)
        b = 1e15;
    auto ia = static_cast<std::int64_t>(std::floor(tick_period(x) * 1000.0));
    auto ib = static_cast<std::int64_t>(b);
    x->s_incrPerTick = static_cast<double>(ia / ib);
    x->s_remainder = static_cast<double>(ia % ib);
    x->s_divisor = static_cast<double>(ib);
    x->s_sum = 0;
    x->s_multiplier = multiplier;
    return true;
}

void list_insert(t_setclock *x, t_clock *c)
{
    t_clock **p = &x->s_list;
    while (*p && (*p)->cf_when <= c->cf_when)
        p = &(*p)->c_next;
    c->c_next = *p;
    *p = c;
}

bool list_remove(t_setclock *x, t_clock *c)
{
    for (t_clock **p = &x->s_list; *p; p = &(*p)->c_next) {
        if (*p == c) {
            *p = c->c_next;
            c->c_next = nullptr;
            return true;
        }
    }
    return false;
}

// Runs the waiting clocks due by t. Answers false when a clock function freed the source.
bool dequeue(t_setclock *x, double t)
{
    double keep = x->s_time;
    for (long n = 0; n < kDequeueLimit; ++n) {
        t_clock *c;
        {
            LockoutGuard lockout;
            CriticalGuard region(clock_critical());
            c = x->s_list;
            if (!c || std::trunc(c->cf_when) > t)
                break;
            x->s_list = c->c_next;
            c->c_next = nullptr;
            c->c_list = -1;
            x->s_time = c->cf_when;
        }
        // The scheduler's purge of a freed owner does not reach a source's list: such a clock is
        // dropped here instead of run.
        if (c->c_owner && !is_live_object(c->c_owner))
            continue;
        clock_execute(c);
        if (!is_live_object(x))
            return false;
    }
    x->s_time = keep;
    return true;
}

void update(t_setclock *x, double t)
{
    switch (x->s_mode) {
    case kModePass:
        x->s_time = t;
        break;
    case kModeJump:
    case kModeExt:
    case kModeSmpte: {
        double d = t - x->s_time;
        if (d > 500.0 || d < -500.0) {
            CriticalGuard region(clock_critical());
            for (t_clock *c = x->s_list; c; c = c->c_next)
                // After a jump of the external time, a moving source carries its clocks along;
                // the others make them all due at the new time.
                c->cf_when = x->s_mode == kModeJump ? c->cf_when + d : t;
        }
        x->s_time = t;
        break;
    }
    case kModeInterp: {
        x->s_sum += x->s_incrPerTick;
        double cap = x->s_advance + x->s_reception - 1.0;
        double v = x->s_sum / 1024.0;
        x->s_time = v < cap ? v : cap;
        break;
    }
    case kModeMul: {
        double extra = 0;
        x->s_sum += x->s_remainder;
        if (x->s_sum >= x->s_divisor) {
            x->s_sum -= x->s_divisor;
            extra = 1.0;
        }
        x->s_time += x->s_incrPerTick + extra;
        x->s_last = t;
        break;
    }
    default:
        break;
    }
}

void setclock_tick(t_setclock *x)
{
    update(x, setclock_fgettime(x));
    if (!dequeue(x, x->s_time))
        return;
    if (ticks(x))
        arm(x, tick_period(x));
}

long decode_mode(t_symbol *m)
{
    if (m == ps_ || m == gensym("pass"))
        return kModePass;
    if (m == gensym("add"))
        return kModeAdd;
    if (m == gensym("ext"))
        return kModeExt;
    if (m == gensym("interp"))
        return kModeInterp;
    if (m == gensym("mul"))
        return kModeMul;
    if (m == gensym("smpte"))
        return kModeSmpte;
    qib_error("setclock: no mode %s", m->s_name);
    return kModeNone;
}

// A freed object's clocks leave every source's list, as they leave the scheduler's.
void purge_owner(void *owner)
{
    CriticalGuard region(clock_critical());
    for (t_setclock *x = s_sources; x; x = x->s_next)
        for (t_clock **p = &x->s_list; *p;) {
            t_clock *c = *p;
            if (c->c_owner == owner) {
                *p = c->c_next;
                c->c_next = nullptr;
                c->c_list = -1;
            } else {
                p = &c->c_next;
            }
        }
}

void publish_list() { symbol_setthing(s_clox, reinterpret_cast<t_object *>(s_sources)); }

void list_add(t_setclock *x)
{
    t_setclock **p = &s_sources;
    while (*p)
        p = &(*p)->s_next;
    *p = x;
    x->s_next = nullptr;
    publish_list();
}

void list_leave(t_setclock *x)
{
    for (t_setclock **p = &s_sources; *p; p = &(*p)->s_next) {
        if (*p == x) {
            *p = x->s_next;
            break;
        }
    }
    publish_list();
}

void setup(t_setclock *x)
{
    LockoutGuard lockout;
    x->s_shadow = nullptr;
    if (!x->s_clock)
        x->s_clock = clock_new(x, to_method(setclock_tick));
    symbol_setthing(x->s_name, &x->s_ob);
    switch (x->s_mode) {
    case kModeMul:
        x->s_time = x->s_last = sched_now();
        calculate(x, x->s_multiplier);
        break;
    case kModeJump:
    case kModeExt:
    case kModeSmpte:
        x->s_time = x->s_last = 0;
        break;
    default:
        break;
    }
    if (x->s_mode == kModeMul || x->s_mode == kModeJump || x->s_mode == kModeExt || x->s_mode == kModeSmpte)
        arm(x, 0);
}

// ---- messages ----

void setclock_float(t_setclock *x, double f);

void setclock_int(t_setclock *x, t_atom_long n) { setclock_float(x, static_cast<double>(n)); }

void setclock_ft1(t_setclock *x, double f)
{
    x = active_of(x);
    if (!(f >= kMinInterval))
        f = kMinInterval;
    if (f > kMaxInterval)
        f = kMaxInterval;
    x->s_interval = f;
    if (x->s_mode == kModeMul)
        calculate(x, x->s_multiplier);
}

void setclock_set(t_setclock *x, double f)
{
    x = active_of(x);
    if (x->s_inert)
        return;
    if (x->s_mode == kModePass || x->s_mode == kModeAdd)
        x->s_time = f;
    else
        x->s_time += f;
    setclock_tick(x);
}

void setclock_bang(t_setclock *x)
{
    if (x->s_mode == kModeNone)
        return;
    outlet_float(x->s_out, active_of(x)->s_time);
}

void interp_receive(t_setclock *x, double v)
{
    x->s_time = x->s_reception + x->s_advance - 1.0;
    if (!dequeue(x, x->s_time))
        return;
    x->s_time += 1.0;
    x->s_advance = v;
    double now = sched_now();
    double dt = now - x->s_last;
    x->s_incrPerTick = x->s_advance * x->s_interval * 1024.0 / (dt > 0 ? dt : 1.0);
    x->s_sum = 1024.0 * x->s_time;
    x->s_last = now;
    x->s_reception = x->s_time;
    arm(x, 0);
}

void setclock_float(t_setclock *x, double f)
{
    x = active_of(x);
    if (x->s_inert)
        return;
    switch (x->s_mode) {
    case kModePass:
        x->s_time = f;
        setclock_tick(x);
        break;
    case kModeAdd:
        x->s_time += f;
        setclock_tick(x);
        break;
    case kModeMul:
        if (f != 0) {
            if (!calculate(x, f)) {
                qib_error("setclock: bad multiplier %g", f);
                return;
            }
            arm(x, 0);
        }
        break;
    case kModeInterp:
        interp_receive(x, f);
        break;
    default:
        break;
    }
}

bool drives(t_setclock *from, t_setclock *x)
{
    for (int guard = 0; from && guard < 1 << 16; ++guard, from = from->s_master)
        if (from == x)
            return true;
    return false;
}

void setclock_clock(t_setclock *x, opt<t_symbol *> s_arg)
{
    t_symbol *s = s_arg;
    if (x->s_mode == kModeNone)
        return;
    t_setclock *master = nullptr;
    if (s && s != ps_) {
        t_object *o = symbol_thing(s);
        if (!is_setclock(o)) {
            qib_error("setclock: %s not a setclock", s->s_name);
            return;
        }
        master = reinterpret_cast<t_setclock *>(o);
        // A source that would tick on itself, directly or through others, never advances.
        if (drives(master, x)) {
            qib_error("setclock: %s is driven by %s", s->s_name, x->s_name->s_name);
            return;
        }
    }
    if (ticks(x) && x->s_clock) {
        clock_unset(x->s_clock);
        x->s_master = master;
        arm(x, 0);
    } else {
        x->s_master = master;
    }
}

void setclock_dblclick(t_setclock *x)
{
    post("setclock %s at %.4f:", x->s_name->s_name, x->s_time);
    long i = 0;
    for (t_clock *c = x->s_list; c; c = c->c_next, ++i) {
        const char *owner = "(none)";
        if (c->c_arg && is_live_object(c->c_arg))
            owner = class_of(c->c_arg)->c_sym->s_name;
        post(" %ld time %.4f fun %lx owner %s", i, c->cf_when,
             static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(c->c_fn)), owner);
    }
}

void setclock_reset(t_setclock *x, opt<double> f_arg)
{
    double f = f_arg;
    x = active_of(x);
    if (x->s_mode != kModeInterp)
        return;
    x->s_time = x->s_last = x->s_reception = f;
    x->s_sum = 1024.0 * f; // the accumulator counts 1/1024 ms
}

void setclock_go(t_setclock *, t_atom_long) {}

void setclock_assist(t_setclock *, void *, long m, long a, char *s)
{
    static const char *const texts[2][2] = {{"Time or Tempo Input", "Interval (ms)"}, {"Current Time", ""}};
    if (s && m >= 1 && m <= 2 && a >= 0 && a <= 1)
        std::snprintf(s, 256, "%s", texts[m - 1][a]);
}

void setclock_free(t_setclock *x)
{
    {
        LockoutGuard lockout;
        CriticalGuard region(clock_critical());
        for (t_clock *c = x->s_list; c;) {
            t_clock *next = c->c_next;
            c->c_next = nullptr;
            c->c_list = -1;
            c = next;
        }
        x->s_list = nullptr;
    }
    if (x->s_clock) {
        clock_free(x->s_clock);
        x->s_clock = nullptr;
    }
    // Sources that ticked on this one go back to the scheduler: their tick clocks were dropped.
    for (t_setclock *y = s_sources; y; y = y->s_next) {
        if (y != x && y->s_master == x) {
            y->s_master = nullptr;
            if (ticks(y) && !y->s_shadow && !y->s_inert)
                arm(y, 0);
        }
    }
    bool active = symbol_thing(x->s_name) == &x->s_ob;
    t_setclock *heir = nullptr;
    for (t_setclock *y = s_sources; y; y = y->s_next) {
        if (y == x || y->s_shadow != x)
            continue;
        if (!heir)
            heir = y;
        else
            y->s_shadow = heir;
    }
    list_leave(x);
    if (heir) {
        heir->s_shadow = nullptr;
        if (active)
            setup(heir);
        else
            heir->s_shadow = x->s_shadow;
    } else if (active) {
        symbol_setthing(x->s_name, nullptr);
    }
}

void c_setclock(long)
{
    c_new(gensym("setclock"), to_method(setclock_free), sizeof(t_setclock), 0, 0);
    add_method<&setclock_int>(ps_int);
    add_method<&setclock_ft1>(ps_ft1);
    add_method<&setclock_set>(ps_set);
    add_direct<&setclock_delay>(gensym("delay"));
    add_direct<&setclock_fdelay>(gensym("fdelay"));
    add_method<&setclock_bang>(ps_bang);
    add_method<&setclock_float>(ps_float);
    add_method<&setclock_clock>(gensym("clock"));
    add_direct<&setclock_unset>(gensym("unset"));
    add_direct<&setclock_dblclick>(ps_dblclick);
    add_method<&setclock_reset>(gensym("reset"));
    add_method<&setclock_go>(gensym("go"));
    add_direct<&setclock_assist>(ps_assist);
}

t_setclock *make(t_symbol *name, t_symbol *mode, double multiplier)
{
    auto *x = static_cast<t_setclock *>(obj_new(&s_class, to_method(c_setclock)));
    if (!x)
        return nullptr;
    x->s_clock = nullptr;
    x->s_list = nullptr;
    x->s_name = name;
    x->s_modesym = mode;
    x->s_mode = decode_mode(mode);
    x->s_time = x->s_last = 0;
    x->s_multiplier = multiplier;
    x->s_interval = 5.0;
    x->s_incrPerTick = x->s_remainder = x->s_sum = 0;
    x->s_advance = x->s_reception = 0;
    x->s_divisor = 1000.0;
    x->s_master = x->s_next = x->s_shadow = nullptr;
    x->s_inert = false;
    floatin(x, 1);
    x->s_out = floatout(x);
    t_object *bound = symbol_thing(name);
    if (bound && is_setclock(bound)) {
        x->s_shadow = reinterpret_cast<t_setclock *>(bound);
        list_add(x);
    } else if (bound) {
        qib_error("setclock: %s in use", name->s_name);
        x->s_inert = true;
    } else {
        list_add(x);
        setup(x);
    }
    return x;
}

void seam_unset(void *source, t_clock *c)
{
    if (is_setclock(source))
        list_remove(static_cast<t_setclock *>(source), c);
}

} // namespace

void setclock_unset_clock(void *source, t_clock *c) { seam_unset(source, c); }
void setclock_purge_owner(void *owner) { purge_owner(owner); }

void setclock_stop_all(std::vector<t_clock *> &dropped)
{
    CriticalGuard region(clock_critical());
    for (t_setclock *x = s_sources; x; x = x->s_next) {
        for (t_clock *c = x->s_list; c;) {
            t_clock *next = c->c_next;
            c->c_next = nullptr;
            c->c_list = -1;
            dropped.push_back(c);
            c = next;
        }
        x->s_list = nullptr;
    }
}

bool is_setclock(const void *x)
{
    return x && s_class && is_live_object(x) && static_cast<const t_object *>(x)->o_messlist == s_class + 1;
}

void *setclock_new(t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || argv[0].a_type != A_SYM) {
        qib_error("setclock: bad arguments");
        return nullptr;
    }
    t_symbol *mode = argc > 1 && argv[1].a_type == A_SYM ? argv[1].a_w.w_sym : ps_;
    double mult = 1.0;
    if (argc > 2 && argv[2].a_type == A_FLOAT)
        mult = argv[2].a_w.w_float;
    else if (argc > 2 && argv[2].a_type == A_LONG)
        mult = static_cast<double>(argv[2].a_w.w_long);
    if (mult == 0)
        mult = 1.0;
    if (!(mult * 1000.0 >= 1.0)) {
        qib_error("setclock: bad multiplier %g", mult);
        mult = 1.0;
    }
    return make(argv[0].a_w.w_sym, mode, mult);
}

void setclock_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        s_clox = gensym("_clox");
        registry_add<&setclock_new>("setclock");
    });
}

} // namespace qib

using namespace qib;

extern "C" {

t_setclock *setclock_ext(void) { return make(gensym("ext"), gensym("ext"), 1.0); }

void setclock_fdelay(t_setclock *x, t_clock *c, double ms)
{
    if (!c)
        return;
    if (!is_setclock(x)) {
        clock_fdelay(c, ms);
        return;
    }
    x = active_of(x);
    LockoutGuard lockout;
    CriticalGuard region(clock_critical());
    if (c->c_list != -1)
        clock_unset(c);
    c->cf_when = x->s_time + ms;
    c->cf_runtime = c->cf_when;
    list_insert(x, c);
    c->c_list = reinterpret_cast<t_ptr_int>(x);
}

void setclock_delay(t_setclock *x, t_clock *c, long ms) { setclock_fdelay(x, c, static_cast<double>(ms)); }

void setclock_unset(t_setclock *x, t_clock *c)
{
    if (!c)
        return;
    LockoutGuard lockout;
    CriticalGuard region(clock_critical());
    if (c->c_list == 0) {
        clock_unset(c);
        return;
    }
    if (!is_setclock(x))
        return;
    x = active_of(x);
    if (c->c_list == reinterpret_cast<t_ptr_int>(x) && list_remove(x, c))
        c->c_list = -1;
}

double setclock_fgettime(t_setclock *x)
{
    if (!is_setclock(x))
        return sched_now();
    x = active_of(x);
    switch (x->s_mode) {
    case kModePass:
    case kModeAdd:
    case kModeMul:
        return x->s_time;
    case kModeJump:
    case kModeExt:
        return g_oms_externaltime;
    case kModeSmpte:
        return g_oms_extsmptetime;
    default:
        return sched_now();
    }
}

void setclock_getftime(t_setclock *x, double *t)
{
    if (t)
        *t = setclock_fgettime(x);
}

long setclock_gettime(t_setclock *x) { return qib::trunc_long(setclock_fgettime(x)); }

long setclock_getmode(t_setclock *x)
{
    if (!is_setclock(x))
        return 0;
    long m = active_of(x)->s_mode;
    return m == kModePass || m == kModeExt || m == kModeSmpte;
}

void setclock_listclocks(long *argc, t_atom *argv)
{
    if (!argc)
        return;
    long room = *argc;
    long n = 0;
    for (t_setclock *x = s_sources; x && argv && n < room - 2; x = x->s_next) {
        atom_setsym(argv + n++, x->s_name);
        atom_setlong(argv + n++, static_cast<t_atom_long>(x->s_mode));
    }
    *argc = n;
}

} // extern "C"
