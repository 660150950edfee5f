// The asynchronous file ring: the latency of one waited 4 KB read, and reading a 16 MB file in
// 4 KB blocks through the ring (every block queued, the last one waited for) against the same
// reads made directly on the calling thread.
#include <benchmark/benchmark.h>

#include <qib/qib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "files/paths.h"
#include "platform/files/posix_fs.h"

namespace {

constexpr int kBlock = 4096;
constexpr int kBlocks = 4096; // 16 MB

// Writes the 16 MB test file into a fresh temporary folder. The folder must be registered first,
// because asyncfile_create finds the file by its name and that folder number.
struct Data {
    std::string root;
    short folder = 0;
    t_asyncfile *file = nullptr;
    Data()
    {
        qib::kernel_init();
        qib::wire_upcalls();
        char templ[] = "/tmp/qib-asyncfile-bench-XXXXXX";
        root = mkdtemp(templ);
        folder = qib::path_register(root);
        std::string bytes(static_cast<std::size_t>(kBlock) * kBlocks, 'x');
        std::ofstream(root + "/data.bin", std::ios::binary) << bytes;
        asyncfile_create("data.bin", folder, 1, 0, &file, 0);
    }
    ~Data() { qib::fs::remove_tree(root); }
};

// Built on the first call and shared by all three benchmarks, so setup runs once and before the
// timing loop of whichever asks first.
Data &data()
{
    static Data d;
    return d;
}

void asyncfile_waited_4k_read(benchmark::State &state)
{
    Data &d = data();
    std::vector<char> buf(kBlock);
    t_asyncfile_params p{};
    long i = 0;
    for (auto _ : state) {
        asyncfile_params_default(&p);
        p.file = d.file;
        p.flags = ASYNCFILE_WAIT;
        p.buf = buf.data();
        p.requestcount = kBlock;
        // The offset wraps to stay inside the file: read 4095 starts at 16,773,120, the last
        // block, and read 4096 starts again at 0.
        p.position = static_cast<int64_t>(i++ % kBlocks) * kBlock;
        asyncfile_read(&p);
        benchmark::DoNotOptimize(p.result);
    }
}
// Wall time is what counts here, since a thread blocked on a waited read uses almost no CPU time.
BENCHMARK(asyncfile_waited_4k_read)->Unit(benchmark::kMicrosecond)->UseRealTime();

void asyncfile_ring_16mb_in_4k_reads(benchmark::State &state)
{
    Data &d = data();
    std::vector<char> buf(static_cast<std::size_t>(kBlock) * kBlocks);
    // Each queued request keeps its own parameter block, so filling in the next one cannot
    // overwrite a request still pending.
    std::vector<t_asyncfile_params> params(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            t_asyncfile_params &p = params[i];
            p = {};
            p.file = d.file;
            // The next pass reuses the same parameters and buffer, which relies on the wait for
            // block 4095 covering the blocks queued before it.
            p.flags = i == kBlocks - 1 ? ASYNCFILE_WAIT : 0;
            p.buf = buf.data() + static_cast<std::size_t>(i) * kBlock;
            p.requestcount = kBlock;
            p.position = static_cast<int64_t>(i) * kBlock;
            // The same request is offered again until the call returns 0, so no block is skipped
            // and the queueing order holds.
            while (asyncfile_read(&p) != 0) {
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(asyncfile_ring_16mb_in_4k_reads)->Unit(benchmark::kMillisecond)->UseRealTime();

void asyncfile_direct_16mb_in_4k_reads(benchmark::State &state)
{
    Data &d = data();
    std::vector<char> buf(static_cast<std::size_t>(kBlock) * kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            long n = kBlock;
            // The position is set before each read because the handle belongs to the shared file
            // and may stand anywhere.
            sysfile_setpos(d.file->fh, SYSFILE_FROMSTART, static_cast<long long>(i) * kBlock);
            sysfile_readnocache(d.file->fh, &n, buf.data() + static_cast<std::size_t>(i) * kBlock);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(asyncfile_direct_16mb_in_4k_reads)->Unit(benchmark::kMillisecond);

} // namespace
