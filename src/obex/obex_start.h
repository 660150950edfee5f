// Kernel-internal side of the object model's start-up.
#pragma once

namespace qib {

// True once obex_init has begun.
bool obex_started();

} // namespace qib
