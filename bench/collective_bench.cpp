// Collectives: mounting one of 10,000 entries (reading its directory), and 1,000 lookups by name
// through the lookup the loader uses, with the suffix attempts of the patcher types.
#include <benchmark/benchmark.h>

#include <qib/qib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "files/collective.h"
#include "files/paths.h"
#include "platform/files/posix_fs.h"

namespace {

struct Big {
    std::string root;
    short folder = 0;
    Big()
    {
        qib::kernel_init();
        qib::wire_upcalls();
        char templ[] = "/tmp/qib-collective-bench-XXXXXX";
        root = mkdtemp(templ);
        folder = qib::path_register(root);
        t_xpcoll *x = nullptr;
        xpcoll_beginwrite("big.qbf", folder, &x);
        const std::string doc = "qib v2;#N vpatcher 0 0 10 10;#P pop;";
        // Sized to the text alone, without a terminating zero. Every entry is added from this one
        // handle, so the 10,000 entries differ only in name, n0.pat to n9999.pat.
        t_handle h = sysmem_newhandle(doc.size());
        std::memcpy(*h, doc.data(), doc.size());
        for (int i = 0; i < 10000; ++i)
            xpcoll_addhandle(x, h, ("n" + std::to_string(i) + ".pat").c_str(), QIB_FOURCC('T', 'E', 'X', 'T'),
                             0, 0, 0);
        sysmem_freehandle(h);
        xpcoll_endwrite(x);
    }
    ~Big() { qib::fs::remove_tree(root); }
};

// The collective is written once, on the first call, and both benchmarks then open the same file.
Big &big()
{
    static Big b;
    return b;
}

void collective_mount(benchmark::State &state)
{
    short folder = big().folder;
    for (auto _ : state) {
        t_xpcoll *x = xpcoll_open("big.qbf", folder, qib::kTypeCollective, 0, 0, nullptr);
        benchmark::DoNotOptimize(x);
        // Balances the open of this pass, so the measured time covers the drop as well as the
        // mount.
        qib::xpcoll_drop(x);
    }
}
BENCHMARK(collective_mount)->Unit(benchmark::kMillisecond);

void collective_lookups(benchmark::State &state)
{
    // Held open across the whole loop, so the lookups run with the collective mounted and its
    // mounting stays out of their time.
    t_xpcoll *x = xpcoll_open("big.qbf", big().folder, qib::kTypeCollective, 0, 0, nullptr);
    const t_fourcc types[2] = {QIB_FOURCC('q', 'i', 'b', 'b'), QIB_FOURCC('T', 'E', 'X', 'T')};
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < 1000; ++i) {
            char name[QIB_MAX_PATH_CHARS];
            // 7919 shares no factor with 10,000, so the 1,000 names are all different and
            // scattered: i = 1 gives n7919, i = 2 gives n5838. They lack the .pat of the stored
            // entries, which is what brings the suffix attempts into play.
            std::snprintf(name, sizeof name, "n%d", (i * 7919) % 10000);
            short path = 0;
            t_fourcc type = 0;
            // A result of 0 counts as found; the comparison is made first, so each lookup adds 1
            // or 0.
            found += locatefile_extended(name, &path, &type, types, 2) == 0;
        }
        benchmark::DoNotOptimize(found);
    }
    qib::xpcoll_drop(x);
}
BENCHMARK(collective_lookups)->Unit(benchmark::kMicrosecond);

} // namespace
