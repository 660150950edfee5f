// Kernel-internal side of the string helpers.
#pragma once

#include <cstddef>

namespace qib {

// Drawn width in pixels of n characters in the current port's font (the system font with no
// port), as truncstr measures.
std::size_t string_width(const char *s, std::size_t n);

} // namespace qib
