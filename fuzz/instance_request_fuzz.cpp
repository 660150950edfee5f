// libFuzzer target over the request parser of the one-program-per-display socket. Build and
// run by hand:
//   fuzz/run-instance-request.sh [seconds]
#include <cstdio>
#include <cstdlib>

#include "instance_request_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string fault = qib::fuzz::instance_request_one(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "instance request: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
