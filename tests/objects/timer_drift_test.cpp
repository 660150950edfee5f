// A 1 ms metro on the real clock, the timer thread polling the scheduler as in overdrive, for five
// seconds of real time: the scheduler's time follows the monotonic clock, so the metro's ticks
// keep to it. Each tick's lateness against the clock (its real time less its logical time) can
// only grow from load; the earliest ticks of the last second against those of the first give the
// drift, which load does not move.
#include "objects_test.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "flow/timer.h"
#include "kernel/critical.h"
#include "platform/timer/timesource.h"

namespace qib::test {
namespace {

struct Tick {
    double real, logical;
};

struct Watch {
    t_object ob;
};

std::vector<Tick> s_ticks;
std::atomic<bool> s_full{false};
constexpr std::size_t kTicks = 5000;

void *watch_bang(Watch *)
{
    if (s_ticks.size() < kTicks)
        s_ticks.push_back({time_now_ms(), qib_clock_gettime()});
    if (s_ticks.size() >= kTicks)
        s_full.store(true, std::memory_order_release);
    return nullptr;
}

t_messlist *watch_class()
{
    static t_messlist *cls = nullptr;
    if (!cls) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("driftwatch"), nullptr, sizeof(Watch), 0, 0);
        addbang(reinterpret_cast<method>(watch_bang));
        c_install(&cls);
    }
    return cls;
}

class timer_drift : public ObjectsTest {
protected:
    void TearDown() override
    {
        preempt_set(false);
        systimer_stop();
        manual_clock_enable(0);
        systimer_start();
        sched_setslop(old_slop_, nullptr);
        ObjectsTest::TearDown();
    }
    double old_slop_ = 25;
};

TEST_F(timer_drift, a_1ms_metro_keeps_to_the_monotonic_clock_for_5_seconds)
{
    sched_setslop(1000, &old_slop_); // a loaded machine's late ticks keep their logical times
    t_object *m = box("metro 1");
    ASSERT_NE(m, nullptr);
    auto *w = static_cast<Watch *>(c_newobject(watch_class()));
    made_.push_back(&w->ob);
    connect(m, 0, &w->ob, 0);
    s_ticks.clear();
    s_ticks.reserve(kTicks);
    s_full.store(false);

    systimer_stop();
    manual_clock_disable();
    {
        CriticalGuard region(nullptr);
        preempt_set(true);
        systimer_start();
        send(m, "bang");
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!s_full.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        CriticalGuard region(nullptr);
        send(m, "stop");
        preempt_set(false);
    }
    systimer_stop();
    ASSERT_EQ(s_ticks.size(), kTicks);

    // Logical time: exactly one millisecond a tick.
    for (std::size_t k = 1; k < kTicks; ++k)
        ASSERT_DOUBLE_EQ(s_ticks[k].logical - s_ticks[0].logical, static_cast<double>(k)) << "tick " << k;
    // Real time: the earliest tick of the first second and of the last against the clock.
    auto earliest = [](std::size_t from, std::size_t to) {
        double best = 1e300;
        for (std::size_t k = from; k < to; ++k)
            best = std::min(best, s_ticks[k].real - s_ticks[k].logical);
        return best;
    };
    const double first = earliest(0, 1000), last = earliest(kTicks - 1000, kTicks);
    EXPECT_NEAR(last - first, 0.0, 1.0) << "drift over 5 s, ms";
    // The last tick against the clock: never early, and on a loaded machine late by little.
    const double late = (s_ticks.back().real - s_ticks.back().logical) - first;
    EXPECT_GE(late, -1.0);
    EXPECT_LE(late, 250.0);
}

} // namespace
} // namespace qib::test
