// libFuzzer target over the message-text lexer and the text round trip. Build and run by hand:
//   fuzz/run-message-text.sh [seconds]
#include <cstdio>
#include <cstdlib>

#include "message_text_fuzz.h"
#include "kernel/console.h"
#include "app/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static bool up = [] {
        qib::kernel_init();
        qib::console_set_mirror(false);
        return true;
    }();
    (void)up;
    std::string fault = qib::fuzz::message_text_one(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "message text fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
