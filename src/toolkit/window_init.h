// Connects the window layer to the kernel: the lockout flag, interrupt-level detection and the
// deferred stop alert. Called once by kernel_init. Main thread.
#pragma once

namespace qib {

void window_init();

} // namespace qib
