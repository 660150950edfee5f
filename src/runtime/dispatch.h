// Kernel-internal side of typed dispatch: seams the object model fills in.
#pragma once

#include <qib/qib_kernel.h>

namespace qib {

// The typed wrapper the object model keeps for a direct-only method of a class, or null.
extern t_messlist *(*g_dispatch_typedwrapper)(t_class *c, t_symbol *sel);
// For a class that looks up attributes: the attribute method entry for a selector that reads
// ("getfoo") or writes ("foo") an attribute and is allowed, or null. *refused is set when the
// selector names an attribute that refuses the access (no report then).
extern t_messlist *(*g_dispatch_attrmethod)(void *x, t_symbol *sel, bool *refused);

} // namespace qib
