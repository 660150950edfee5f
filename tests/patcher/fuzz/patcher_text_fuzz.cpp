// libFuzzer target: building a patcher from arbitrary text. Not part of the normal build; build
// it by hand with clang, for example
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Iinclude -Isrc -Itests/support \
//     -Itests/patcher tests/patcher/fuzz/patcher_text_fuzz.cpp tests/patcher/patcher_fuzz_body.cpp
//     tests/patcher/patcher_support.cpp \ <qib_kernel built with -fsanitize=address,undefined> -lgtest -o
//     patcher_text_fuzz
//   ./patcher_text_fuzz tests/fixtures/patcher
// The same body runs in test_patcher (patcher_fuzz) over mutated fixtures on every test run.
#include <cstddef>
#include <cstdint>

#include "patcher_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qib::test::fuzz_one(reinterpret_cast<const char *>(data), size);
    return 0;
}
