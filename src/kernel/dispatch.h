// Kernel-internal side of typed dispatch.
#pragma once

#include <cstdarg>

#include <qib/qib_kernel.h>

namespace qib {

constexpr short kTypedAtomsMax = 32;

// Fills out (room for kTypedAtomsMax) from the variable arguments that a type string names:
// 'l' long, 'f' double, 's' symbol, 'o' object; other letters are passed over, as is a null
// string. Returns how many atoms were made.
short atoms_from_types(const char *types, va_list ap, t_atom *out);

} // namespace qib
