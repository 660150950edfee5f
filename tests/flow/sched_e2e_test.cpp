// End to end on the manual clock: clocks driving outlets, poll and queue throttles, deferred
// calls across threads, and freeing an object with pending work.
#include <thread>

#include "flow_test.h"

namespace qib::test {
namespace {

// An object that counts every 100 ms and sends the count out of an int outlet.
struct Counter {
    t_object ob;
    t_outlet *out;
    t_clock *clock;
    long count;
};

t_messlist *s_counter_class = nullptr;
std::vector<double> s_scheduled_runs;

// The clock is set again before the send, so the next tick is already pending when the receivers
// run. Started with a delay of 100, it sends 1 at 100, 2 at 200 and so on.
void *counter_tick(Counter *x)
{
    clock_delay(x->clock, 100);
    outlet_int(x->out, ++x->count);
    return nullptr;
}

void *counter_late(Counter *x, t_symbol *, long, t_atom *)
{
    s_scheduled_runs.push_back(qib_clock_gettime());
    return nullptr;
}

void counter_free(Counter *x) { clock_free(x->clock); }

Counter *counter_new()
{
    if (!s_counter_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("counter"), reinterpret_cast<method>(counter_free), sizeof(Counter), 0, 0);
        c_install(&s_counter_class);
    }
    auto *x = static_cast<Counter *>(c_newobject(s_counter_class));
    x->out = intout(x);
    x->clock = clock_new(x, reinterpret_cast<method>(counter_tick));
    clock_setowner(x->clock, x);
    return x;
}

class sched_e2e : public FlowTest {};

// Recorder b is connected after a and is served first, so each count is logged by b and then by a.
// The tick due at 1000 itself still runs, which makes ten counts.
TEST_F(sched_e2e, counter_through_two_recorders_newest_connection_first)
{
    Counter *c = counter_new();
    Recorder *a = recorder("a");
    Recorder *b = recorder("b");
    ASSERT_EQ(outlet_add(c->out, a), 0);
    ASSERT_EQ(outlet_add(c->out, b), 0);
    clock_delay(c->clock, 100);
    run_until(1000);
    std::vector<std::string> want;
    for (int i = 1; i <= 10; ++i) {
        want.push_back("b int " + std::to_string(i));
        want.push_back("a int " + std::to_string(i));
    }
    EXPECT_EQ(take_log(), want);
    freeobject(c);
    freeobject(a);
    freeobject(b);
}

TEST_F(sched_e2e, freeing_at_550_stops_counts_and_drops_scheduled_call)
{
    Counter *c = counter_new();
    Recorder *a = recorder("a");
    outlet_add(c->out, a);
    clock_delay(c->clock, 100);
    s_scheduled_runs.clear();
    // The 800 is an absolute time, later than the free at 550, so the call is still pending when
    // its object goes.
    schedule(c, reinterpret_cast<method>(counter_late), 800, nullptr, 0, nullptr);
    run_until(550);
    freeobject(c);
    run_until(1000);
    // The ticks at 100, 200, 300, 400 and 500 ran before the free; the one set for 600 did not.
    EXPECT_EQ(take_log(), (std::vector<std::string>{"a int 1", "a int 2", "a int 3", "a int 4", "a int 5"}));
    EXPECT_TRUE(s_scheduled_runs.empty());
    EXPECT_TRUE(global_clocks().empty());
    freeobject(a);
}

std::vector<std::string> s_order;
double s_seen_time = 0;

// The clock's argument is the tag itself, so the log shows which clock ran. The time has to be
// read inside the call, because the poll puts its own time back afterwards.
void *note_fired(void *tag)
{
    s_order.push_back(static_cast<const char *>(tag));
    s_seen_time = qib_clock_gettime();
    return nullptr;
}

TEST_F(sched_e2e, equal_times_run_in_order_of_setting)
{
    s_order.clear();
    const char *tags[] = {"first", "second", "third", "fourth"};
    std::vector<t_clock *> clocks;
    for (const char *t : tags)
        clocks.push_back(clock_new(const_cast<char *>(t), reinterpret_cast<method>(note_fired)));
    clock_fset(clocks[2], 50); // set, then moved behind the others by setting it again
    clock_fset(clocks[0], 50);
    clock_fset(clocks[1], 50);
    clock_fset(clocks[3], 50);
    clock_fset(clocks[2], 50);
    run_until(60);
    EXPECT_EQ(s_order, (std::vector<std::string>{"first", "second", "fourth", "third"}));
    for (t_clock *c : clocks)
        clock_free(c);
}

TEST_F(sched_e2e, slop_decides_the_time_a_late_clock_sees)
{
    struct Case {
        double late;
        double seen;
    };
    // With the slop at 25 ms, a clock due at 100 that runs less than 25 late still sees 100, and
    // from 25 on it sees the real time. So 24 late gives 100, but 25 late gives 125.
    for (Case k : {Case{10, 100}, Case{30, 130}, Case{24, 100}, Case{25, 125}}) {
        SCOPED_TRACE(k.late);
        manual_clock_set(0);
        systimer_reset();
        sched_settime_value(0);
        t_clock *c = clock_new(const_cast<char *>("x"), reinterpret_cast<method>(note_fired));
        clock_fset(c, 100);
        manual_clock_set(100 + k.late);
        // No run sets -1, so a clock that fails to fire cannot pass on the time left by the
        // previous case.
        s_seen_time = -1;
        sched_poll();
        EXPECT_EQ(s_seen_time, k.seen);
        EXPECT_EQ(qib_clock_gettime(), 100 + k.late); // the poll puts its own time back
        clock_free(c);
    }
}

// All 25 clocks are due at 10 and the first poll comes at 20, so only the throttle of 20 per poll
// holds the last five back. They stay set and run in the next poll.
TEST_F(sched_e2e, poll_throttle_runs_twenty_then_five)
{
    s_order.clear();
    std::vector<t_clock *> clocks;
    for (int i = 0; i < 25; ++i) {
        clocks.push_back(clock_new(const_cast<char *>("c"), reinterpret_cast<method>(note_fired)));
        clock_fset(clocks.back(), 10);
    }
    manual_clock_set(20);
    sched_poll();
    EXPECT_EQ(s_order.size(), 20u);
    sched_poll();
    EXPECT_EQ(s_order.size(), 25u);
    for (t_clock *c : clocks)
        clock_free(c);
}

// The delay of -5 replaces the pending 50 and counts as no delay, so the clock runs at time 0.
// Running on to 100 passes the old due time of 50, where a leftover setting would show.
TEST_F(sched_e2e, negative_delay_fires_now_and_reset_moves)
{
    s_order.clear();
    t_clock *c = clock_new(const_cast<char *>("c"), reinterpret_cast<method>(note_fired));
    clock_unset(c); // unsetting an unset clock does nothing
    clock_delay(c, 50);
    clock_delay(c, -5);
    sched_poll();
    EXPECT_EQ(s_order.size(), 1u);
    EXPECT_EQ(s_seen_time, 0);
    run_until(100);
    EXPECT_EQ(s_order.size(), 1u); // the first setting was moved, not duplicated
    clock_free(c);
}

int s_runs = 0;
void *count_run(void *) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(++s_runs)); }

TEST_F(sched_e2e, qelem_set_three_times_runs_once)
{
    s_runs = 0;
    t_qelem *q = qelem_new(nullptr, reinterpret_cast<method>(count_run));
    qelem_set(q);
    qelem_set(q);
    qelem_set(q);
    sched_dequeue();
    sched_dequeue();
    EXPECT_EQ(s_runs, 1);
    qelem_free(q);
}

// A dequeue runs at most ten elements. Its result tells whether this call ran something, not
// whether more remains: the second call empties the queue and still returns 1, and the third
// returns 0.
TEST_F(sched_e2e, queue_throttle_runs_ten_then_five)
{
    s_runs = 0;
    std::vector<t_qelem *> qs;
    for (int i = 0; i < 15; ++i) {
        qs.push_back(qelem_new(nullptr, reinterpret_cast<method>(count_run)));
        qelem_set(qs.back());
    }
    EXPECT_EQ(sched_dequeue(), 1);
    EXPECT_EQ(s_runs, 10);
    EXPECT_EQ(sched_dequeue(), 1);
    EXPECT_EQ(s_runs, 15);
    EXPECT_EQ(sched_dequeue(), 0);
    for (t_qelem *q : qs)
        qelem_free(q);
}

std::vector<std::string> s_qorder;
void *q_note(void *tag)
{
    s_qorder.push_back(static_cast<const char *>(tag));
    return nullptr;
}

// The queue grows to c a b, then becomes b c a when b moves to the front. Taking c out leaves b a,
// and setting it again appends it, giving b a c.
TEST_F(sched_e2e, qelem_front_moves_to_head)
{
    s_qorder.clear();
    t_qelem *a = qelem_new(const_cast<char *>("a"), reinterpret_cast<method>(q_note));
    t_qelem *b = qelem_new(const_cast<char *>("b"), reinterpret_cast<method>(q_note));
    t_qelem *c = qelem_new(const_cast<char *>("c"), reinterpret_cast<method>(q_note));
    qelem_front(c); // on an empty queue: first and last
    qelem_set(a);
    qelem_set(b);
    qelem_front(b);
    qelem_unset(c);
    qelem_set(c);
    sched_dequeue();
    EXPECT_EQ(s_qorder, (std::vector<std::string>{"b", "a", "c"}));
    qelem_free(a);
    qelem_free(b);
    qelem_free(c);
}

// Atomic, because a defer that ran its function on the calling thread would write this from the
// second thread.
std::atomic<bool> s_deferred_on_main{false};
std::atomic<int> s_deferred_calls{0};
std::vector<std::string> s_deferred_args;

void *deferred_fn(void *, t_symbol *s, long argc, t_atom *argv)
{
    s_deferred_on_main = on_main_thread();
    ++s_deferred_calls;
    // The symbol may be null, as when schedule is given none. The text from fmt_atoms starts with
    // a space, so "go" with 7 and seven becomes "go 7 seven".
    s_deferred_args.push_back(std::string(s ? s->s_name : "") + fmt_atoms(static_cast<short>(argc), argv));
    return nullptr;
}

TEST_F(sched_e2e, defer_from_second_thread_runs_on_main_at_next_dequeue)
{
    s_deferred_calls = 0;
    s_deferred_args.clear();
    std::thread t([] {
        t_atom a[2];
        a[0].a_type = A_LONG;
        a[0].a_w.w_long = 7;
        a[1].a_type = A_SYM;
        a[1].a_w.w_sym = gensym("seven");
        // From another thread the call is only queued and the result is non-null; on the main
        // thread it runs at once and the result is null.
        EXPECT_NE(defer(nullptr, reinterpret_cast<method>(deferred_fn), gensym("go"), 2, a), nullptr);
        a[0].a_w.w_long = 0; // the call owns a copy
    });
    t.join();
    EXPECT_EQ(s_deferred_calls, 0);
    sched_dequeue();
    EXPECT_EQ(s_deferred_calls, 1);
    EXPECT_TRUE(s_deferred_on_main);
    EXPECT_EQ(s_deferred_args, (std::vector<std::string>{"go 7 seven"}));

    // On the main thread it runs before defer returns.
    EXPECT_EQ(defer(nullptr, reinterpret_cast<method>(deferred_fn), gensym("now"), 0, nullptr), nullptr);
    EXPECT_EQ(s_deferred_calls, 2);
}

TEST_F(sched_e2e, deferred_call_for_freed_owner_never_runs)
{
    s_deferred_calls = 0;
    Recorder *owner = recorder("o");
    // Only this deferred call counts in queue_length. The delayed one below waits for its time
    // instead, so the length is 1, and freeing the owner has to drop both.
    defer_low(owner, reinterpret_cast<method>(deferred_fn), gensym("late"), 0, nullptr);
    schedule_delay(owner, reinterpret_cast<method>(deferred_fn), 5, gensym("later"), 0, nullptr);
    EXPECT_EQ(queue_length(), 1);
    freeobject(owner);
    EXPECT_EQ(queue_length(), 0);
    run_until(20);
    EXPECT_EQ(s_deferred_calls, 0);
}

TEST_F(sched_e2e, schedule_in_the_past_runs_at_next_poll)
{
    s_deferred_calls = 0;
    run_until(200);
    schedule(nullptr, reinterpret_cast<method>(deferred_fn), 100, nullptr, 0, nullptr);
    sched_poll();
    EXPECT_EQ(s_deferred_calls, 1);
}

std::vector<std::string> s_spawn_log;
int s_spawn_turn = 0;

// The answer steers the next turn: 0 asks for another at once, 20 for one in 20 ms, and -1 ends
// the run. The table holds four answers, so s_spawn_turn must start at 0 and the fourth has to be
// the last.
void *spawn_fn(void *, t_symbol *, long, t_atom *)
{
    static const long answers[] = {0, 0, 20, -1};
    s_spawn_log.push_back("run " + std::to_string(static_cast<long>(time_now_ms())));
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(answers[s_spawn_turn++]));
}

void *spawn_cleanup(void *, t_symbol *, long, t_atom *)
{
    s_spawn_log.push_back("cleanup");
    return nullptr;
}

TEST_F(sched_e2e, spawn_repeats_by_its_answers_then_cleans_up)
{
    s_spawn_log.clear();
    s_spawn_turn = 0;
    spawn_new(nullptr, reinterpret_cast<method>(spawn_fn), reinterpret_cast<method>(spawn_cleanup), nullptr,
              0, nullptr, 0);
    sched_dequeue(); // one queue call runs the first three turns: 0 requeues at the tail
    EXPECT_EQ(s_spawn_log, (std::vector<std::string>{"run 0", "run 0", "run 0"}));
    // The third turn answered 20 at time 0, so the fourth runs at 20, and its -1 leads to the
    // cleanup.
    run_until(30);
    EXPECT_EQ(s_spawn_log, (std::vector<std::string>{"run 0", "run 0", "run 0", "run 20", "cleanup"}));
}

TEST_F(sched_e2e, stop_drops_pending_clocks_and_marks_them_unset)
{
    s_order.clear();
    t_clock *c = clock_new(const_cast<char *>("c"), reinterpret_cast<method>(note_fired));
    clock_fset(c, 10);
    sched_stop();
    // A c_list of -1 marks a clock that is on no list. Stopping has to leave it so, because the
    // same clock is set again after the restart.
    EXPECT_EQ(c->c_list, -1);
    run_until(20);
    EXPECT_TRUE(s_order.empty());
    sched_restart();
    clock_delay(c, 5);
    run_until(30);
    EXPECT_EQ(s_order.size(), 1u);
    clock_free(c);
}

// Passing -1 only reads: the present value comes back through the pointer and stays in force. The
// second slop call would report -1 if the first had stored it.
TEST_F(sched_e2e, settings_keep_old_value_on_minus_one)
{
    double old = 0;
    sched_setslop(-1, &old);
    EXPECT_EQ(old, 25.0);
    sched_setslop(-1, &old);
    EXPECT_EQ(old, 25.0);
    long lold = 0;
    sched_setpollthrottle(5, &lold);
    EXPECT_EQ(lold, 20);
    sched_setpollthrottle(-1, &lold);
    EXPECT_EQ(lold, 5);
}

} // namespace
} // namespace qib::test
