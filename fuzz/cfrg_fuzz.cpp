// libFuzzer target over the code fragment member walk ('cfrg' resources of old externals) and the
// cutting of a loader's reason into console lines. Build and run by hand:
//   fuzz/run-cfrg.sh [seconds]
#include "cfrg_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    cfrg_fuzz_one(data, size);
    return 0;
}
