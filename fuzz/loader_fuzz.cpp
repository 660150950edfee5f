// libFuzzer target over the binary patcher reader and the in-memory load that follows it. Build
// and run by hand:
//   fuzz/run-loader.sh [seconds]
// The patcher, the objects and the loader are up, and the loader fixtures are on the search
// path with the folder of a long chain of abstractions, so inputs that name an abstraction load
// it.
#include <cstdio>
#include <cstdlib>

#include "files/paths.h"
#include "files/search_paths.h"
#include "loader_fuzz.h"
#include "objects/objects.h"
#include "app/startup.h"

namespace qib {
void patcher_init();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static bool up = [] {
        qib::kernel_init();
        qib::console_set_mirror(false);
        qib::patcher_init();
        qib::objects_init();
        qib::loader_init();
        qib::path_reset_lists();
        short folder = qib::path_register(std::string(QIB_FIXTURES) + "/loader");
        path_build(&g_path_pathlist_search, folder, 0);
        path_build(&g_path_pathlist_search, qib::path_register(std::string(QIB_FIXTURES) + "/loader/chain"),
                   0);
        return true;
    }();
    (void)up;
    std::string fault = qib::fuzz::loader_one(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "loader fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
