// The figures docs/performance.md holds, each beside a reference measured in the same run:
//   hop_*       one typed outlet-to-inlet hop, and typedmess of an int, against a plain indirect call
//   fanout_*    the 40-way bang fan-out into an int / + 1 counter, played by the kernel
//   load_*      building N boxes [+ 1] with N / 2 cords: time, and bytes held per box
//   startup_*   the executable from its start to its first console line, alone and in a full folder
//   lateness_*  how late a 1 ms clock runs, idle and beside a busy fan-out, in the 2 ms poll and in
//               overdrive (p50, p99, max in ms)
// Run: build/release/bench/qib_bench --benchmark_filter='hop|fanout|load|startup|lateness'
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qib/qib.h>

#include "app/startup.h"
#include "flow/recovery.h"
#include "kernel/critical.h"
#include "kernel/live.h"
#include "flow/sched.h"
#include "flow/timer.h"
#include "kernel/pool.h"
#include "objects/objects.h"
#include "patcher/fromtext.h"
#include "patcher/patcher.h"
#include "platform/timer/timesource.h"

namespace {

using clk = std::chrono::steady_clock;
double ns_since(clk::time_point t0)
{
    return std::chrono::duration<double, std::nano>(clk::now() - t0).count();
}

volatile long g_sink = 0;

// ---- hop ----

struct Node {
    t_object ob;
    t_outlet *out;
};

void *node_int(Node *x, long n) { return outlet_int(x->out, n); }
void *sink_int(Node *, long n)
{
    g_sink = g_sink + n;
    return nullptr;
}
void *sink_in1(Node *, long n)
{
    g_sink = g_sink - n;
    return nullptr;
}

t_messlist *node_class(bool sink)
{
    static t_messlist *tables[2] = {};
    t_messlist *&t = tables[sink ? 1 : 0];
    if (!t) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym(sink ? "goals.sink" : "goals.node"), nullptr, sizeof(Node), 0, 0);
        addint(reinterpret_cast<method>(sink ? sink_int : node_int));
        addinx(reinterpret_cast<method>(sink_in1), 1);
        c_install(&t);
    }
    return t;
}

// The reference: what one hop must at least do, an indirect call through a pointer in memory.
struct Plain {
    void *(*fn)(void *, std::intptr_t);
    void *self;
};
__attribute__((noinline)) void *plain_target(void *, std::intptr_t n)
{
    g_sink = g_sink + n;
    return nullptr;
}

// One typed hop (outlet_int into a right inlet, whose owner's in1 method runs) and one typedmess
// of an int, each against the plain indirect call, interleaved in batches.
void hop_typed_and_typedmess(benchmark::State &state)
{
    qib::kernel_init();
    auto *src = static_cast<Node *>(c_newobject(node_class(false)));
    auto *dst = static_cast<Node *>(c_newobject(node_class(true)));
    intin(dst, 1);
    t_outlet *o = intout(src);
    outlet_add(o, inlet_nth(dst, 1));
    Plain plain{plain_target, dst};
    Plain *volatile pp = &plain;
    constexpr int kBatch = 4000;
    double typed = 0, mess = 0, ref = 0;
    qib::RecoveryScope scope; // as the event loop runs every pass
    for (auto _ : state) {
        auto t0 = clk::now();
        for (int i = 0; i < kBatch; ++i)
            outlet_int(o, i);
        typed += ns_since(t0);
        t0 = clk::now();
        for (int i = 0; i < kBatch; ++i) {
            t_atom a;
            atom_setlong(&a, i);
            typedmess(&dst->ob, ps_int, 1, &a);
        }
        mess += ns_since(t0);
        t0 = clk::now();
        for (int i = 0; i < kBatch; ++i)
            pp->fn(pp->self, i);
        ref += ns_since(t0);
    }
    double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["typed_ns"] = typed / n;
    state.counters["typedmess_ns"] = mess / n;
    state.counters["plain_call_ns"] = ref / n;
    state.counters["typed_ratio"] = typed / ref;
    state.counters["typedmess_ratio"] = mess / ref;
    freeobject(src);
    freeobject(dst);
}
BENCHMARK(hop_typed_and_typedmess);

// ---- fan-out ----

t_object *make(const char *cls, long arg, bool has_arg = true)
{
    t_atom a;
    atom_setlong(&a, arg);
    return static_cast<t_object *>(newinstance(gensym(cls), has_arg ? 1 : 0, &a));
}

// The graph of the fan-out script: levels of [bangbang 40], every outlet of a level into the next
// level, the last level into [int] x [+ 1]; a second [int] holds the count.
struct Fanout {
    std::vector<t_object *> objects;
    t_object *head = nullptr, *count = nullptr;
    t_object *reader = nullptr;
    explicit Fanout(int levels)
    {
        std::vector<t_object *> lv;
        for (int i = 0; i < levels; ++i)
            lv.push_back(make("bangbang", 40));
        t_object *f = make("int", 0, false), *inc = make("+", 1), *f2 = make("int", 0, false);
        for (int i = 0; i + 1 < levels; ++i)
            for (long o = 0; o < 40; ++o)
                outlet_add(outlet_nth(lv[i], o), lv[i + 1]);
        for (long o = 0; o < 40; ++o)
            outlet_add(outlet_nth(lv.back(), o), f);
        outlet_add(outlet_nth(f, 0), inc);
        outlet_add(outlet_nth(inc, 0), inlet_nth(f, 1));
        outlet_add(outlet_nth(inc, 0), inlet_nth(f2, 1));
        reader = static_cast<t_object *>(c_newobject(node_class(true)));
        outlet_add(outlet_nth(f2, 0), reader);
        objects = lv;
        objects.insert(objects.end(), {f, inc, f2, reader});
        head = lv[0];
        count = f2;
    }
    ~Fanout()
    {
        for (t_object *x : objects)
            freeobject(x);
    }
    long run()
    {
        qib::RecoveryScope scope;
        typedmess(head, ps_bang, 0, nullptr);
        long before = g_sink;
        typedmess(count, ps_bang, 0, nullptr); // the reader adds the count to the sink
        return g_sink - before;
    }
};

// The reference: the same calls as plain indirect calls through nodes in memory (a fan-out node
// calls each of its receivers, a counter node adds one and stores it twice).
struct PlainNode {
    void (*fn)(PlainNode *);
    PlainNode **out;
    int nout;
    long value;
};
void plain_fan(PlainNode *x)
{
    for (int i = 0; i < x->nout; ++i)
        x->out[i]->fn(x->out[i]);
}
__attribute__((noinline)) void plain_count(PlainNode *x)
{
    x->value = x->value + 1;
    x->out[0]->value = x->value;
}

void fanout_kernel(benchmark::State &state)
{
    qib::kernel_init();
    qib::objects_init();
    const int levels = static_cast<int>(state.range(0));
    long leaves = 1;
    for (int i = 0; i < levels; ++i)
        leaves *= 40;
    Fanout graph(levels);
    std::vector<PlainNode> pn(static_cast<std::size_t>(levels) + 2);
    std::vector<std::vector<PlainNode *>> outs(pn.size());
    for (int i = 0; i < levels; ++i) {
        outs[i].assign(40, &pn[static_cast<std::size_t>(i) + 1]);
        pn[i] = {plain_fan, outs[i].data(), 40, 0};
    }
    outs[levels].assign(1, &pn[static_cast<std::size_t>(levels) + 1]);
    pn[levels] = {plain_count, outs[levels].data(), 1, 0};
    double qib_ns = 0, ref_ns = 0;
    long last = 0;
    for (auto _ : state) {
        auto t0 = clk::now();
        last = graph.run();
        qib_ns += ns_since(t0);
        t0 = clk::now();
        pn[0].fn(&pn[0]);
        ref_ns += ns_since(t0);
    }
    double n = static_cast<double>(state.iterations()) * static_cast<double>(leaves);
    state.counters["qib_ns_per_leaf"] = qib_ns / n;
    state.counters["plain_ns_per_leaf"] = ref_ns / n;
    state.counters["ratio"] = qib_ns / ref_ns;
    state.counters["count_exact"] = last == leaves * static_cast<long>(state.iterations()) ? 1 : 0;
}
BENCHMARK(fanout_kernel)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// ---- load ----

std::string pairs_text(long n)
{
    std::string t = "#N vpatcher 10 59 610 459;\n";
    t.reserve(static_cast<std::size_t>(n) * 60);
    for (long i = 0; i < n; ++i)
        t.append("#P newex 10 ").append(std::to_string(50 + i % 4000)).append(" 60 196617 + 1;\n");
    for (long i = 0; i + 1 < n; i += 2)
        t.append("#P connect ")
            .append(std::to_string(n - 1 - i))
            .append(" 0 ")
            .append(std::to_string(n - 2 - i))
            .append(" 0;\n");
    t.append("#P pop;\n");
    return t;
}

// What the heap and the small-block pool hold.
std::size_t bytes_held()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd + qib::pool_bytes_in_use();
}

void load_boxes(benchmark::State &state)
{
    qib::kernel_init();
    qib::patcher_init();
    qib::objects_init();
    const long n = state.range(0);
    const std::string text = pairs_text(n);
    double per_box = 0, pool_per_box = 0, live_per_box = 0, table_per_box = 0, kept_per_box = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::size_t before = bytes_held(), pool_before = qib::pool_bytes_in_use();
        long live_before = qib::live_count();
        state.ResumeTiming();
        t_patcher *p = qib::patcher_fromtext(text.data(), text.size());
        state.PauseTiming();
        per_box = static_cast<double>(bytes_held() - before) / static_cast<double>(n);
        pool_per_box = static_cast<double>(qib::pool_bytes_in_use() - pool_before) / static_cast<double>(n);
        live_per_box = static_cast<double>(qib::live_count() - live_before) / static_cast<double>(n);
        table_per_box = static_cast<double>(qib::live_table_bytes()) / static_cast<double>(n);
        kept_per_box = static_cast<double>(qib::pool_bytes_touched() - qib::pool_bytes_in_use()) /
                       static_cast<double>(n);
        if (p)
            freeobject(p);
        state.ResumeTiming();
    }
    state.counters["bytes_per_box"] = per_box;
    state.counters["pool_bytes_per_box"] = pool_per_box; // of bytes_per_box, the small-block pool's
    state.counters["live_objects_per_box"] = live_per_box;
    // The live-object tables' slots (mapped pages, outside bytes_per_box), over every live object.
    state.counters["live_table_bytes_per_box"] = table_per_box;
    // The pool's touched bytes beside the blocks in use once loaded (free blocks kept), over n.
    state.counters["pool_kept_bytes_per_box"] = kept_per_box;
    state.counters["us_per_box"] =
        benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetComplexityN(n);
}
BENCHMARK(load_boxes)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

// ---- start-up ----

// Milliseconds from the start of `exe` on a document that prints one line and quits, to its end:
// start-up to the first console line, with the quit after it.
double first_line_ms(const std::string &exe, const std::string &doc)
{
    auto t0 = clk::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(exe.c_str(), exe.c_str(), "--headless", doc.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ns_since(t0) / 1e6 : -1;
}

// The program as built (in the build tree's bin/), the same program installed (`cmake --install`
// into a temporary prefix: bin/qib, lib/, share/qib), and a copy of it in the build folder with
// the whole build tree beside it, as the program stood before. The first two must match.
void startup_first_line(benchmark::State &state)
{
    namespace fs = std::filesystem;
    const std::string doc = (fs::temp_directory_path() / "qib_bench_hello.pat").string();
    if (FILE *f = std::fopen(doc.c_str(), "wb")) {
        std::fputs("qib v2;\r#N vpatcher 10 59 610 459;\r#P message 200 40 60 196617 \\; qib quit;\r"
                   "#P newex 50 150 60 196617 print hello;\r#P newex 50 50 60 196617 bangbang 2;\r"
                   "#P newex 50 20 60 196617 loadbang;\r#P connect 0 0 1 0;\r#P connect 1 1 2 0;\r"
                   "#P connect 1 0 3 0;\r#P pop;\r",
                   f);
        std::fclose(f);
    }
    const std::string alone = QIB_BENCH_BINARY;
    const std::string crowded = (fs::path(alone).parent_path().parent_path() / "qib_bench_copy").string();
    std::error_code ec;
    fs::copy_file(alone, crowded, fs::copy_options::overwrite_existing, ec);
    // The plug-in library goes with the copy, so its MIDI drivers load as the program's do.
    const fs::path api = fs::path(alone).parent_path() / "libqibapi.so";
    const fs::path api_copy = fs::path(crowded).parent_path() / "libqibapi.so";
    const bool copied_api = fs::exists(api) && !fs::exists(api_copy) && fs::copy_file(api, api_copy, ec);
    char prefix_tmpl[] = "/tmp/qib-bench-install-XXXXXX";
    const char *prefix = mkdtemp(prefix_tmpl);
    std::string installed;
    if (prefix) {
        const std::string cmd = std::string("'") + QIB_BENCH_CMAKE + "' --install '" + QIB_BENCH_BUILD_DIR +
                                "' --prefix '" + prefix + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0)
            installed = std::string(prefix) + "/bin/qib";
    }
    std::vector<double> a, b, c;
    for (auto _ : state) {
        a.push_back(first_line_ms(alone, doc));
        if (!installed.empty())
            c.push_back(first_line_ms(installed, doc));
        b.push_back(first_line_ms(crowded, doc));
    }
    fs::remove(crowded, ec);
    if (copied_api)
        fs::remove(api_copy, ec);
    if (prefix)
        fs::remove_all(prefix, ec);
    auto p50 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? -1.0 : v[v.size() / 2];
    };
    state.counters["build_tree_bin_ms_p50"] = p50(a);
    state.counters["installed_ms_p50"] = p50(c);
    state.counters["copy_among_build_files_ms_p50"] = p50(b);
}
BENCHMARK(startup_first_line)->Iterations(15)->Unit(benchmark::kMillisecond);

// ---- lateness ----

struct Late {
    t_clock *clock = nullptr;
    double due = 0;
    std::vector<double> late;
};
void *late_tick(Late *x)
{
    double now = qib::time_now_ms();
    x->late.push_back(now - x->due);
    x->due += 1.0;
    clock_fdelay(x->clock, x->due - now);
    return nullptr;
}

// A 1 ms clock for 3 s: with the main thread polling every 2 ms, or with overdrive on (the 1 ms
// timer thread polls); idle, or with a 64,000-leaf fan-out run on the main thread between polls.
void lateness(benchmark::State &state)
{
    qib::kernel_init();
    qib::objects_init();
    qib::manual_clock_disable();
    const bool overdrive = state.range(0) != 0;
    const bool busy = state.range(1) != 0;
    Fanout graph(3);
    Late x;
    for (auto _ : state) {
        x.late.clear();
        x.late.reserve(4000);
        sched_restart();
        if (!systimer_started())
            systimer_start(); // left running: a restarted timer thread's time starts afresh
        qib::preempt_set(overdrive);
        x.clock = clock_new(&x, reinterpret_cast<method>(late_tick));
        x.due = qib::time_now_ms() + 1.0;
        clock_fdelay(x.clock, 1.0);
        auto end = clk::now() + std::chrono::seconds(3);
        auto next = clk::now();
        while (clk::now() < end) {
            if (busy)
                graph.run();
            if (!overdrive) {
                qib::RecoveryScope scope;
                sched_poll();
            }
            next += std::chrono::milliseconds(2);
            std::this_thread::sleep_until(next);
        }
        qib::preempt_set(false);
        clock_free(x.clock);
    }
    std::vector<double> v = x.late;
    std::sort(v.begin(), v.end());
    if (!v.empty()) {
        state.counters["p50_ms"] = v[v.size() / 2];
        state.counters["p99_ms"] = v[v.size() * 99 / 100];
        state.counters["max_ms"] = v.back();
        state.counters["ticks"] = static_cast<double>(v.size());
    }
}
BENCHMARK(lateness)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"overdrive", "busy"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
