// Which thread is running: the main thread (the one that started the kernel) and the timer
// thread, and the lowest stack address each thread may safely reach. Any thread; nothing here
// takes a lock.
#pragma once

#include <cstdint>

namespace qib {

// Main and timer thread identity. Until main_thread_set has run, every thread counts as the
// main thread; the first call wins.
void main_thread_set();
bool on_main_thread();
// Only the thread main_thread_set recorded (no thread before it has run). Each thread's answer
// is worked out once (the main thread is recorded once): 1 the main thread, -1 another, 0 not yet.
extern constinit thread_local signed char tl_main_known __attribute__((tls_model("initial-exec")));
bool is_main_thread_slow();
[[gnu::always_inline]] inline bool is_main_thread()
{
    if (const signed char k = tl_main_known) [[likely]]
        return k > 0;
    return is_main_thread_slow();
}
void timer_thread_set();
bool on_timer_thread();

// The stack limit of the calling thread (its lowest address plus a margin), measured once
// (kernel/stack_bounds.h).
std::uintptr_t stack_limit();
// Tests: lower this thread's limit so that a shallow recursion overflows; 0 restores.
void stack_limit_override(std::uintptr_t bytes_from_here);

// The stack guard: a send whose stack position lies below it takes the slow road. It is the
// thread's stack limit while the thread runs sends the quick way, and the highest address
// (every position lies below it) while the message layer holds the thread on the slow road.
extern constinit thread_local std::uintptr_t tl_stack_guard __attribute__((tls_model("local-exec")));
constexpr std::uintptr_t kStackGuardHold = ~std::uintptr_t{0};
// Holds this thread's sends on the slow road (true) or lets them run against the limit (false).
void stack_guard_hold(bool hold);

// The calling frame's stack position: one register read.
[[gnu::always_inline]] inline std::uintptr_t stack_position()
{
#if defined(__x86_64__)
    std::uintptr_t sp;
    asm("movq %%rsp, %0" : "=r"(sp));
    return sp;
#elif defined(__aarch64__)
    std::uintptr_t sp;
    asm("mov %0, sp" : "=r"(sp));
    return sp;
#else
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
}

} // namespace qib
