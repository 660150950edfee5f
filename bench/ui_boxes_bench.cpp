// The user-interface boxes in a shown window on the headless host: a metro at 1 ms sets 100
// number boxes and 100 sliders each tick (values set a second), and the redraw queue draws every
// box that changed (the cost of one box's redraw).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <fstream>
#include <string>

#include <qib/qib.h>

#include "app/startup.h"
#include "flow/qelem.h"
#include "kernel/classes.h"
#include "kernel/method_table.h"
#include "flow/sched.h"
#include "patcher/patcher.h"
#include "patcher/screen.h"
#include "platform/host/headless/headless_host.h"
#include "platform/timer/timesource.h"

namespace {

constexpr long kNumbers = 100, kSliders = 100, kBoxes = kNumbers + kSliders;

// loadbang -> metro 1 -> [i] with [+ 1] counting, [i] -> every box.
std::string patcher_text()
{
    std::string t = "qib v2;\r#N vpatcher 10 10 1300 900;\r";
    t += "#P newex 10 10 60 196617 loadbang;\r#P newex 10 40 60 196617 metro 1;\r";
    t += "#P newex 10 70 40 196617 i;\r#P newex 60 70 40 196617 + 1;\r";
    for (long k = 0; k < kNumbers; ++k)
        t += "#P number " + std::to_string(10 + (k % 20) * 60) + " " + std::to_string(110 + (k / 20) * 24) +
             " 50 9 0 0 0 3 0 0 0 255 255 255 0 0 0 0 0 0;\r";
    for (long k = 0; k < kSliders; ++k)
        t += "#P slider " + std::to_string(10 + (k % 50) * 24) + " " + std::to_string(250 + (k / 50) * 140) +
             " 15 128 0 1;\r";
    const long n = 4 + kBoxes;
    auto num = [&](long line) { return std::to_string(n - 1 - line); };
    t += "#P connect " + num(0) + " 0 " + num(1) + " 0;\r";
    t += "#P connect " + num(1) + " 0 " + num(2) + " 0;\r";
    t += "#P connect " + num(2) + " 0 " + num(3) + " 0;\r";
    t += "#P connect " + num(3) + " 0 " + num(2) + " 1;\r";
    for (long k = 0; k < kBoxes; ++k)
        t += "#P connect " + num(2) + " 0 " + num(4 + k) + " 0;\r";
    t += "#P pop;\r";
    return t;
}

struct Program {
    qib::host::HeadlessHost *host = nullptr;
    t_patcher *patcher = nullptr;
    Program()
    {
        char conf[] = "/tmp/qib-bench-XXXXXX";
        if (mkdtemp(conf))
            setenv("XDG_CONFIG_HOME", conf, 1);
        qib::StartOptions options;
        options.headless = true;
        qib::app_startup(options);
        host = qib::host::headless();
        std::string path = std::string(conf) + "/boxes.pat";
        std::ofstream(path, std::ios::binary) << patcher_text();
        patcher = static_cast<t_patcher *>(qib::app_opendocument(path));
        if (patcher)
            qib::patcher_vis(patcher);
        host->flush_updates();
        qib::manual_clock_enable(qib::time_now_ms());
    }
    ~Program()
    {
        qib::manual_clock_disable();
        qib::app_shutdown();
    }
    // The value the first number box holds.
    long first_value()
    {
        t_box *first = nullptr;
        for (t_box *b = patcher->p_box; b; b = b->b_next)
            if (b->b_firstin == &b->b_ob && qib::class_of(b)->c_sym == gensym("number"))
                first = b;
        method m = first ? zgetfn(&first->b_ob, gensym("getvalueof")) : nullptr;
        if (!m)
            return 0;
        t_atom a, *av = &a;
        long ac = 1;
        qib::call_method<void *(void *, long *, t_atom **)>(m, first, &ac, &av);
        return a.a_type == A_LONG ? static_cast<long>(a.a_w.w_long) : 0;
    }
    void tick()
    {
        host->advance(1);
        sched_poll();
    }
};

Program &program()
{
    static Program p;
    return p;
}

// One millisecond of the program: the metro sets every box, the queue draws what it can.
void BM_ui_boxes_metro_1ms(benchmark::State &state)
{
    Program &p = program();
    if (!p.patcher) {
        state.SkipWithError("the patcher did not open");
        return;
    }
    long before = p.first_value();
    for (auto _ : state)
        p.tick();
    // Each millisecond sets every box once: the first box's value moved on by the ticks.
    state.counters["values_per_tick"] =
        static_cast<double>(p.first_value() - before) * kBoxes / static_cast<double>(state.iterations());
    state.counters["values_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBoxes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ui_boxes_metro_1ms);

// Every box set once, then the redraw queue run until it is empty: the time per box drawn.
void BM_ui_boxes_redraw_per_box(benchmark::State &state)
{
    Program &p = program();
    if (!p.patcher) {
        state.SkipWithError("the patcher did not open");
        return;
    }
    t_atom a;
    a.a_type = A_LONG;
    long v = 0;
    for (auto _ : state) {
        state.PauseTiming();
        a.a_w.w_long = static_cast<t_atom_long>(++v % 100);
        for (t_box *b = p.patcher->p_box; b; b = b->b_next)
            if (b->b_outline && b->b_firstin == &b->b_ob)
                typedmess(&b->b_ob, gensym("set"), 1, &a);
        state.ResumeTiming();
        while (qib::queue_length() > 0)
            qib::queue_flush();
    }
    state.counters["boxes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBoxes, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBoxes);
}
BENCHMARK(BM_ui_boxes_redraw_per_box);

} // namespace
