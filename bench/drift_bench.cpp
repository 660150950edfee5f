// A 1 ms metro on the real clock for 60 s, the timer thread polling the scheduler as in overdrive:
// where its 60,000th tick falls against 60 s after its first, on the monotonic clock. The
// `timer_drift` test runs the same for 5 s; this is the long run.
//   drift_ms       the earliest lateness of the last second less that of the first (load only
//                  makes a tick late, so the earliest ticks give the clock's own drift)
//   last_tick_ms   the 60,000th tick's real time less 60 s after the first's
//   late_max_ms    the latest tick against the first
// Run: build/release/bench/qib_bench --benchmark_filter=metro_drift
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <qib/qib.h>

#include "app/startup.h"
#include "files/load_context.h"
#include "flow/sched.h"
#include "flow/timer.h"
#include "kernel/critical.h"
#include "objects/objects.h"
#include "platform/timer/timesource.h"

namespace {

struct Tick {
    double real, logical;
};

struct Watch {
    t_object ob;
};

constexpr std::size_t kTicks = 60000;
std::vector<Tick> s_ticks;
std::atomic<bool> s_full{false};

void *watch_bang(Watch *)
{
    if (s_ticks.size() < kTicks)
        s_ticks.push_back({qib::time_now_ms(), qib_clock_gettime()});
    if (s_ticks.size() >= kTicks)
        s_full.store(true, std::memory_order_release);
    return nullptr;
}

t_messlist *watch_class()
{
    static t_messlist *cls = nullptr;
    if (!cls) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("driftwatch60"), nullptr, sizeof(Watch), 0, 0);
        addbang(reinterpret_cast<method>(watch_bang));
        c_install(&cls);
    }
    return cls;
}

t_object *make_metro()
{
    t_atom one;
    atom_setlong(&one, 1);
    qib::LoadContext::current().set_newest(nullptr);
    typedmess(g_qib_qnewobj, gensym("metro"), 1, &one);
    return qib::LoadContext::current().newest();
}

void metro_drift_60s(benchmark::State &state)
{
    qib::kernel_init();
    qib::wire_upcalls();
    qib::objects_init();
    double old_slop = 25;
    for (auto _ : state) {
        sched_setslop(1000, &old_slop); // late ticks under load keep their logical times
        t_object *m = make_metro();
        if (!m) {
            state.SkipWithError("no metro");
            return;
        }
        auto *w = static_cast<Watch *>(c_newobject(watch_class()));
        outlet_add(outlet_nth(m, 0), inlet_nth(&w->ob, 0));
        s_ticks.clear();
        s_ticks.reserve(kTicks);
        s_full.store(false);

        systimer_stop();
        qib::manual_clock_disable();
        {
            qib::CriticalGuard region(nullptr);
            qib::preempt_set(true);
            systimer_start();
            typedmess(m, gensym("bang"), 0, nullptr);
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!s_full.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            qib::CriticalGuard region(nullptr);
            typedmess(m, gensym("stop"), 0, nullptr);
            qib::preempt_set(false);
        }
        systimer_stop();
        sched_setslop(old_slop, nullptr);
        freeobject(&w->ob);
        freeobject(m);
        if (s_ticks.size() != kTicks) {
            state.SkipWithError("the metro did not tick 60,000 times within 120 s");
            return;
        }
        auto earliest = [](std::size_t from, std::size_t to) {
            double best = 1e300;
            for (std::size_t k = from; k < to; ++k)
                best = std::min(best, s_ticks[k].real - s_ticks[k].logical);
            return best;
        };
        const double first = earliest(0, 1000), last = earliest(kTicks - 1000, kTicks);
        double late_max = 0;
        for (const Tick &t : s_ticks)
            late_max = std::max(late_max, t.real - t.logical - first);
        state.counters["drift_ms"] = last - first;
        state.counters["last_tick_ms"] =
            (s_ticks.back().real - s_ticks.front().real) - static_cast<double>(kTicks - 1);
        state.counters["logical_span_ms"] = s_ticks.back().logical - s_ticks.front().logical;
        state.counters["late_max_ms"] = late_max;
    }
}
BENCHMARK(metro_drift_60s)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
