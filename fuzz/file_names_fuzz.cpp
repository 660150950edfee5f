// libFuzzer target over the file-name conversion. Build and run by hand:
//   fuzz/run-file-names.sh [seconds]
#include <cstdio>
#include <cstdlib>

#include "file_names_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string fault = qib::fuzz::file_names_one(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "file names fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
