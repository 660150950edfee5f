// Kernel-internal side of the object model's start-up: hooks for the units it sets up.
#pragma once

namespace qib {

// True once obex_init has begun.
bool obex_started();

// Set-up steps of later units, run by obex_init in this order when set: registration name
// spaces and classes, atom array, attribute classes, (the test class), sketch engine, object
// file. Null: nothing to set up yet.
extern void (*g_obex_init_registration)();
extern void (*g_obex_init_atomarray)();
extern void (*g_obex_init_attributes)();
extern void (*g_sketch_init)();
extern void (*g_obex_init_obfile)();

} // namespace qib
