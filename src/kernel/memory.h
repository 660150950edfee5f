// Kernel-internal memory controls.
#pragma once

#include <cstddef>

namespace qib {

// Zeroed bytes, freed with freebytes, so callers need not clear them again. A block too big for
// the small-block pool comes from calloc, which leaves pages fresh from the system untouched.
char *getbytes_zeroed(std::size_t size);

// Zeroed bytes from the system allocator, never the small-block pool, freed with freebytes: the
// second try of a caller whose pool block could not be had.
char *getbytes_system(std::size_t size);

// Tests: make the n-th allocation from now fail (0 = the next one), -1 to stop failing.
void memory_fail_after(long n);

} // namespace qib
