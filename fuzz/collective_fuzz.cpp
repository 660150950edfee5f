// libFuzzer target over the collective reader and the mount, entry reads and load that follow
// it. Build and run by hand:
//   fuzz/run-collective.sh [seconds]
// The patcher, the objects and the loader are up, so start-up patchers in an input load.
#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "collective_fuzz.h"
#include "files/loader.h"
#include "files/search_paths.h"
#include "kernel/console.h"
#include "objects/objects.h"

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
        xpcoll_init();
        return true;
    }();
    (void)up;
    std::string fault = qib::fuzz::collective_one(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "collective fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
