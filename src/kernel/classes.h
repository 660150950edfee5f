// The class record and the kernel-internal side of building classes.
#pragma once

#include <qib/qib_kernel.h>

#include "kernel/method_table.h"

struct _hashtab;

// Bits of c_flags.
enum : long {
    CLASS_FLAG_BOX = 0x1,             // can be made in a patcher ("box" name space)
    CLASS_FLAG_NOATTRIBUTES = 0x10000 // dispatch does not look up attributes
};

// Marker words in entry 0 of a method table.
constexpr t_ptr_int kClassMarkerOld = 0;
constexpr t_ptr_int kClassMarkerObex = 0x6F626578; // 'obex'

struct _class {
    t_symbol *c_sym;       // class name
    void *c_freelist;      // always null
    method c_freefun;      // called by freeobject before the memory goes
    long c_size;           // instance size in bytes, header included
    char c_tiny;           // instances have the short header
    char c_noinlet;        // no leftmost inlet of its own
    t_symbol *c_filename;  // the file the class came from (the class name when built in)
    t_messlist *c_newmess; // constructor entry
    method c_menufun;      // palette function
    long c_flags;
    long c_messcount; // entries of c_messlist, counting entry 0 and the end entry
    t_messlist *c_messlist;
    void *c_attributes; // newer object model
    struct _hashtab *c_extra;
    long c_obexoffset;
    // The entry typed dispatch found last for an instance, read and written with atomic_ref: a
    // message with the same selector to an object of the same method table skips the search.
    t_messlist *c_hot;
};

namespace qib {

// The class record of a method table (entry 1 pointer) or of an object.
inline t_class *class_of_table(t_messlist *entry1) { return reinterpret_cast<t_class *>(entry1[-1].m_sym); }
inline t_class *class_of(const void *x)
{
    return class_of_table(static_cast<const t_object *>(x)->o_messlist);
}
inline t_ptr_int class_marker(const t_messlist *entry1)
{
    t_ptr_int m = 0;
    __builtin_memcpy(&m, entry1[-1].m_type, 4);
    return m & 0xFFFFFFFF;
}

// Whether a method may be added to a class: a function, at most `max` argument type codes, each
// one the dispatcher knows. A method that may not is reported at once, naming the class and the
// selector, and is not added.
bool method_acceptable(const t_symbol *cls, const t_symbol *sel, method fn, const int *codes, int n, int max);

// Name spaces "box" and "nobox", kept in the object model's class name-space tables (reached
// through the kernel's upcalls). A name already registered in a space keeps its first class.
// Main thread.
void class_space_register(t_symbol *space, t_class *c);

} // namespace qib
