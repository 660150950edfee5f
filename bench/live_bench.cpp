// The live-object check every typed message makes, with few and with many objects live, for
// pointers that are live (hit) and pointers that are not (miss); and the add and remove pair every
// new object and freeobject pay. Pointers are visited in a shuffled order, as a patcher's objects
// would be, so the numbers include the cache misses of a large table. The _pool variants take the
// blocks from the small-block pool, as objects are, whose liveness is kept in their slabs' bits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <vector>

#include "kernel/live.h"
#include "kernel/pool.h"

namespace {

// Object-sized blocks from the system allocator (or the pool), live and dead ones interleaved as
// a heap would hold them after some objects were freed.
struct Population {
    explicit Population(std::size_t n, bool pooled = false) : pooled(pooled)
    {
        std::mt19937 rng(7);
        for (std::size_t k = 0; k < n; ++k) {
            hits.push_back(block());
            misses.push_back(block());
        }
        std::shuffle(hits.begin(), hits.end(), rng);
        std::shuffle(misses.begin(), misses.end(), rng);
        for (const void *p : hits)
            qib::live_add(p);
    }
    ~Population()
    {
        for (const void *p : hits) {
            qib::live_remove(p);
            release(p);
        }
        for (const void *p : misses)
            release(p);
    }
    void *block() const { return pooled ? qib::pool_new(kObjectSize) : std::malloc(kObjectSize); }
    void release(const void *p) const
    {
        if (pooled)
            qib::pool_delete(const_cast<void *>(p), kObjectSize);
        else
            std::free(const_cast<void *>(p));
    }
    static constexpr std::size_t kObjectSize = 64;
    const bool pooled;
    std::vector<const void *> hits, misses;
};

void run_contains(benchmark::State &state, bool hit, bool pooled = false)
{
    Population pop(static_cast<std::size_t>(state.range(0)), pooled);
    const std::vector<const void *> &order = hit ? pop.hits : pop.misses;
    std::size_t i = 0;
    long seen = 0;
    for (auto _ : state) {
        seen += qib::live_contains(order[i]);
        if (++i == order.size())
            i = 0;
    }
    benchmark::DoNotOptimize(seen);
    if (seen != (hit ? static_cast<long>(state.iterations()) : 0))
        state.SkipWithError("wrong answer from live_contains");
}

void BM_live_contains_hit(benchmark::State &state) { run_contains(state, true); }
void BM_live_contains_miss(benchmark::State &state) { run_contains(state, false); }
BENCHMARK(BM_live_contains_hit)->Arg(100)->Arg(100000);
BENCHMARK(BM_live_contains_miss)->Arg(100)->Arg(100000);
void BM_live_contains_hit_pool(benchmark::State &state) { run_contains(state, true, true); }
void BM_live_contains_miss_pool(benchmark::State &state) { run_contains(state, false, true); }
BENCHMARK(BM_live_contains_hit_pool)->Arg(100)->Arg(100000);
BENCHMARK(BM_live_contains_miss_pool)->Arg(100)->Arg(100000);

void run_add_remove(benchmark::State &state, bool pooled)
{
    Population pop(static_cast<std::size_t>(state.range(0)), pooled);
    std::size_t i = 0;
    for (auto _ : state) {
        qib::live_add(pop.misses[i]);
        qib::live_remove(pop.misses[i]);
        if (++i == pop.misses.size())
            i = 0;
    }
}
void BM_live_add_remove(benchmark::State &state) { run_add_remove(state, false); }
void BM_live_add_remove_pool(benchmark::State &state) { run_add_remove(state, true); }
BENCHMARK(BM_live_add_remove)->Arg(100)->Arg(100000);
BENCHMARK(BM_live_add_remove_pool)->Arg(100)->Arg(100000);

// Readers on several threads at once, while the population stays put.
Population *s_shared_population = nullptr;

void BM_live_contains_hit_threads(benchmark::State &state)
{
    const std::vector<const void *> &order = s_shared_population->hits;
    long seen = 0;
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919 % order.size();
    for (auto _ : state) {
        seen += qib::live_contains(order[i]);
        if (++i == order.size())
            i = 0;
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_live_contains_hit_threads)
    ->Setup([](const benchmark::State &) { s_shared_population = new Population(100000); })
    ->Teardown([](const benchmark::State &) {
        delete s_shared_population;
        s_shared_population = nullptr;
    })
    ->Threads(1)
    ->Threads(4);

} // namespace
