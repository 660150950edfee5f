// Message passing through outlets and the scheduler's clocks.
//
// outlet_chain_* send through a chain of objects, each of whose int (or bang) method sends out
// of a typed outlet into the next; plain_chain does the same work through function pointers
// stored the same way, and typed_vs_plain reports the ratio of the two measured in one run.
// clock_set_unset moves one clock among 10,000 pending ones. timer_lateness runs the real 1 ms
// timer thread for 10 s and reports how late its ticks were.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <qib/qib.h>

#include "flow/clock.h"
#include "flow/recovery.h"
#include "app/startup.h"
#include "flow/sched.h"
#include "flow/timer.h"
#include "platform/timer/timesource.h"

namespace {

constexpr int kStages = 16;

struct Stage {
    t_object ob;
    t_outlet *out;
};

volatile long g_sink = 0;

void *stage_int(Stage *x, long n) { return outlet_int(x->out, n + 1); }
void *stage_bang(Stage *x) { return outlet_bang(x->out); }
void *sink_int(Stage *, long n)
{
    g_sink = g_sink + n;
    return nullptr;
}
void *sink_bang(Stage *)
{
    g_sink = g_sink + 1;
    return nullptr;
}

t_messlist *make_class(const char *name, method intfn, method bangfn)
{
    t_messlist *table = nullptr;
    c_setup(nullptr, nullptr, 0, nullptr);
    c_new(gensym(name), nullptr, sizeof(Stage), 0, 0);
    addint(intfn);
    addbang(bangfn);
    c_install(&table);
    return table;
}

// The first stage of a chain of typed outlets (int or bang) ending in a sink.
struct Chain {
    std::vector<Stage *> stages;
    t_outlet *head = nullptr;
    explicit Chain(bool bang)
    {
        qib::kernel_init();
        static t_messlist *stage = make_class("bench.stage", reinterpret_cast<method>(stage_int),
                                              reinterpret_cast<method>(stage_bang));
        static t_messlist *sink =
            make_class("bench.sink", reinterpret_cast<method>(sink_int), reinterpret_cast<method>(sink_bang));
        auto *src = static_cast<Stage *>(c_newobject(stage));
        head = bang ? bangout(src) : intout(src);
        stages.push_back(src);
        t_outlet *prev = head;
        for (int i = 0; i < kStages; ++i) {
            auto *x = static_cast<Stage *>(c_newobject(i + 1 == kStages ? sink : stage));
            x->out = bang ? bangout(x) : intout(x);
            outlet_add(prev, x);
            prev = x->out;
            stages.push_back(x);
        }
    }
    ~Chain()
    {
        for (Stage *x : stages)
            freeobject(x);
    }
};

// The same chain as plain indirect calls: each node's method hands the value to a send function
// that calls the next node's method through a pointer stored in the node, as an outlet does.
struct Plain {
    void *(*fn)(Plain *, std::intptr_t);
    Plain *next;
};

__attribute__((noinline)) void *plain_send(Plain *x, std::intptr_t n)
{
    Plain *r = x->next;
    r->fn(r, n);
    return reinterpret_cast<void *>(1);
}

void *plain_stage(Plain *x, std::intptr_t n) { return plain_send(x, n + 1); }
void *plain_sink(Plain *, std::intptr_t n)
{
    g_sink = g_sink + n;
    return nullptr;
}

std::vector<Plain> make_plain()
{
    std::vector<Plain> v(kStages + 1);
    for (int i = 0; i <= kStages; ++i) {
        v[i].fn = i == kStages ? plain_sink : plain_stage;
        v[i].next = i == kStages ? nullptr : &v[i + 1];
    }
    return v;
}

// The sends run inside a recovery scope, as every pass of the event loop and the scheduler does.
void outlet_chain_int(benchmark::State &state)
{
    Chain c(false);
    qib::RecoveryScope scope;
    for (auto _ : state)
        benchmark::DoNotOptimize(outlet_int(c.head, 1));
    state.SetItemsProcessed(state.iterations() * kStages);
}
BENCHMARK(outlet_chain_int);

void outlet_chain_bang(benchmark::State &state)
{
    Chain c(true);
    qib::RecoveryScope scope;
    for (auto _ : state)
        benchmark::DoNotOptimize(outlet_bang(c.head));
    state.SetItemsProcessed(state.iterations() * kStages);
}
BENCHMARK(outlet_chain_bang);

void plain_chain(benchmark::State &state)
{
    auto v = make_plain();
    Plain *head = &v[0];
    for (auto _ : state)
        benchmark::DoNotOptimize(head->fn(head, 1));
    state.SetItemsProcessed(state.iterations() * kStages);
}
BENCHMARK(plain_chain);

// Both roads in one run, interleaved, so the ratio is not skewed by frequency changes.
void typed_vs_plain(benchmark::State &state)
{
    Chain c(false);
    qib::RecoveryScope scope;
    auto v = make_plain();
    Plain *head = &v[0];
    using clk = std::chrono::steady_clock;
    double typed_ns = 0, plain_ns = 0;
    constexpr int kBatch = 2000;
    for (auto _ : state) {
        auto t0 = clk::now();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(outlet_int(c.head, i));
        auto t1 = clk::now();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(head->fn(head, i));
        auto t2 = clk::now();
        typed_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plain_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    double per = static_cast<double>(state.iterations()) * kBatch * kStages;
    state.counters["typed_ns_per_hop"] = typed_ns / per;
    state.counters["plain_ns_per_hop"] = plain_ns / per;
    state.counters["ratio"] = plain_ns > 0 ? typed_ns / plain_ns : 0;
}
BENCHMARK(typed_vs_plain);

void *noop_clock(void *) { return nullptr; }

void clock_set_unset(benchmark::State &state)
{
    qib::kernel_init();
    const int pending = static_cast<int>(state.range(0));
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> when(0.0, 1e6);
    std::vector<t_clock *> clocks;
    for (int i = 0; i < pending; ++i) {
        clocks.push_back(clock_new(nullptr, reinterpret_cast<method>(noop_clock)));
        clock_fset(clocks.back(), 1e7 + when(rng));
    }
    t_clock *c = clock_new(nullptr, reinterpret_cast<method>(noop_clock));
    for (auto _ : state) {
        clock_fset(c, 1e7 + when(rng));
        clock_unset(c);
    }
    clock_free(c);
    for (t_clock *x : clocks)
        clock_free(x);
}
BENCHMARK(clock_set_unset)->Arg(10000)->Arg(100);

void timer_lateness(benchmark::State &state)
{
    qib::kernel_init();
    qib::manual_clock_disable();
    for (auto _ : state) {
        systimer_stop();
        systimer_start();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        systimer_stop();
    }
    auto l = qib::systimer_lateness();
    state.counters["median_ms"] = l.median;
    state.counters["p99_ms"] = l.p99;
    state.counters["ticks"] = static_cast<double>(l.samples);
}
BENCHMARK(timer_lateness)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
