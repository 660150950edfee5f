// Kernel-internal side of the compatibility entry points for older externals.
//
// Some forward to calls of layers above the kernel core (paths, boxes, the window and resource
// layers) through the kernel's upcalls (kernel/upcalls.h); an entry left at its default makes
// its entry point do nothing and answer 0.
#pragma once

#include <qib/qib_kernel.h>

namespace qib {

// Records the calling thread as the main thread (kernel start-up).
void compat_init();

} // namespace qib
