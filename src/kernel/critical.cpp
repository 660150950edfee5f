/*
 * Implements the critical regions on recursive mutexes, where region 0 takes the timer mutex only
 * if overdrive is on at entry. Entering region 0 pushes onto a per-thread stack whether it locked,
 * and critical_exit pops that record instead of reading the flag again. Exits must therefore run
 * on the thread that entered, innermost first.
 */
#include "kernel/critical.h"

#include <vector>

std::atomic<char> qib_preempt{0};

namespace qib {
namespace {

// Per thread: for each open entry of region 0, whether it locked.
thread_local std::vector<bool> tl_region0;

} // namespace

_critical *timer_critical()
{
    // Created on first use and not deleted, so the mutex remains valid while static objects are
    // destroyed at exit.
    static _critical *c = new _critical;
    return c;
}

_critical *clock_critical()
{
    static _critical *c = new _critical;
    return c;
}

void preempt_set(bool on) { qib_preempt.store(on ? 1 : 0, std::memory_order_release); }

long LockoutGuard::lockout_set_internal(long v) { return lockout_set(v); }

} // namespace qib

using namespace qib;

namespace {
_critical *const kRegionAlways = reinterpret_cast<_critical *>(-1);
}

extern "C" {

void critical_new(t_critical *c)
{
    if (c)
        *c = new _critical;
}

void critical_enter(t_critical c)
{
    if (!c) {
        bool lock = preempt_on();
        if (lock)
            timer_critical()->m.lock();
        tl_region0.push_back(lock);
        return;
    }
    (c == kRegionAlways ? timer_critical() : c)->m.lock();
}

void critical_exit(t_critical c)
{
    if (!c) {
        // An exit with no recorded entry on this thread does nothing; unlocking a mutex the thread
        // does not hold would be undefined.
        if (tl_region0.empty())
            return;
        bool locked = tl_region0.back();
        tl_region0.pop_back();
        if (locked)
            timer_critical()->m.unlock();
        return;
    }
    (c == kRegionAlways ? timer_critical() : c)->m.unlock();
}

// Answers 0 when the region was entered and 1 when it is busy, the reverse of try_lock.
long critical_tryenter(t_critical c)
{
    if (!c) {
        if (!preempt_on()) {
            // Entry succeeds without a lock but is still recorded, since the matching
            // critical_exit will pop one record.
            tl_region0.push_back(false);
            return 0;
        }
        // A failed try records nothing, so the caller must not call critical_exit after an answer
        // of 1.
        if (!timer_critical()->m.try_lock())
            return 1;
        tl_region0.push_back(true);
        return 0;
    }
    return (c == kRegionAlways ? timer_critical() : c)->m.try_lock() ? 0 : 1;
}

// Entries and exits counted at interrupt level and at event level, for critical_print.
static std::atomic<long> s_ient{0}, s_iex{0}, s_eent{0}, s_eex{0};

void critical_debug_enter(void) { (isr() ? s_ient : s_eent).fetch_add(1, std::memory_order_relaxed); }
void critical_debug_exit(void) { (isr() ? s_iex : s_eex).fetch_add(1, std::memory_order_relaxed); }

void critical_print(void)
{
    post("i-ent %ld i-ex %ld", s_ient.load(), s_iex.load());
    post("e-ent %ld e-ex %ld", s_eent.load(), s_eex.load());
}

void critical_free(t_critical c)
{
    if (c && c != kRegionAlways)
        delete c;
}

} // extern "C"
