// A runaway message chain: the stack check abandons it, the chain unwinds through ordinary
// frames, and the outermost recovery point stops the scheduler with an alert.
#include <atomic>
#include <thread>

#include "flow_test.h"

namespace qib::test {
namespace {

struct Loop {
    t_object ob;
    t_outlet *out;
    t_outlet *side; // to a recorder, for "the next send delivers"
    t_clock *clock;
    long deepest;
    long returned_zero;
};

t_messlist *s_loop_class = nullptr;

void *loop_int(Loop *x, long n)
{
    if (n > x->deepest)
        x->deepest = n;
    if (!outlet_int(x->out, n + 1))
        ++x->returned_zero;
    return nullptr;
}

void *loop_tick(Loop *x)
{
    outlet_int(x->out, 1);
    return nullptr;
}

void loop_free(Loop *x) { clock_free(x->clock); }

Loop *loop_new()
{
    if (!s_loop_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("loop"), reinterpret_cast<method>(loop_free), sizeof(Loop), 0, 0);
        addint(reinterpret_cast<method>(loop_int));
        c_install(&s_loop_class);
    }
    auto *x = static_cast<Loop *>(c_newobject(s_loop_class));
    x->side = intout(x);
    x->out = intout(x);
    x->clock = clock_new(x, reinterpret_cast<method>(loop_tick));
    outlet_add(x->out, x); // wired back into itself
    return x;
}

const char *kStackAlert = "Stack overflow. Choose Resume to restart the scheduler";

bool lockout_clear()
{
    long was = lockout_set(0);
    return was == 0;
}

// Whether another thread can take the region right now (nothing left held).
bool region_free(_critical *c)
{
    bool ok = false;
    std::thread t([&] {
        ok = c->m.try_lock();
        if (ok)
            c->m.unlock();
    });
    t.join();
    return ok;
}

int s_fired = 0;
void *fired(void *)
{
    ++s_fired;
    return nullptr;
}

void expect_recovered_and_restarted()
{
    EXPECT_EQ(KernelTest::alerts(), std::vector<std::string>{kStackAlert});
    EXPECT_FALSE(sched_stopped()); // answering the alert restarts the scheduler
    EXPECT_TRUE(lockout_clear());
    EXPECT_TRUE(region_free(clock_critical()));
    EXPECT_TRUE(region_free(timer_critical()));
    EXPECT_FALSE(send_aborted());
    EXPECT_EQ(send_depth(), 0);

    s_fired = 0;
    t_clock *c = clock_new(nullptr, reinterpret_cast<method>(fired));
    clock_delay(c, 1);
    manual_clock_advance(5);
    sched_poll();
    EXPECT_EQ(s_fired, 1);
    clock_free(c);
}

class stack_recovery : public FlowTest {};

TEST_F(stack_recovery, clock_on_main_thread)
{
    Loop *x = loop_new();
    clock_delay(x->clock, 10);
    run_until(11);
    sched_dequeue();
    EXPECT_GT(x->deepest, 100);
    EXPECT_GT(x->returned_zero, 0);
    expect_recovered_and_restarted();
    freeobject(x);
}

TEST_F(stack_recovery, timer_thread_with_overdrive)
{
    Loop *x = loop_new();
    clock_delay(x->clock, 10);
    manual_clock_advance(11);
    preempt_set(true);
    std::thread timer([] { systimer_tick(); });
    timer.join();
    preempt_set(false);
    // The alert is handed to the main thread: nothing is shown until its queue runs.
    EXPECT_TRUE(alerts().empty());
    EXPECT_GT(x->deepest, 100);
    sched_dequeue();
    expect_recovered_and_restarted();
    freeobject(x);
}

TEST_F(stack_recovery, thread_without_recovery_point_recovers_on_next_send)
{
    Loop *x = loop_new();
    Recorder *r = recorder("r");
    outlet_add(x->side, r);
    std::atomic<bool> first_failed{false}, second_delivered{false};
    std::thread t([&] {
        first_failed = outlet_int(x->out, 1) == nullptr;
        second_delivered = outlet_int(x->side, 42) != nullptr;
    });
    t.join();
    EXPECT_TRUE(first_failed);
    EXPECT_TRUE(second_delivered);
    EXPECT_EQ(take_log(), std::vector<std::string>{"r int 42"});
    EXPECT_NE(text().find("check failed: stack overflow"), std::string::npos) << text();
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(sched_stopped());
    freeobject(x);
    freeobject(r);
}

TEST_F(stack_recovery, check_runs_on_every_send)
{
    // With the limit above the current frame, the first send is the one that fails.
    struct Depth {
        t_object ob;
        t_outlet *out;
        long deepest;
    };
    static t_messlist *cls = nullptr;
    static auto deeper = [](Depth *x, long n) -> void * {
        x->deepest = n;
        outlet_int(x->out, n + 1);
        return nullptr;
    };
    if (!cls) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("depth"), nullptr, sizeof(Depth), 0, 0);
        addint(reinterpret_cast<method>(+deeper));
        c_install(&cls);
    }
    auto *x = static_cast<Depth *>(c_newobject(cls));
    x->out = intout(x);
    outlet_add(x->out, x);
    stack_limit_override(static_cast<std::uintptr_t>(-1) / 2); // every check reports low
    outlet_int(x->out, 1);
    stack_limit_override(0);
    // The outermost send checks and refuses; refused as the outermost, it leaves nothing abandoned.
    EXPECT_EQ(x->deepest, 0);
    EXPECT_FALSE(send_aborted());
    EXPECT_EQ(send_depth(), 0);
    console_clear();
    freeobject(x);
}

} // namespace
} // namespace qib::test
