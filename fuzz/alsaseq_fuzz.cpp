// libFuzzer target over the alsaseq driver's codec (MIDI bytes, sysex events, port names). Build
// and run by hand:
//   fuzz/run-alsaseq.sh [seconds]
#include "alsaseq_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    alsaseq_fuzz_one(data, size);
    return 0;
}
