// Critical regions, recovery points, the timer's tick, private schedulers, takeover polls and
// the scheduler's MIDI packet parser.
#include <algorithm>
#include <chrono>
#include <thread>

#include "flow_test.h"

namespace qib::test {
namespace {

// The attempt is made from another thread because the region is recursive: its holder would
// succeed even while it is locked.
bool timer_region_free()
{
    bool ok = false;
    std::thread t([&] {
        ok = timer_critical()->m.try_lock();
        if (ok)
            timer_critical()->m.unlock();
    });
    t.join();
    return ok;
}

class critical : public FlowTest {};

TEST_F(critical, region_zero_locks_only_with_overdrive_and_remembers)
{
    critical_enter(nullptr);
    EXPECT_TRUE(timer_region_free());
    critical_exit(nullptr);

    preempt_set(true);
    critical_enter(nullptr);
    EXPECT_FALSE(timer_region_free());
    critical_enter(nullptr); // recursive
    critical_exit(nullptr);
    EXPECT_FALSE(timer_region_free());
    critical_exit(nullptr);
    EXPECT_TRUE(timer_region_free());

    // Overdrive switched while inside: each exit undoes exactly its own entry.
    critical_enter(nullptr); // locks
    preempt_set(false);
    critical_enter(nullptr); // does not
    // This exit pairs with the entry that took no lock, so the first entry's lock remains. The
    // next exit releases that lock although overdrive is off by then, so an exit must go by what
    // its entry did, not by the present setting.
    critical_exit(nullptr);
    EXPECT_FALSE(timer_region_free());
    critical_exit(nullptr);
    EXPECT_TRUE(timer_region_free());
    preempt_set(true);
    critical_exit(nullptr); // unbalanced exit: ignored
    EXPECT_TRUE(timer_region_free());
    preempt_set(false);

    // The handle -1 locks the timer region even with overdrive off, where null would not.
    auto always = reinterpret_cast<t_critical>(-1);
    critical_enter(always);
    EXPECT_FALSE(timer_region_free());
    critical_exit(always);
    EXPECT_TRUE(timer_region_free());
}

TEST_F(critical, own_regions_and_tryenter)
{
    t_critical c = nullptr;
    critical_new(&c);
    ASSERT_NE(c, nullptr);
    critical_enter(c);
    // Zero means entered, so this success needs its own exit. The first enter still holds the
    // region after that, which is why the other thread gets 1.
    EXPECT_EQ(critical_tryenter(c), 0); // the holder may enter again
    critical_exit(c);
    long other = -1;
    std::thread t([&] { other = critical_tryenter(c); });
    t.join();
    EXPECT_EQ(other, 1);
    critical_exit(c);
    critical_free(c);
    EXPECT_EQ(critical_tryenter(nullptr), 0); // overdrive off: succeeds without locking
    critical_exit(nullptr);
}

TEST_F(critical, main_thread_keeps_its_recovery_point_and_sleep_units)
{
    EXPECT_EQ(sysexception_save(1, nullptr), nullptr);
    EXPECT_EQ(tl_send.point, 0);
    EXPECT_EQ(systhread_ismainthread(), 1);
    long other = -1;
    std::thread t([&] {
        other = systhread_ismainthread();
        sysexception_restore(nullptr); // unregistered thread: reported, nothing else
    });
    t.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(lines(), std::vector<std::string>{"• check failed: no matching exception"});

    using clk = std::chrono::steady_clock;
    // A busy machine may preempt any one call: the quickest of a few shows that 0 does not sleep.
    clk::duration quickest = clk::duration::max();
    for (int i = 0; i < 5; ++i) {
        auto before = clk::now();
        systhread_sleep(0);
        quickest = std::min(quickest, clk::now() - before);
    }
    auto t1 = clk::now();
    // Negative arguments are microseconds and positive ones milliseconds. Only lower bounds are
    // checked for these two sleeps, since a sleep may run long on a busy machine.
    systhread_sleep(-500);
    auto t2 = clk::now();
    systhread_sleep(2);
    auto t3 = clk::now();
    EXPECT_LT(quickest, std::chrono::milliseconds(1));
    EXPECT_GE(t2 - t1, std::chrono::microseconds(500));
    EXPECT_GE(t3 - t2, std::chrono::milliseconds(2));
}

class timer : public FlowTest {};

TEST_F(timer, interval_start_stop_and_resync_after_a_stall)
{
    systimer_setinterval(0.5);
    EXPECT_EQ(systimer_getinterval(), 1.0);
    systimer_setinterval(2);
    EXPECT_EQ(systimer_getinterval(), 2.0);
    systimer_setinterval(1);

    EXPECT_EQ(systimer_started(), 1);
    systimer_start(); // already running: nothing changes
    EXPECT_EQ(systimer_started(), 1);
    systimer_stop();
    systimer_stop();
    EXPECT_EQ(systimer_started(), 0);
    systimer_start();

    // Ticks advance by the interval while they keep within one interval of real time...
    systimer_tick();
    systimer_tick();
    EXPECT_EQ(systimer_tick_time(), 2.0);
    manual_clock_set(2);
    systimer_tick();
    EXPECT_EQ(systimer_tick_time(), 3.0);
    // ...and after a 50 ms stall the next tick starts again from real time.
    manual_clock_set(53);
    // The last tick time, 3, is 50 behind the real 53. Counting on would give 4; starting again
    // from real time gives 53 + 1 = 54.
    systimer_tick();
    EXPECT_EQ(systimer_tick_time(), 54.0);
}

int s_passes = 0;
t_clock *s_again = nullptr;

// The clock sets itself again with no delay, so the next poll finds it due, while the throttle of
// 1 keeps one poll from running it repeatedly. That makes s_passes a count of polls.
void *again(void *)
{
    // The clock is not set at this moment, so a poll nested here would find nothing to run. The
    // count reaches 2 only if the request is remembered and served after the present poll.
    if (++s_passes == 1)
        systimer_takeaction(); // a second request while this poll runs
    clock_fdelay(s_again, 0);
    return nullptr;
}

TEST_F(timer, takeover_request_during_a_poll_runs_it_once_more)
{
    long old;
    sched_setpollthrottle(1, &old);
    s_passes = 0;
    s_again = clock_new(nullptr, reinterpret_cast<method>(again));
    clock_fdelay(s_again, 0);
    preempt_set(true);
    systimer_takeaction();
    EXPECT_EQ(s_passes, 2);
    systimer_takeaction();
    EXPECT_EQ(s_passes, 3);
    preempt_set(false);
    systimer_takeaction(); // overdrive off: the driver's poll does nothing
    EXPECT_EQ(s_passes, 3);
    clock_free(s_again);
}

TEST_F(timer, ticks_of_the_time_source)
{
    manual_clock_set(1000);
    EXPECT_EQ(systime_ticks(), 60u);
    EXPECT_EQ(systime_ms(), 1000u);
    // There are 60 ticks to the second, so 1010 ms is 60.6 ticks, cut to 60, which reads back as
    // 1000 ms.
    manual_clock_set(1010);
    EXPECT_EQ(systime_ms(), 1000u); // one-tick resolution
    EXPECT_EQ(systime_datetoseconds(nullptr), 0u);
    t_datetime d{};
    // The conversion to a date must leave this field alone, and 77 would show a write to it.
    d.millisecond = 77;
    systime_secondstodate(systime_seconds(), &d);
    EXPECT_EQ(d.millisecond, 77u);
    EXPECT_EQ(systime_datetoseconds(&d), systime_datetoseconds(&d));
    t_datetime back{};
    systime_secondstodate(systime_datetoseconds(&d), &back);
    EXPECT_EQ(back.year, d.year);
    EXPECT_EQ(back.minute, d.minute);
}

// ---- Private schedulers and purges ----

std::vector<std::string> s_fired;
void *fired(void *tag)
{
    s_fired.push_back(std::string(static_cast<const char *>(tag)) + "@" +
                      std::to_string(static_cast<long>(qib_clock_gettime())));
    return nullptr;
}

class scheduler : public FlowTest {};

TEST_F(scheduler, private_scheduler_keeps_its_own_time_and_list)
{
    s_fired.clear();
    t_scheduler *s = scheduler_new();
    // Set before the clocks are, since their delays count from it: a is due at 1010 and b at 1030.
    scheduler_settime(s, 1000);
    // While s is current, clocks being set go on its list. The null returned stands for the global
    // scheduler, and passing null below goes back to it.
    t_scheduler *prev = scheduler_set(s);
    EXPECT_EQ(prev, nullptr);
    t_clock *a = clock_new(const_cast<char *>("a"), reinterpret_cast<method>(fired));
    t_clock *b = clock_new(const_cast<char *>("b"), reinterpret_cast<method>(fired));
    clock_fdelay(a, 10);
    clock_fdelay(b, 30);
    scheduler_set(nullptr);
    run_until(100); // the global poll never sees them
    EXPECT_TRUE(s_fired.empty());
    // Up to 1020 only a is due. Its call sees its own due time, 1010, while the scheduler's time
    // ends at 1020.
    scheduler_run(s, 1020);
    scheduler_dorun();
    EXPECT_EQ(s_fired, std::vector<std::string>{"a@1010"});
    double t = 0;
    scheduler_gettime(s, &t);
    EXPECT_EQ(t, 1020);
    scheduler_free(s); // unsets b
    EXPECT_EQ(b->c_list, -1);
    clock_free(a);
    clock_free(b);
}

TEST_F(scheduler, freeing_an_owner_purges_all_its_clocks)
{
    s_fired.clear();
    Recorder *owner = recorder("o");
    t_clock *mine[3], *other = clock_new(const_cast<char *>("keep"), reinterpret_cast<method>(fired));
    for (auto &c : mine) {
        c = clock_new(const_cast<char *>("mine"), reinterpret_cast<method>(fired));
        // The owner is separate from the clock's argument, which is only a tag here, so the purge
        // has to find these clocks by owner.
        clock_setowner(c, owner);
        clock_fset(c, 10);
    }
    clock_fset(other, 10);
    freeobject(owner);
    // The purge unsets the clocks without freeing them, so they can still be read here and need
    // clock_free below.
    for (t_clock *c : mine)
        EXPECT_EQ(c->c_list, -1);
    run_until(20);
    EXPECT_EQ(s_fired, std::vector<std::string>{"keep@10"});
    for (t_clock *c : mine)
        clock_free(c);
    clock_free(other);
}

} // namespace
} // namespace qib::test
