// Kernel-internal side of typed dispatch: seams the object model fills in.
#pragma once

#include <cstdarg>

#include <qib/qib_kernel.h>

namespace qib {

// The typed wrapper the object model keeps for a direct-only method of a class, or null.
extern t_messlist *(*g_dispatch_typedwrapper)(t_class *c, t_symbol *sel);
// For a class that looks up attributes: the attribute method entry for a selector that reads
// ("getfoo") or writes ("foo") an attribute and is allowed, or null. *refused is set when the
// selector names an attribute that refuses the access (no report then).
extern t_messlist *(*g_dispatch_attrmethod)(void *x, t_symbol *sel, bool *refused);

constexpr short kTypedAtomsMax = 32;

// Fills out (room for kTypedAtomsMax) from the variable arguments that a type string names:
// 'l' long, 'f' double, 's' symbol, 'o' object; other letters are passed over, as is a null
// string. Returns how many atoms were made.
short atoms_from_types(const char *types, va_list ap, t_atom *out);

} // namespace qib
