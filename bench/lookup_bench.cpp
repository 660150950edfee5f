// File lookup along a search path of 10,000 files in 100 folders: 1,000 names per iteration,
// folder by folder and through the path cache.
#include <benchmark/benchmark.h>

#include <qib/qib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "files/paths.h"
#include "files/search_paths.h"
#include "platform/files/posix_fs.h"
#include "app/startup.h"

namespace {

// Times finding files by name on a search path, with the path cache off and on. Tree writes the
// files under a temporary root and puts that root on the search list; tree() builds it once and
// both runs share it. lookups() then sets the cache as its argument says and asks for the same
// names in each iteration.
struct Tree {
    std::string root;
    Tree()
    {
        qib::kernel_init();
        char templ[] = "/tmp/qib-lookup-bench-XXXXXX";
        root = mkdtemp(templ);
        for (int f = 0; f < 100; ++f) {
            std::string dir = root + "/d" + std::to_string(f);
            mkdir(dir.c_str(), 0755);
            // File numbers run on across folders: folder 37 with i = 5 holds n3705.pat.
            for (int i = 0; i < 100; ++i)
                std::ofstream(dir + "/n" + std::to_string(f * 100 + i) + ".pat")
                    << "#N vpatcher 0 0 10 10;\n";
        }
        qib::path_reset_lists();
        path_build(&g_path_pathlist_search, qib::path_register(root), 1);
    }
    ~Tree() { qib::fs::remove_tree(root); }
};

Tree &tree()
{
    // Built on the first call and destroyed at exit, when the destructor removes the folders.
    static Tree t;
    return t;
}

void lookups(benchmark::State &state)
{
    tree();
    path_enablecache(state.range(0) ? 1 : 0);
    path_buildcache();
    const t_fourcc types[2] = {QIB_FOURCC('q', 'i', 'b', 'b'), QIB_FOURCC('T', 'E', 'X', 'T')};
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < 1000; ++i) {
            char name[QIB_MAX_PATH_CHARS];
            // 7919 shares no factor with 10000, so the 1,000 names are all different and jump
            // between folders: i = 1 gives n7919 in d79, i = 2 gives n5838 in d58.
            std::string n = "n" + std::to_string((i * 7919) % 10000);
            std::strcpy(name, n.c_str());
            short path;
            t_fourcc type;
            found += locatefile_extended(name, &path, &type, types, 2) == 0;
        }
        benchmark::DoNotOptimize(found);
    }
    // Leaves the cache off, whichever setting this run used.
    path_enablecache(0);
}
BENCHMARK(lookups)->Arg(0)->Arg(1)->ArgName("cache")->Unit(benchmark::kMillisecond);

} // namespace
