// The sequence record: appending events as a recording or a file reader does, and walking them.
// Appending costs the same at any length.
#include <benchmark/benchmark.h>

#include <memory>

#include "midi/seq/seq_record.h"

namespace {

using namespace qib::midi;

// Times filling an event record and walking a filled one. Both benchmarks set a record up in the
// same order, midiseq_initblocks, then midiseq_clear, then the appends, and hand its blocks back
// with midiseq_freeblocks before the unique_ptr deletes the record itself. The append run builds a
// new record in each pass, so set-up and release are part of its time, while the walk reuses one
// record built before timing starts.
void BM_SeqAppendEvents(benchmark::State &state)
{
    const long n = state.range(0);
    const unsigned char note[4] = {0x90, 60, 100, 0};
    for (auto _ : state) {
        auto x = std::make_unique<t_midiseq>();
        midiseq_initblocks(x.get());
        midiseq_clear(x.get());
        for (long i = 0; i < n; ++i)
            midiseq_addtimed(x.get(), 10, note);
        benchmark::DoNotOptimize(x->t_ninlast);
        midiseq_freeblocks(x.get());
    }
    // Counting events rather than passes gives a rate per event, so the runs of 1000 and 100000
    // can be compared directly.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SeqAppendEvents)->Arg(1000)->Arg(100000);

void BM_SeqWalkEvents(benchmark::State &state)
{
    const unsigned char note[4] = {0x90, 60, 100, 0};
    auto x = std::make_unique<t_midiseq>();
    midiseq_initblocks(x.get());
    midiseq_clear(x.get());
    for (long i = 0; i < 100000; ++i)
        midiseq_addtimed(x.get(), 10, note);
    for (auto _ : state) {
        long total = 0;
        // The sum gives the walk a result that DoNotOptimize can hold on to, so the compiler can't
        // drop the reads.
        midiseq_each(x.get(), [&](const msevt &e) { total += e.e_time; });
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    midiseq_freeblocks(x.get());
}
BENCHMARK(BM_SeqWalkEvents);

} // namespace
