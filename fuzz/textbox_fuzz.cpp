// libFuzzer target over the text box widget. Build and run by hand:
//   fuzz/run-textbox.sh [seconds]
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "textbox_fuzz.h"

#include "app/startup.h"
#include "kernel/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static bool up = [] {
        qib::kernel_init();
        qib::console_set_mirror(false);
        return true;
    }();
    (void)up;
    if (!qib::fuzz::textbox_one(data, size).empty())
        std::abort();
    return 0;
}
