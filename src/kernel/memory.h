// Kernel-internal memory controls.
#pragma once

#include <cstddef>

namespace qib {

// Zeroed bytes, freed with freebytes. A block too big for the small-block pool comes from the
// system already zero, so its pages are not touched until written.
char *getbytes_zeroed(std::size_t size);

// Tests: make the n-th allocation from now fail (0 = the next one), -1 to stop failing.
void memory_fail_after(long n);

} // namespace qib
