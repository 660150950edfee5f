// The built-in object library: what the rest of the kernel calls to bring it up.
#pragma once

namespace qib {

// Registers the built-in box classes with the "#N" registry and builds the operator classes.
// Main thread, once at start-up after kernel_init; calling it again does nothing.
void objects_init();

} // namespace qib
