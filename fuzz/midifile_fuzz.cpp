// libFuzzer target over the sequence-file readers (MIDI file, headerless track, text form) and
// the writers their results go back through. Build and run by hand:
//   fuzz/run-midifile.sh [seconds]
#include <cstdio>
#include <cstdlib>

#include "midifile_fuzz.h"
#include "app/startup.h"
#include "flow/qelem.h"
#include "flow/sched.h"
#include "flow/timer.h"
#include "kernel/console.h"
#include "platform/timer/timesource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static bool up = [] {
        qib::manual_clock_enable(0.0);
        qib::kernel_init();
        qib::console_set_mirror(false);
        systimer_start(); // the scheduler follows the manual clock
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
    // What an input left for later (an alert schedules its reset a second on) runs now, so each
    // run gives back what it took and the leak check stays for real leaks.
    qib::manual_clock_advance(1001.0);
    sched_poll();
    sched_dequeue();
    qib::console_clear();
    return 0;
}
