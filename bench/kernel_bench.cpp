// Symbol lookup and typed dispatch, beside a plain indirect call for scale.
#include <benchmark/benchmark.h>

#include <qib/qib.h>

#include <string>
#include <vector>

#include "app/startup.h"

namespace {

// Measures what a name lookup and a typed message cost in nanoseconds. One shared Bench object
// receives the messages, and its handlers add what they are given to sum or fsum. The loops pass
// those totals to DoNotOptimize so the work stays observable. bench_object() starts the kernel and
// builds the class on first use, so each message benchmark calls it before sending. The gensym
// benchmarks need no object and start the kernel themselves.
struct Bench {
    t_object ob;
    long sum;
    double fsum;
};

t_messlist *s_bench_class;

void *bench_int(Bench *x, long n)
{
    x->sum += n;
    return nullptr;
}
void *bench_float(Bench *x, double f)
{
    x->fsum += f;
    return nullptr;
}
// Reads argv[0] without looking at argc, so the sender must pass at least one atom, holding a
// long. Three atoms of 2 add 3 + 2 = 5 a call.
void *bench_gimme(Bench *x, t_symbol *, long argc, t_atom *argv)
{
    x->sum += argc + argv[0].a_w.w_long;
    return nullptr;
}

void bench_setup(long)
{
    c_new(gensym("bench"), nullptr, sizeof(Bench), 0, 0);
    addint(reinterpret_cast<method>(bench_int));
    addfloat(reinterpret_cast<method>(bench_float));
    addmess(reinterpret_cast<method>(bench_gimme), "whole", ARG_GIMME, 0);
}

Bench *bench_object()
{
    // The static initializer runs once, with the kernel started before obj_new needs it. The
    // object is never freed, so its sums carry over from one benchmark to the next.
    static Bench *x = [] {
        qib::kernel_init();
        return static_cast<Bench *>(obj_new(&s_bench_class, reinterpret_cast<method>(bench_setup)));
    }();
    return x;
}

void BM_indirect_call(benchmark::State &state)
{
    Bench *x = bench_object();
    // The volatile pointer is reloaded on every pass, which keeps the compiler from turning this
    // into a direct or inlined call.
    void *(*volatile fn)(Bench *, long) = bench_int;
    for (auto _ : state)
        fn(x, 1);
    benchmark::DoNotOptimize(x->sum);
}
BENCHMARK(BM_indirect_call);

void BM_gensym_hit(benchmark::State &state)
{
    qib::kernel_init();
    // Interned once ahead of the loop, so every timed call finds an existing symbol.
    gensym("a dynamic name for the hit benchmark");
    for (auto _ : state)
        benchmark::DoNotOptimize(gensym("a dynamic name for the hit benchmark"));
}
BENCHMARK(BM_gensym_hit);

void BM_gensym_static_hit(benchmark::State &state)
{
    qib::kernel_init();
    for (auto _ : state)
        benchmark::DoNotOptimize(gensym("metro"));
}
BENCHMARK(BM_gensym_static_hit);

// Every iteration interns a name never seen before (names are made outside the timing).
void BM_gensym_miss(benchmark::State &state)
{
    qib::kernel_init();
    // Static because the library may call this function several times while choosing an iteration
    // count; starting again at 0 would repeat names and time hits instead of misses.
    static long serial = 0;
    std::vector<std::string> names(4096);
    // Starting at the end makes the first iteration fill the batch. Pausing once per 4096 names
    // spreads the cost of the pause itself thinly.
    std::size_t i = names.size();
    for (auto _ : state) {
        if (i == names.size()) {
            state.PauseTiming();
            for (auto &n : names)
                n = "miss " + std::to_string(serial++);
            i = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(gensym(names[i++].c_str()));
    }
}
BENCHMARK(BM_gensym_miss);

void BM_typedmess_int(benchmark::State &state)
{
    Bench *x = bench_object();
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = 1;
    for (auto _ : state)
        typedmess(x, ps_int, 1, &a);
    benchmark::DoNotOptimize(x->sum);
}
BENCHMARK(BM_typedmess_int);

void BM_typedmess_float(benchmark::State &state)
{
    Bench *x = bench_object();
    t_atom a;
    a.a_type = A_FLOAT;
    a.a_w.w_float = 0.5f;
    for (auto _ : state)
        typedmess(x, ps_float, 1, &a);
    benchmark::DoNotOptimize(x->fsum);
}
BENCHMARK(BM_typedmess_float);

void BM_typedmess_whole_message(benchmark::State &state)
{
    Bench *x = bench_object();
    // Looked up before the loop, so only the dispatch is timed.
    t_symbol *whole = gensym("whole");
    t_atom a[3];
    for (auto &at : a) {
        at.a_type = A_LONG;
        at.a_w.w_long = 2;
    }
    for (auto _ : state)
        typedmess(x, whole, 3, a);
    benchmark::DoNotOptimize(x->sum);
}
BENCHMARK(BM_typedmess_whole_message);

} // namespace
