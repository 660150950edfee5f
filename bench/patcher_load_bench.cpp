// Building a patcher from text: N boxes and N / 2 cords, as a saved file lists them (boxes oldest
// first, then the cords). Run with --benchmark_filter=patcher_load; the time for 20,000 boxes
// should stay within a small multiple of four times the time for 5,000 (loading is linear).
#include <benchmark/benchmark.h>

#include <string>

#include <qib/qib_flow.h>
#include <qib/qib_message.h>

#include "grid_patcher.h"
#include "patcher/fromtext.h"
#include "patcher/patcher.h"
#include "kernel/registry.h"

namespace {

struct Node {
    t_object ob;
};

t_messlist *s_node = nullptr;

void *node_int(Node *, long) { return nullptr; }

void node_setup(long)
{
    c_new(gensym("benchnode"), nullptr, sizeof(Node), 0, 0);
    addint(reinterpret_cast<method>(node_int));
    addinx(reinterpret_cast<method>(node_int), 1);
}

void *node_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<Node *>(obj_new(&s_node, reinterpret_cast<method>(node_setup)));
    intin(x, 1);
    outlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}

// A grid of bench nodes as patcher text.
std::string patcher_text(long n) { return qib::bench::grid_patcher_text(n, "", "benchnode"); }

// Registers the bench node once and times building a patcher from `text`, freeing it untimed.
void time_patcher_from_text(benchmark::State &state, const std::string &text)
{
    qib::patcher_init();
    static bool registered = false;
    if (!registered) {
        qib::registry_add<&node_new>("benchnode");
        registered = true;
    }
    for (auto _ : state) {
        t_patcher *p = qib::patcher_fromtext(text.data(), text.size());
        benchmark::DoNotOptimize(p);
        state.PauseTiming();
        if (p)
            freeobject(p);
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

void patcher_load(benchmark::State &state) { time_patcher_from_text(state, patcher_text(state.range(0))); }

BENCHMARK(patcher_load)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

namespace {

// The lexing alone, to tell the reading of the text from the building of the patcher.
void patcher_load_lexonly(benchmark::State &state)
{
    qib::patcher_init();
    const std::string text = patcher_text(state.range(0));
    for (auto _ : state) {
        t_binbuf *b = binbuf_new();
        char *mem = const_cast<char *>(text.data());
        binbuf_text(b, &mem, static_cast<long>(text.size()));
        benchmark::DoNotOptimize(b);
        freeobject(b);
    }
}

BENCHMARK(patcher_load_lexonly)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// One outlet fanning out to n boxes, its cords written in a scattered order (each one forces a
// resort), against n cords from n separate outlets. Run with --benchmark_filter=patcher_cords;
// the fan-out should take no longer than the separate outlets.
std::string fanout_text(long n, bool one_outlet)
{
    std::string t = "#N vpatcher 10 10 800 600;\n#P newex 10 10 60 196617 benchnode -1;\n";
    t.reserve(static_cast<std::size_t>(n) * 80);
    for (long k = 0; k < n; ++k)
        t += "#P newex " + std::to_string(10 + (k % 100) * 70) + " " + std::to_string(40 + (k / 100) * 30) +
             " 60 196617 benchnode " + std::to_string(k) + ";\n";
    // Box k is number n - 1 - k, the source is number n; 7919 is prime, so k * 7919 mod n visits
    // every box in a scattered order.
    for (long j = 0; j < n; ++j) {
        long k = (j * 7919) % n;
        std::string to = std::to_string(n - 1 - k);
        t += one_outlet ? "#P connect " + std::to_string(n) + " 0 " + to + " 0;\n"
                        : "#P connect " + to + " 0 " + std::to_string(n - 1 - (k + 1) % n) + " 0;\n";
    }
    t += "#P pop;\n";
    return t;
}

void patcher_cords(benchmark::State &state, bool one_outlet)
{
    time_patcher_from_text(state, fanout_text(state.range(0), one_outlet));
}

void patcher_cords_one_outlet(benchmark::State &state) { patcher_cords(state, true); }
void patcher_cords_separate_outlets(benchmark::State &state) { patcher_cords(state, false); }

BENCHMARK(patcher_cords_one_outlet)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(patcher_cords_separate_outlets)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

namespace {

// Freeing the one box that n cords start at (a fan-out) or end at (a fan-in, through n outlets
// into one inlet). Run with --benchmark_filter=box_free_hub; freeing should be linear in n.
void box_free_hub(benchmark::State &state, bool fan_out)
{
    qib::patcher_init();
    static bool registered = false;
    if (!registered) {
        qib::registry_add<&node_new>("benchnode");
        registered = true;
    }
    const long n = state.range(0);
    std::string t = "#N vpatcher 10 10 800 600;\n#P newex 10 10 60 196617 benchnode -1;\n";
    for (long k = 0; k < n; ++k)
        t += "#P newex " + std::to_string(10 + (k % 100) * 70) + " " + std::to_string(40 + (k / 100) * 30) +
             " 60 196617 benchnode " + std::to_string(k) + ";\n";
    // The hub is box n; box k is n - 1 - k.
    for (long k = 0; k < n; ++k) {
        long j = (k * 7919) % n;
        t += fan_out ? "#P connect " + std::to_string(n) + " 0 " + std::to_string(n - 1 - j) + " 0;\n"
                     : "#P connect " + std::to_string(n - 1 - j) + " 0 " + std::to_string(n) + " 0;\n";
    }
    t += "#P pop;\n";
    for (auto _ : state) {
        state.PauseTiming();
        t_patcher *p = qib::patcher_fromtext(t.data(), t.size());
        t_box *hub = p ? p->p_box : nullptr;
        while (hub && hub->b_next)
            hub = hub->b_next; // the oldest box
        state.ResumeTiming();
        if (hub)
            freeobject(hub);
        state.PauseTiming();
        if (p)
            freeobject(p);
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

void box_free_hub_fan_out(benchmark::State &state) { box_free_hub(state, true); }
void box_free_hub_fan_in(benchmark::State &state) { box_free_hub(state, false); }

BENCHMARK(box_free_hub_fan_out)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(box_free_hub_fan_in)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
