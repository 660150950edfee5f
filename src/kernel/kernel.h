// Bringing the kernel up. Tests and the program call kernel_init once before anything else;
// calling it again does nothing.
#pragma once

namespace qib {

void kernel_init();
const char *version_string();

} // namespace qib
