// Kernel-internal side of attributes: the records and the set-up obex_init runs.
#pragma once

#include <qib/qib_obex.h>

struct _attr {
    t_object ob;
    t_symbol *name;
    t_symbol *type;
    long flags;
    method get;
    method set;
    void *filterget;
    void *filterset;
    void *reserved;
};

namespace qib {

enum class AttrKind { plain, offset, offset_array };

struct Attribute {
    _attr a;
    char *data; // own storage, `size` elements
    long size;
};

struct AttrOffset {
    _attr a;
    long offset;
};

struct AttrOffsetArray {
    _attr a;
    long offset;
    long size;        // capacity in elements
    long offsetcount; // byte offset of a 32-bit element count, 0 for none
};

// Makes the attribute classes; the attribute lookups answer from then on.
void attribute_init();
// Typed dispatch: the entry that reads ("getfoo") or writes ("foo") an attribute the user may
// touch, or null; *refused is set when the attribute refuses that access.
t_messlist *attribute_dispatch_entry(void *x, t_symbol *sel, bool *refused);
// The attribute accessor (getter or setter) for a selector on an object, or null; null before
// attribute_init.
method attribute_accessor(void *x, t_symbol *s, void **attr, bool *is_getter);
// The kind of an attribute object, or false when a is no attribute.
bool attr_kind(const void *a, AttrKind &kind);

} // namespace qib
