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
void timer_thread_set();
bool on_timer_thread();

// The stack limit of the calling thread (its lowest address plus a margin), measured once
// (pthread_getattr_np).
std::uintptr_t stack_limit();
// Tests: lower this thread's limit so that a shallow recursion overflows; 0 restores.
void stack_limit_override(std::uintptr_t bytes_from_here);

} // namespace qib
