// Kernel-internal side of the string helpers.
#pragma once

#include <cstddef>

namespace qib {

// Drawn width in pixels of n characters in the current font, for truncstr. Filled by the
// drawing layer; while it is null every character counts as one pixel.
extern std::size_t (*g_string_width)(const char *s, std::size_t n);
std::size_t text_width_fallback(const char *s, std::size_t n);

} // namespace qib
