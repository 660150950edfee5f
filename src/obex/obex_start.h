// Kernel-internal side of the object model's start-up: hooks for the units it sets up.
#pragma once

namespace qib {

// True once obex_init has begun.
bool obex_started();

// Set-up steps of other units, run by obex_init when set: the atom array (before the attribute
// classes), the sketch engine (after the test class) and the object file (last). Null: nothing
// to set up yet.
extern void (*g_obex_init_atomarray)();
extern void (*g_sketch_init)();
extern void (*g_obex_init_obfile)();

} // namespace qib
