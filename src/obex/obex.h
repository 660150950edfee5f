// Kernel-internal side of the object model: the class header entry, seams and helpers shared by
// its units.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <type_traits>

#include <qib/qib_flow.h>
#include <qib/qib_obex.h>

#include "kernel/classes.h"
#include "kernel/method_table.h"

extern "C" void box_class_register(t_class *c);

namespace qib {

constexpr long kMethodWords = 16; // words object_method passes after the receiver

// The method type every direct call goes through: the receiver and 16 words.
using DirectFn = void *(*)(void *, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int,
                           t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int,
                           t_ptr_int, t_ptr_int, t_ptr_int);
// Constructors of direct classes: 16 words, no receiver.
using DirectNewFn = void *(*)(t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int,
                              t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int, t_ptr_int,
                              t_ptr_int, t_ptr_int);

// Reads up to kMethodWords word arguments into w (the rest are left as they are). Returns n,
// or kMethodWords when n is more.
long words_from_va(t_ptr_int *w, long n, va_list ap);

// Calls fn(x, w[0..15]).
void *call_direct(method fn, void *x, const t_ptr_int *w16);

// True for an object of the newer model (entry 0 of its table is marked).
bool is_obex_object(const void *x);

// The class name spaces: made on first use, also before obex_init.
t_hashtab *class_namespaces();

// A class filed under its name in a name space ("box", "nobox"), unless one of that name is
// there; and the class of a name in a space, or null. Main thread.
void class_space_store(t_symbol *space, t_class *c);
t_class *class_space_find(t_symbol *space, t_symbol *name);

} // namespace qib
