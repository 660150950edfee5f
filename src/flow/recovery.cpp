#include "flow/recovery.h"

#include <pthread.h>

#include <atomic>

#include "flow/sched.h"
#include "kernel/method_table.h"

namespace qib {

constinit thread_local SendState tl_send __attribute__((tls_model("initial-exec"))) = {};

namespace {

// Room left for the frames between two checks (four levels of sends and the methods they
// call). Sanitizers make frames several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uintptr_t kStackMargin = 1024 * 1024;
#else
constexpr std::uintptr_t kStackMargin = 256 * 1024;
#endif
// The thread sanitizer tracks every frame on a shadow stack of its own, which a deep chain
// overflows long before the real stack: there, chains use at most this much of the stack.
#if defined(__SANITIZE_THREAD__)
constexpr std::uintptr_t kStackUsableMax = 1024 * 1024;
#else
constexpr std::uintptr_t kStackUsableMax = 0;
#endif

std::atomic<pthread_t> s_main_thread{};
std::atomic<bool> s_main_set{false};
std::atomic<pthread_t> s_timer_thread{};
std::atomic<bool> s_timer_set{false};

std::uintptr_t here() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

std::uintptr_t measure_limit()
{
    pthread_attr_t attr;
    void *addr = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
    }
    if (!addr || !size)
        return 1; // unknown bounds: never report low
    std::uintptr_t margin = kStackMargin;
    if (margin > size / 4)
        margin = size / 4;
    std::uintptr_t limit = reinterpret_cast<std::uintptr_t>(addr) + margin;
    if (kStackUsableMax && size > kStackUsableMax + margin) {
        std::uintptr_t top_limit = here() - kStackUsableMax;
        if (top_limit > limit)
            limit = top_limit;
    }
    return limit;
}

} // namespace

std::uintptr_t stack_limit()
{
    SendState &s = tl_send;
    if (!s.limit)
        s.limit = measure_limit();
    return s.limit;
}

void stack_limit_override(std::uintptr_t bytes_from_here)
{
    tl_send.limit = bytes_from_here ? here() - bytes_from_here : 0;
}

bool stack_low() { return here() < stack_limit(); }

void send_overflow()
{
    SendState &s = tl_send;
    if (s.registered && s.scopes > 0) {
        // The thread's recovery point runs the scheduler's abort routine when it closes.
        sysexception_restore(reinterpret_cast<method>(sched_abort));
    } else {
        // No recovery point: still abandon the chain so the stack unwinds.
        s.abort = true;
        s.handler = nullptr;
    }
}

void send_outermost_abort_cleared()
{
    tl_send.abort = false;
    tl_send.handler = nullptr;
    bug("stack overflow on a thread without a recovery point: messages dropped");
}

RecoveryScope::RecoveryScope() { ++tl_send.scopes; }

RecoveryScope::~RecoveryScope()
{
    SendState &s = tl_send;
    if (--s.scopes > 0 || !s.abort)
        return;
    method h = s.handler;
    s.abort = false;
    s.handler = nullptr;
    if (h)
        call_method<void(SendState *)>(h, &s);
}

void main_thread_set()
{
    if (!s_main_set.load(std::memory_order_acquire)) {
        s_main_thread.store(pthread_self(), std::memory_order_relaxed);
        s_main_set.store(true, std::memory_order_release);
    }
}

bool on_main_thread()
{
    return !s_main_set.load(std::memory_order_acquire) ||
           pthread_equal(s_main_thread.load(std::memory_order_relaxed), pthread_self());
}

void timer_thread_set()
{
    s_timer_thread.store(pthread_self(), std::memory_order_relaxed);
    s_timer_set.store(true, std::memory_order_release);
}

bool on_timer_thread()
{
    return s_timer_set.load(std::memory_order_acquire) &&
           pthread_equal(s_timer_thread.load(std::memory_order_relaxed), pthread_self());
}

} // namespace qib

using namespace qib;

extern "C" {

void sysexception_set(short type)
{
    SendState &s = tl_send;
    if (s.registered)
        return;
    s.registered = true;
    s.type = type;
    s.point = 0;
}

void *sysexception_save(short point, method fun)
{
    SendState &s = tl_send;
    if (!s.registered)
        return nullptr;
    // The main thread keeps the point the event timer saved.
    if (s.type == 1 && point == 1)
        return nullptr;
    s.point = point;
    return nullptr;
}

void sysexception_restore(method fun)
{
    SendState &s = tl_send;
    if (!s.registered) {
        bug("no matching exception");
        return;
    }
    s.abort = true;
    s.handler = fun;
}

long systhread_stackcheck(void) { return stack_low() ? 1 : 0; }

} // extern "C"
