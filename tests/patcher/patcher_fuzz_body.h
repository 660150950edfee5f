// One fuzz input: build a patcher from the bytes, exercise it a little and free it. Answers how
// many more live objects there are afterwards (0 unless something was left behind).
#pragma once

#include <cstddef>

namespace qib::test {

long fuzz_one(const char *data, std::size_t size);

} // namespace qib::test
