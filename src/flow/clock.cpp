/*
 * Runs functions at set times. Clocks wait in heaps, one global and one for each private
 * scheduler, and the setting calls all go through clock_fset2. scheduler_run records a scheduler
 * and an end time, then scheduler_dorun takes that scheduler's due clocks off its heap and calls
 * them. c_list tells whether a clock is unset, in a heap or held by a clock source, and changes
 * with the heap inside the clock region.
 */
#include "flow/clock.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

#include "kernel/classes.h"
#include "kernel/critical.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "flow/sched.h"
#include "flow/upcalls.h"
#include "kernel/trunc_long.h"

namespace qib {

// Carries c towards the root by moving later parents down into the gap and writing c once at the
// end. From slot 5 it is compared with slot 2, then slot 0. place keeps c_heapidx equal to the
// slot, which remove relies on.
void ClockList::up(std::size_t i)
{
    t_clock *c = heap_[i];
    while (i > 0) {
        std::size_t p = (i - 1) / 2;
        if (!before(c, heap_[p]))
            break;
        place(i, heap_[p]);
        i = p;
    }
    place(i, c);
}

void ClockList::down(std::size_t i)
{
    t_clock *c = heap_[i];
    std::size_t n = heap_.size();
    for (;;) {
        std::size_t l = 2 * i + 1;
        if (l >= n)
            break;
        // Takes the earlier of the two children, or the left one when there is no right: at slot 1
        // in a heap of 4, only slot 3 exists.
        std::size_t m = (l + 1 < n && before(heap_[l + 1], heap_[l])) ? l + 1 : l;
        if (!before(heap_[m], c))
            break;
        place(i, heap_[m]);
        i = m;
    }
    place(i, c);
}

void ClockList::insert(t_clock *c)
{
    heap_.push_back(c);
    up(heap_.size() - 1);
}

void ClockList::remove(t_clock *c)
{
    auto i = static_cast<std::size_t>(c->c_heapidx);
    if (c->c_heapidx < 0 || i >= heap_.size() || heap_[i] != c)
        return;
    t_clock *last = heap_.back();
    heap_.pop_back();
    c->c_heapidx = -1;
    // The last clock may come from another branch and be earlier than the gap's parent or later
    // than its children, so both directions are tried, the second from wherever up left it. If c
    // was itself last, no gap remains.
    if (last != c) {
        place(i, last);
        up(i);
        down(static_cast<std::size_t>(last->c_heapidx));
    }
}

t_clock *ClockList::pop()
{
    t_clock *c = top();
    if (c)
        remove(c);
    return c;
}

std::vector<t_clock *> ClockList::sorted() const
{
    std::vector<t_clock *> v = heap_;
    std::sort(v.begin(), v.end(), before);
    return v;
}

std::vector<t_clock *> ClockList::clear()
{
    std::vector<t_clock *> v = sorted();
    for (t_clock *c : heap_)
        c->c_heapidx = -1;
    heap_.clear();
    return v;
}

namespace {

t_messlist *s_clock_class = nullptr;
t_messlist *s_scheduler_class = nullptr;
ClockList s_global;
std::atomic<std::uint64_t> s_seq{0};
std::atomic<t_scheduler *> s_current{nullptr};

// Private schedulers in use, so that freeing an owner reaches their clocks too.
std::mutex s_schedulers_mutex;
std::unordered_set<t_scheduler *> s_schedulers;

t_scheduler *s_run_sched = nullptr;
double s_run_until = 0;

// The heap is found through c_scheduler, so that field must not change while the clock is listed.
ClockList &list_of(t_clock *c) { return c->c_scheduler ? *c->c_scheduler->s_clkset : s_global; }

// Call inside the clock region. Only a c_list of 0 means there is a heap entry to remove.
void unset_locked(t_clock *c)
{
    if (c->c_list == 0)
        list_of(c).remove(c);
    c->c_list = -1;
}

// Unsets the clock before its memory goes, or a heap would keep a dangling pointer.
void clock_free_m(t_clock *x) { clock_unset(x); }

} // namespace

ClockList &global_clocks() { return s_global; }

double sched_time() { return std::atomic_ref<double>(g_sched_over.time).load(std::memory_order_relaxed); }
void sched_settime_value(double t)
{
    std::atomic_ref<double>(g_sched_over.time).store(t, std::memory_order_relaxed);
}

t_scheduler *current_scheduler() { return s_current.load(std::memory_order_relaxed); }

bool is_clock(const void *x)
{
    return x && s_clock_class && static_cast<const t_tinyobject *>(x)->t_messlist == s_clock_class + 1;
}

void clock_init()
{
    if (!s_clock_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("clock"), reinterpret_cast<method>(clock_free_m), sizeof(t_clock), 1, 1);
        c_install(&s_clock_class);
    }
    if (!s_scheduler_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("scheduler"), nullptr, sizeof(t_scheduler), 1, 1);
        c_install(&s_scheduler_class);
    }
}

void clocks_purge(void *owner)
{
    std::vector<t_clock *> gone;
    {
        LockoutGuard lockout;
        CriticalGuard region(clock_critical());
        auto owned = [owner](t_clock *c) { return c->c_owner == owner; };
        gone = s_global.remove_if(owned);
        std::lock_guard lock(s_schedulers_mutex);
        for (t_scheduler *s : s_schedulers) {
            auto more = s->s_clkset->remove_if(owned);
            gone.insert(gone.end(), more.begin(), more.end());
        }
        for (t_clock *c : gone)
            c->c_list = -1;
    }
    sched_purged_clocks(gone);
}

void scheduler_dorun_impl()
{
    t_scheduler *x = s_run_sched;
    if (!x)
        return;
    t_scheduler *prev = scheduler_set(x);
    // Read once, so that the enters and exits below stay paired even if the setting changes during
    // a clock's function.
    bool preempt = preempt_on();
    if (preempt)
        critical_enter(reinterpret_cast<t_critical>(-1));
    // At most 20 clocks run per call; others still due stay listed.
    for (int i = 0; i < 20; ++i) {
        t_clock *c;
        {
            CriticalGuard region(clock_critical());
            c = x->s_clkset->top();
            if (!c || c->cf_when > s_run_until)
                break;
            // The clock is unlisted and s_time stands at its set time before the call, so its
            // function may set it again without drift: a clock set for 90 that asks for 10 ms more
            // gets 100, even when s_run_until is 95.
            x->s_clkset->pop();
            c->c_list = -1;
            x->s_time = c->cf_when;
        }
        if (preempt)
            critical_exit(reinterpret_cast<t_critical>(-1));
        clock_execute(c);
        if (preempt)
            critical_enter(reinterpret_cast<t_critical>(-1));
    }
    if (preempt)
        critical_exit(reinterpret_cast<t_critical>(-1));
    x->s_time = s_run_until;
    scheduler_set(prev);
}

} // namespace qib

using namespace qib;

extern "C" {

t_clock *clock_new(void *arg, method fn)
{
    if (!s_clock_class)
        clock_init();
    auto *c = static_cast<t_clock *>(c_newobject(s_clock_class));
    if (!c)
        return nullptr;
    c->c_arg = arg;
    c->c_fn = fn;
    c->c_list = -1;
    c->c_heapidx = -1;
    c->c_scheduler = current_scheduler();
    return c;
}

void clock_free(t_clock *x)
{
    if (x)
        freeobject(x);
}

void clock_fset2(t_clock *x, double when, double offset)
{
    LockoutGuard lockout;
    CriticalGuard region(clock_critical());
    // Unsetting first keeps a clock in one place at a time. clock_unset enters the same region
    // again, so the guards must nest.
    if (x->c_list != -1)
        clock_unset(x);
    x->c_list = 0;
    x->cf_when = when;
    // The heap orders by this sum while cf_when stays the set time: when 100 with offset -2 sorts
    // at 98.
    x->cf_runtime = when + offset;
    // A fresh number on each setting puts a clock set again behind others due at the same time.
    x->c_seq = s_seq.fetch_add(1, std::memory_order_relaxed);
    list_of(x).insert(x);
}

void clock_set(t_clock *x, long when) { clock_fset2(x, static_cast<double>(when), 0.0); }
void clock_fset(t_clock *x, double when) { clock_fset2(x, when, 0.0); }
void clock_insert(t_clock *x, double when) { clock_fset2(x, when, 0.0); }

static double time_of(t_clock *x) { return x->c_scheduler ? x->c_scheduler->s_time : sched_time(); }

void clock_fdelay2(t_clock *x, double ms, double offset) { clock_fset2(x, time_of(x) + ms, offset); }
void clock_fdelay(t_clock *x, double ms) { clock_fdelay2(x, ms, 0.0); }
// A negative delay counts as 0 here; clock_fdelay passes it on, so -5 at time 500 gives 495.
void clock_delay(t_clock *x, long ms) { clock_fdelay2(x, static_cast<double>(ms < 0 ? 0 : ms), 0.0); }

void clock_unset(t_clock *x)
{
    LockoutGuard lockout;
    CriticalGuard region(clock_critical());
    // A positive c_list is the clock source's address, so the unsetting goes to that source and no
    // heap is touched.
    if (x->c_list > 0) {
        g_flow_up.setclock_unset(reinterpret_cast<void *>(x->c_list), x);
        x->c_list = -1;
        return;
    }
    unset_locked(x);
}

void clock_execute(t_clock *x)
{
    if (x->c_fn)
        call_method<void *(void *)>(x->c_fn, x->c_arg);
}

void clock_setowner(t_clock *x, void *owner) { x->c_owner = static_cast<t_object *>(owner); }

double qib_clock_gettime(void)
{
    t_scheduler *s = current_scheduler();
    return s ? s->s_time : sched_time();
}

void clock_getftime(double *t)
{
    if (t)
        *t = qib_clock_gettime();
}

long getschedtime(void) { return qib::trunc_long(sched_time()); }

long gettime(void) { return getschedtime(); }

void scheduler_dorun(void) { scheduler_dorun_impl(); }

t_scheduler *scheduler_new(void)
{
    if (!s_scheduler_class)
        clock_init();
    auto *x = static_cast<t_scheduler *>(c_newobject(s_scheduler_class));
    if (!x)
        return nullptr;
    x->s_clkset = new ClockList;
    std::lock_guard lock(s_schedulers_mutex);
    s_schedulers.insert(x);
    return x;
}

void scheduler_free(t_scheduler *x)
{
    if (!x)
        return;
    t_scheduler *expected = x;
    s_current.compare_exchange_strong(expected, nullptr);
    {
        LockoutGuard lockout;
        CriticalGuard region(clock_critical());
        // Pending clocks outlive the scheduler: they become unset, and a later setting puts them
        // in the global list.
        for (t_clock *c : x->s_clkset->clear()) {
            c->c_list = -1;
            c->c_scheduler = nullptr;
        }
    }
    {
        // Leaves the set before the list is deleted, since clocks_purge walks the list of every
        // scheduler in it.
        std::lock_guard lock(s_schedulers_mutex);
        s_schedulers.erase(x);
    }
    if (s_run_sched == x)
        s_run_sched = nullptr;
    delete x->s_clkset;
    freeobject(x);
}

t_scheduler *scheduler_set(t_scheduler *x) { return s_current.exchange(x, std::memory_order_relaxed); }

void scheduler_settime(t_scheduler *x, double t)
{
    if (x)
        x->s_time = t;
    else
        sched_settime_value(t);
}

void scheduler_gettime(t_scheduler *x, double *t)
{
    if (t)
        *t = x ? x->s_time : sched_time();
}

void scheduler_run(t_scheduler *x, double until)
{
    s_run_sched = x;
    s_run_until = until;
}

} // extern "C"
