// Kernel-internal memory controls.
#pragma once

namespace qib {

// Tests: make the n-th allocation from now fail (0 = the next one), -1 to stop failing.
void memory_fail_after(long n);

} // namespace qib
