// Critical regions. Region 0 is the timer region, taken only while overdrive is on; -1 is the
// timer region taken always; the clock and queue regions are taken one at a time. Regions are
// recursive. Every entry of region 0 remembers whether it locked, so switching overdrive while
// a thread is inside cannot unbalance the region.
//
// Order: the timer region before the clock region. Any thread.
#pragma once

#include <atomic>
#include <mutex>

#include <qib/qib_flow.h>

struct _critical {
    std::recursive_mutex m;
};

extern "C" {
// Overdrive: the scheduler runs on the timer thread. One byte, because the takeover record
// publishes its address as a char pointer.
extern QIB_API std::atomic<char> qib_preempt;
}
static_assert(sizeof(std::atomic<char>) == 1 && std::atomic<char>::is_always_lock_free);

extern "C" {
QIB_API void critical_debug_enter(void);
QIB_API void critical_debug_exit(void);
QIB_API void critical_print(void);
}

namespace qib {

_critical *timer_critical();
_critical *clock_critical();

inline bool preempt_on() { return qib_preempt.load(std::memory_order_acquire) != 0; }
void preempt_set(bool on);

// A guard that enters a region and leaves it exactly as it entered (region 0 only when it locked).
class CriticalGuard {
public:
    explicit CriticalGuard(t_critical c) : c_(c) { critical_enter(c_); }
    ~CriticalGuard() { critical_exit(c_); }
    CriticalGuard(const CriticalGuard &) = delete;
    CriticalGuard &operator=(const CriticalGuard &) = delete;

private:
    t_critical c_;
};

// Sets the lockout flag for its lifetime and restores the previous value.
class LockoutGuard {
public:
    LockoutGuard() : old_(lockout_set_internal(1)) {}
    ~LockoutGuard() { lockout_set_internal(old_); }
    static long lockout_set_internal(long v);

private:
    long old_;
};

} // namespace qib
