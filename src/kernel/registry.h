// The object bound to "#N": its methods are the constructors of the built-in box classes.
// A method of this object is called without a receiver, and what it returns is left in
// g_qib_newest. Its first three entries are "anything", "patcher" and "vpatcher"; the built-in
// classes follow. Main thread.
#pragma once

#include <qib/qib_kernel.h>

#include "kernel/method_table.h"

namespace qib {

// Makes the registry object and binds "#N" to it. Safe to call more than once.
void registry_init();
// Adds a constructor for the box name; the type codes end at the first 0 (at most 8).
void registry_add(const char *name, method constructor, const char *types);
// The registry entry for a box name, from its fourth entry on (null when there is none).
t_messlist *registry_entry(t_symbol *name);
// Sets the function of one of the three leading entries ("anything", "patcher", "vpatcher").
void registry_set_leading(t_symbol *sel, method fn, const char *types);

// The same with the type codes derived from the constructor's parameters.
template <auto F> void registry_add(const char *name)
{
    registry_add(name, to_method(F), constructor_types<F>().data());
}
template <auto F> void registry_set_leading(t_symbol *sel)
{
    registry_set_leading(sel, to_method(F), constructor_types<F>().data());
}

} // namespace qib
