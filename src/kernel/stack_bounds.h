// The calling thread's stack: its lowest address and its size, as pthread_getattr_np gives them.
// For the process's first thread the bounds come from the stack limit and the top of the stack
// the kernel set up at exec, without reading /proc/self/maps; every other thread (and a main
// thread whose stack limit is unlimited or very large) asks the thread library. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qib {

struct StackBounds {
    std::uintptr_t low = 0; // 0 when unknown
    std::size_t size = 0;
};

StackBounds thread_stack_bounds();
// The two roads it takes: the initial thread's bounds computed (low 0 on any other thread, or
// when they cannot be trusted), and the thread library's answer.
StackBounds initial_thread_stack_bounds();
StackBounds thread_stack_bounds_from_library();

} // namespace qib
