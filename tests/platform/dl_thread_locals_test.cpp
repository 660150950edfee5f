// Threads that use a loaded library's thread-locals and live to the end of the process, as the
// program's threads do with the GL libraries: the process ends cleanly under the leak checker, and
// what only a thread-local holds is not taken for a leak.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/dl/dl.h"

namespace qib::test {
namespace {

// Shared with threads that outlive the test, so it lives to the end of the process.
struct Gathered {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> numbers;
};

using Hold = void **(*)(void *);

// Out of line, so that once it returns the number is held by the thread-local alone; answers the
// number read back through it.
[[gnu::noinline]] int hold_a_number(Hold hold, int i)
{
    hold(nullptr); // the thread's block of the library's thread-locals, before anything else
    return *static_cast<int *>(*hold(new int(i)));
}

TEST(dl_thread_locals, threads_holding_a_loaded_library_s_thread_locals_live_to_exit)
{
    std::string why;
    dl::Library *lib = dl::open(QIB_THREAD_LOCALS_MODULE, &why);
    ASSERT_NE(lib, nullptr) << why;
    auto hold = reinterpret_cast<Hold>(dl::symbol(lib, "thread_locals_hold"));
    ASSERT_NE(hold, nullptr);

    // A fresh thread's first small block comes from a fresh cache of the allocator, so with a
    // few of them one block is sure to start 16 bytes into a page.
    constexpr int kThreads = 16;
    static Gathered g;
    for (int i = 0; i < kThreads; ++i) {
        std::thread([hold, i] {
            int n = hold_a_number(hold, i);
            {
                std::lock_guard lock(g.m);
                g.numbers.push_back(n);
                g.cv.notify_all();
            }
            for (;;)
                pause();
        }).detach();
    }
    std::unique_lock lock(g.m);
    ASSERT_TRUE(g.cv.wait_for(lock, std::chrono::seconds(30), [] { return g.numbers.size() == kThreads; }));
    // Each thread read back its own number.
    std::set<int> seen(g.numbers.begin(), g.numbers.end());
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), kThreads - 1);
    // The library stays loaded: its threads go on to the end.
}

} // namespace
} // namespace qib::test
