// libFuzzer target over the sequence-file readers (MIDI file, headerless track, text form) and
// the writers their results go back through. Build and run by hand:
//   fuzz/run-midifile.sh [seconds]
#include <cstdio>
#include <cstdlib>

#include "midifile_fuzz.h"
#include "app/startup.h"
#include "kernel/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static bool up = [] {
        qib::kernel_init();
        qib::console_set_mirror(false);
        if (qib::host::HeadlessHost *h = qib::host::headless())
            h->set_unanswered([](const qib::host::AlertSpec &spec) { return spec.default_button; });
        return true;
    }();
    (void)up;
    std::string fault = qib::fuzz::midifile_one(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "midifile fuzz: %s\n", fault.c_str());
        std::abort();
    }
    qib::console_clear();
    return 0;
}
