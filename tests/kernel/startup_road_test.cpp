// The main thread's stack bounds, computed at start without reading the process's mappings,
// are exactly the thread library's; another thread's come from the library.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <thread>

#include "kernel/stack_bounds.h"

using qib::StackBounds;

TEST(startup_road, TheMainThreadsStackBoundsAreTheThreadLibrarys)
{
    // gtest runs its tests on the process's first thread.
    StackBounds fast = qib::initial_thread_stack_bounds(), lib = qib::thread_stack_bounds_from_library();
    rlimit rl{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &rl), 0);
    if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > 64u * 1024 * 1024) {
        EXPECT_EQ(fast.low, 0u) << "a limit this large leaves the bounds to the library";
    } else {
        ASSERT_NE(fast.low, 0u) << "the main thread's bounds are computed";
        EXPECT_EQ(fast.low, lib.low);
        EXPECT_EQ(fast.size, lib.size);
    }
    StackBounds used = qib::thread_stack_bounds();
    EXPECT_EQ(used.low, lib.low);
    EXPECT_EQ(used.size, lib.size);

    StackBounds other_fast, other_used, other_lib;
    std::thread([&] {
        other_fast = qib::initial_thread_stack_bounds();
        other_used = qib::thread_stack_bounds();
        other_lib = qib::thread_stack_bounds_from_library();
    }).join();
    EXPECT_EQ(other_fast.low, 0u) << "not the initial thread";
    EXPECT_NE(other_lib.low, 0u);
    EXPECT_EQ(other_used.low, other_lib.low);
    EXPECT_EQ(other_used.size, other_lib.size);
}
