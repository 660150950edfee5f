/*
 * Runs work later from a queue of elements, each a function with one argument. Deferred calls,
 * scheduled calls and spawns are built on it as heap records: each holds a copy of its atoms and
 * owns the element, the clock or both that will run it. A call enters through the extern "C"
 * functions, which make a record and then queue its element or start its clock; sched_dequeue
 * later takes elements off one at a time and calls them with the queue unlocked. Records are
 * listed in a shared set, and taking one out of it is what gives the right to free it, so the run
 * of a record and a purge of its owner cannot both do so.
 */
#include "flow/qelem.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "flow/clock.h"
#include "kernel/critical.h"
#include "flow/upcalls.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "flow/recovery.h"
#include "flow/sched.h"
#include "flow/timer.h"

namespace qib {
namespace {

// The queue region is a plain mutex: it is never held while an element's function runs.
std::mutex s_queue_mutex;
t_qelem s_stub{};
// The last element, or the stub itself when the queue is empty, so that appending needs no special
// case.
t_qelem *s_last = &s_stub;
t_qelem s_idlestub{};
t_qelem *s_idlelast = &s_idlestub;
t_symbol *ps_idlepriority = nullptr;

// The lockout flag goes up before the mutex is taken and gets its earlier value back after the
// mutex is released. The mutex is not recursive, so nothing called under this lock may take it
// again.
struct QueueLock {
    QueueLock() : lockout(lockout_set(1)) { s_queue_mutex.lock(); }
    ~QueueLock()
    {
        s_queue_mutex.unlock();
        lockout_set(lockout);
    }
    long lockout;
};

// The list is singly linked, so the element before x is found by walking from the stub. If x was
// the tail, last moves back to that element; otherwise the next append would hang off an unlinked
// one.
void unlink_locked(t_qelem *x, t_qelem *stub, t_qelem *&last)
{
    x->q_set = 0;
    for (t_qelem *p = stub; p->q_next; p = p->q_next)
        if (p->q_next == x) {
            p->q_next = x->q_next;
            if (last == x)
                last = p;
            x->q_next = nullptr;
            return;
        }
}

// An element already queued keeps its place, so setting it several times before it runs gives one
// call.
void push_tail_locked(t_qelem *x)
{
    if (x->q_set)
        return;
    x->q_set = 1;
    x->q_next = nullptr;
    s_last->q_next = x;
    s_last = x;
}

// An element already queued moves: with A, B queued, putting B in front gives B, A, and unlinking
// B has already made A the last. Only an empty queue needs s_last set here.
void push_front_locked(t_qelem *x)
{
    if (x->q_set)
        unlink_locked(x, &s_stub, s_last);
    x->q_set = 1;
    x->q_next = s_stub.q_next;
    s_stub.q_next = x;
    if (s_last == &s_stub)
        s_last = x;
}

// ---- Records ----

using CallFn = void *(*)(void *, t_symbol *, std::intptr_t, t_atom *);

// The caller's atoms may be gone by the time the record runs, so each record has its own copy. It
// must be freed with the same argc, because free_atoms works out the size from it.
t_atom *copy_atoms(short argc, const t_atom *argv)
{
    if (argc <= 0 || !argv)
        return nullptr;
    auto *a = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom) * static_cast<std::size_t>(argc)));
    if (a)
        std::memcpy(a, argv, sizeof(t_atom) * static_cast<std::size_t>(argc));
    return a;
}

void free_atoms(t_atom *a, short argc)
{
    if (a)
        freebytes(a, sizeof(t_atom) * static_cast<std::size_t>(argc));
}

struct Defer {
    void *owner;
    t_symbol *sym;
    method fun;
    short argc;
    t_atom *argv;
    t_qelem *qelem;
    short flags;
};

struct Schedule {
    void *owner;
    t_symbol *sym;
    method fun;
    short argc;
    t_atom *argv;
    t_clock *clock;
    // When set, schedule_exec passes the call on to defer instead of making it from the clock's
    // callback.
    bool defer;
};

struct Spawn {
    void *owner;
    t_symbol *sym;
    method fun;
    method cleanup;
    short argc;
    t_atom *argv;
    t_qelem *qelem;
    // Nonzero puts each turn of the spawn at the front of the queue, zero at the tail.
    long priority;
    bool killed;
    long interval;
    t_clock *clock;
};

// Records alive, so that a purge can find them through their elements and clocks.
std::mutex s_records_mutex;
// Holds only addresses; a free function looks its record up here before reading any field of it.
std::unordered_set<void *> s_records;

void record_add(void *r)
{
    std::lock_guard lock(s_records_mutex);
    s_records.insert(r);
}

// True for just one caller per record, the one that must free it.
bool record_take(void *r)
{
    std::lock_guard lock(s_records_mutex);
    return s_records.erase(r) != 0;
}

// A null owner is never gone: such a call runs without a liveness check.
bool owner_gone(void *owner) { return owner && !live_contains(owner); }

void *defer_exec(Defer *d);
void *schedule_exec(Schedule *s);
void *spawn_exec(Spawn *s);
void *spawn_tick(Spawn *s);

void defer_free(Defer *d)
{
    if (!record_take(d))
        return;
    qelem_free(d->qelem);
    free_atoms(d->argv, d->argc);
    delete d;
}

void schedule_free(Schedule *s)
{
    if (!record_take(s))
        return;
    clock_free(s->clock);
    free_atoms(s->argv, s->argc);
    delete s;
}

void spawn_free(Spawn *s)
{
    if (!record_take(s))
        return;
    qelem_free(s->qelem);
    clock_free(s->clock);
    // The cleanup function runs before the atoms are freed, so it can still read them.
    if (s->cleanup)
        reinterpret_cast<CallFn>(s->cleanup)(s, s->sym, s->argc, s->argv);
    free_atoms(s->argv, s->argc);
    delete s;
}

void *defer_exec(Defer *d)
{
    if (d->fun && !owner_gone(d->owner))
        reinterpret_cast<CallFn>(d->fun)(d->owner, d->sym, d->argc, d->argv);
    defer_free(d);
    return nullptr;
}

void *schedule_exec(Schedule *s)
{
    if (!owner_gone(s->owner)) {
        // defer either calls the function at once or copies the atoms into a record of its own, so
        // freeing this record below is fine in both cases.
        if (s->defer)
            defer(s->owner, s->fun, s->sym, s->argc, s->argv);
        else if (s->fun)
            reinterpret_cast<CallFn>(s->fun)(s->owner, s->sym, s->argc, s->argv);
    }
    schedule_free(s);
    return nullptr;
}

void spawn_queue(Spawn *s)
{
    if (s->priority)
        qelem_front(s->qelem);
    else
        qelem_set(s->qelem);
}

// One turn of a spawn, steered by the function's return value: negative ends it, 0 queues it again
// at once, and a positive value is the clock delay before it is queued again, so 20 waits for a
// delay of 20. Kill marks and a vanished owner are noticed only here, at the start of a turn.
void *spawn_exec(Spawn *s)
{
    if (s->killed || owner_gone(s->owner) || !s->fun) {
        spawn_free(s);
        return nullptr;
    }
    auto r =
        reinterpret_cast<std::intptr_t>(reinterpret_cast<CallFn>(s->fun)(s->owner, s->sym, s->argc, s->argv));
    if (r < 0) {
        spawn_free(s);
        return nullptr;
    }
    s->interval = static_cast<long>(r);
    if (r == 0)
        spawn_queue(s);
    else
        clock_fdelay(s->clock, static_cast<double>(r));
    return nullptr;
}

// The clock only puts the element back on the queue, so the function itself runs from the queue on
// every turn.
void *spawn_tick(Spawn *s)
{
    spawn_queue(s);
    return nullptr;
}

bool at_interrupt_level()
{
    return (g_timer_in_isr.load(std::memory_order_acquire) && on_timer_thread()) || qib::inisr_get();
}

Defer *make_defer(void *ob, method fun, t_symbol *s, short argc, t_atom *argv)
{
    auto *d = new (std::nothrow) Defer{ob, s, fun, argc, nullptr, nullptr, 0};
    if (!d)
        return nullptr;
    d->argv = copy_atoms(argc, argv);
    d->qelem = qelem_new(d, reinterpret_cast<method>(defer_exec));
    if (!d->qelem) {
        free_atoms(d->argv, argc);
        delete d;
        return nullptr;
    }
    // Such a call keeps a null q_owner, so a purge by owner does not find it; defer_exec still
    // checks that the owner is alive before calling. ps_idlepriority is set by now, because
    // qelem_new calls qelem_init.
    if (s && s == ps_idlepriority)
        d->flags = 1;
    else
        qelem_setowner(d->qelem, ob);
    record_add(d);
    return d;
}

Schedule *make_schedule(void *ob, method fun, double delay, t_symbol *s, short argc, t_atom *argv, bool def)
{
    auto *r = new (std::nothrow) Schedule{ob, s, fun, argc, nullptr, nullptr, def};
    if (!r)
        return nullptr;
    r->argv = copy_atoms(argc, argv);
    r->clock = clock_new(r, reinterpret_cast<method>(schedule_exec));
    if (!r->clock) {
        free_atoms(r->argv, argc);
        delete r;
        return nullptr;
    }
    clock_setowner(r->clock, ob);
    // The record must be listed before the clock starts: if the clock fired first, schedule_free
    // would not find the record and would leave it allocated.
    record_add(r);
    // A time already past becomes a delay of 0.
    clock_fdelay(r->clock, delay < 0 ? 0 : delay);
    return r;
}

long dequeue(t_qelem *stub, t_qelem *&last)
{
    sched_set_inqueue(true);
    evnum_incr();
    long throttle = sched_qthrottle();
    long ran = 0;
    // Closes when the function returns, after the in-queue flag is cleared; if a chain was
    // abandoned, its handler runs then.
    RecoveryScope scope;
    while (ran < throttle && !send_aborted()) {
        t_qelem *x;
        {
            // The lock covers only the unlinking of one element, so the function called below may
            // queue, unset or free elements itself.
            QueueLock lock;
            x = stub->q_next;
            if (!x)
                break;
            // Cleared before the call, so an element that sets itself while running is queued for
            // another run.
            x->q_set = 0;
            stub->q_next = x->q_next;
            if (last == x)
                last = stub;
            x->q_next = nullptr;
        }
        ++ran;
        // x is not touched after this call, since defer_exec and spawn_exec may free the element
        // they were called from.
        if (x->q_fn)
            call_method<void *(void *)>(x->q_fn, x->q_arg);
    }
    sched_set_inqueue(false);
    // Returns 1 when the turn came within 9 of its limit: with a throttle of 40, that is 31 or
    // more calls. A 0 means the turn stopped early, on an empty queue or an abandoned chain.
    return throttle - ran <= 9 ? 1 : 0;
}

} // namespace

void qelem_init()
{
    if (!ps_idlepriority) {
        ps_idlepriority = gensym("idlepriority");
        symbol_setthing(gensym("qelem_setowner"), reinterpret_cast<t_object *>(qelem_setowner));
    }
}

long queue_length()
{
    QueueLock lock;
    long n = 0;
    for (t_qelem *p = s_stub.q_next; p; p = p->q_next)
        ++n;
    return n;
}

void queue_flush()
{
    for (int i = 0; i < 50 && sched_dequeue(); ++i)
        ;
}

// The clock's function tells which kind of record its argument is; other clocks are left alone.
// Freeing a record also frees its clock, so a clock must not appear twice in the list.
void queue_records_drop_clocks(const std::vector<t_clock *> &clocks)
{
    for (t_clock *c : clocks) {
        if (c->c_fn == reinterpret_cast<method>(schedule_exec))
            schedule_free(static_cast<Schedule *>(c->c_arg));
        else if (c->c_fn == reinterpret_cast<method>(spawn_tick))
            spawn_free(static_cast<Spawn *>(c->c_arg));
    }
}

} // namespace qib

using namespace qib;

extern "C" {

t_qelem *qelem_new(void *arg, method fn)
{
    qelem_init();
    auto *x = reinterpret_cast<t_qelem *>(getbytes(sizeof(t_qelem)));
    if (!x)
        return nullptr;
    *x = t_qelem{nullptr, arg, fn, 0, nullptr};
    return x;
}

void qelem_set(t_qelem *x)
{
    QueueLock lock;
    push_tail_locked(x);
}

void qelem_front(t_qelem *x)
{
    QueueLock lock;
    push_front_locked(x);
}

void qelem_unset(t_qelem *x)
{
    QueueLock lock;
    if (x->q_set)
        unlink_locked(x, &s_stub, s_last);
}

// For a caller already between qelem_critical_enter and qelem_critical_exit, where qelem_unset
// would lock the same mutex again.
void qelem_unset_nolock(t_qelem *x)
{
    if (x->q_set)
        unlink_locked(x, &s_stub, s_last);
}

// Unlinked before it is freed, or the queue would keep a pointer to freed memory.
void qelem_free(t_qelem *x)
{
    if (!x)
        return;
    qelem_unset(x);
    freebytes(x, sizeof(t_qelem));
}

void qelem_setowner(t_qelem *x, void *owner) { x->q_owner = static_cast<t_object *>(owner); }
void qelem_idleset(t_qelem *x) { qelem_set(x); }
void qelem_idlefront(t_qelem *x) { qelem_front(x); }
void qelem_idleunset(t_qelem *x) { qelem_unset(x); }
void qelem_idlefree(t_qelem *x) { qelem_free(x); }
void qelem_critical_enter(void) { s_queue_mutex.lock(); }
void qelem_critical_exit(void) { s_queue_mutex.unlock(); }

long sched_dequeue(void) { return dequeue(&s_stub, s_last); }
long sched_idledequeue(void) { return dequeue(&s_idlestub, s_idlelast); }

// Takes every queued element of the owner off the list under one lock and frees records only after
// releasing it, because qelem_free locks the queue again.
void sched_purgeqelems(void *owner)
{
    std::vector<t_qelem *> gone;
    {
        QueueLock lock;
        for (;;) {
            t_qelem *p = &s_stub;
            while (p->q_next && p->q_next->q_owner != owner)
                p = p->q_next;
            t_qelem *x = p->q_next;
            if (!x)
                break;
            unlink_locked(x, &s_stub, s_last);
            gone.push_back(x);
        }
    }
    // The queue's own records go with their owner; plain elements stay their creators' to free.
    for (t_qelem *x : gone) {
        if (x->q_fn == reinterpret_cast<method>(defer_exec))
            defer_free(static_cast<Defer *>(x->q_arg));
        else if (x->q_fn == reinterpret_cast<method>(spawn_exec))
            spawn_free(static_cast<Spawn *>(x->q_arg));
    }
}

// The addresses are collected under the lock and posted after it, so post never runs inside the
// queue region. Elements are not read by then, so one freed in between does no harm.
void sched_printqueue(void)
{
    std::vector<t_qelem *> v;
    {
        QueueLock lock;
        for (t_qelem *p = s_stub.q_next; p; p = p->q_next)
            v.push_back(p);
    }
    long i = 0;
    for (t_qelem *p : v)
        post("%ld: %lx", i++, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)));
}

// On the main thread outside interrupt level the function is called at once with the caller's own
// atoms, and the result is null. Otherwise the call goes to the front of the queue, so two calls
// deferred before the queue runs come out in reverse order; defer_low keeps their order.
void *defer(void *ob, method fun, t_symbol *s, short argc, t_atom *argv)
{
    if (fun && on_main_thread() && !at_interrupt_level()) {
        reinterpret_cast<CallFn>(fun)(ob, s, argc, argv);
        return nullptr;
    }
    Defer *d = make_defer(ob, fun, s, argc, argv);
    if (d)
        qelem_front(d->qelem);
    return d;
}

void *defer_low(void *ob, method fun, t_symbol *s, short argc, t_atom *argv)
{
    Defer *d = make_defer(ob, fun, s, argc, argv);
    if (d)
        qelem_set(d->qelem);
    return d;
}

void *defer_medium(void *ob, method fun, t_symbol *s, short argc, t_atom *argv)
{
    if (at_interrupt_level() || !on_main_thread())
        return defer_low(ob, fun, s, argc, argv);
    return defer(ob, fun, s, argc, argv);
}

void *defer_front(void *ob, method fun, t_symbol *s, short argc, t_atom *argv)
{
    Defer *d = make_defer(ob, fun, s, argc, argv);
    if (d)
        qelem_front(d->qelem);
    return d;
}

// Takes an absolute time and turns it into a delay: a when of 1500 at time 1200 gives 300.
void *schedulef(void *ob, method fun, double when, t_symbol *s, short argc, t_atom *argv)
{
    double now = 0;
    clock_getftime(&now);
    return make_schedule(ob, fun, when - now, s, argc, argv, false);
}

void *schedule(void *ob, method fun, long when, t_symbol *s, short argc, t_atom *argv)
{
    return schedulef(ob, fun, static_cast<double>(when), s, argc, argv);
}

void *schedule_fdelay(void *ob, method fun, double delay, t_symbol *s, short argc, t_atom *argv)
{
    return make_schedule(ob, fun, delay, s, argc, argv, false);
}

void *schedule_delay(void *ob, method fun, long delay, t_symbol *s, short argc, t_atom *argv)
{
    return make_schedule(ob, fun, static_cast<double>(delay), s, argc, argv, false);
}

void *schedule_fdefer(void *ob, method fun, double delay, t_symbol *s, short argc, t_atom *argv)
{
    return make_schedule(ob, fun, delay, s, argc, argv, true);
}

void *schedule_defer(void *ob, method fun, long delay, t_symbol *s, short argc, t_atom *argv)
{
    return make_schedule(ob, fun, static_cast<double>(delay), s, argc, argv, true);
}

void *spawn_new(void *ob, method fun, method cleanup, t_symbol *s, short argc, t_atom *argv, long priority)
{
    auto *x =
        new (std::nothrow) Spawn{ob, s, fun, cleanup, argc, nullptr, nullptr, priority, false, 0, nullptr};
    if (!x)
        return nullptr;
    x->argv = copy_atoms(argc, argv);
    x->qelem = qelem_new(x, reinterpret_cast<method>(spawn_exec));
    x->clock = clock_new(x, reinterpret_cast<method>(spawn_tick));
    // The spawn is not yet queued or listed here, so it is taken apart by hand and its cleanup
    // function is not called.
    if (!x->qelem || !x->clock) {
        qelem_free(x->qelem);
        clock_free(x->clock);
        free_atoms(x->argv, argc);
        delete x;
        return nullptr;
    }
    qelem_setowner(x->qelem, ob);
    clock_setowner(x->clock, ob);
    record_add(x);
    // The first turn also comes from the queue; the function is never called from inside
    // spawn_new.
    spawn_queue(x);
    return x;
}

// Only marks the spawn. It is freed, and its cleanup function called, when its next turn starts,
// which for a spawn waiting on its clock is after that delay.
void spawn_kill(void *x) { static_cast<Spawn *>(x)->killed = true; }

} // extern "C"
