// libFuzzer target over the PNG, JPEG and GIF decoders. Build and run by hand:
//   fuzz/run-images.sh [seconds]
#include <cstdlib>

#include "app/startup.h"
#include "images_fuzz.h"
#include "kernel/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static bool ready = [] {
        qib::kernel_init();
        qib::console_set_mirror(false);
        return true;
    }();
    (void)ready;
    if (!qib::fuzz::images_one(data, size).empty())
        std::abort();
    return 0;
}
