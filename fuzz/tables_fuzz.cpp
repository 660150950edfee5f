// libFuzzer target over the table file reader and the expression compiler and evaluator. Build
// and run by hand:
//   fuzz/run-tables.sh [seconds]
#include <cstdio>
#include <cstdlib>

#include "tables_fuzz.h"
#include "app/startup.h"
#include "kernel/console.h"
#include "objects/objects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static bool up = [] {
        qib::kernel_init();
        qib::objects_init();
        qib::console_set_mirror(false);
        return true;
    }();
    (void)up;
    std::string fault = qib::fuzz::tables_one(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "tables fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
