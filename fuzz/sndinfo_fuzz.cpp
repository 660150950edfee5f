// libFuzzer target over the sound-file header readers. Build and run by hand:
//   fuzz/run-sndinfo.sh [seconds]
#include <cstdlib>

#include "app/startup.h"
#include "kernel/console.h"
#include "sndinfo_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static bool ready = [] {
        qib::kernel_init();
        qib::console_set_mirror(false);
        return true;
    }();
    (void)ready;
    if (!qib::fuzz::sndinfo_one(data, size).empty())
        std::abort();
    return 0;
}
