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

// Makes the attribute classes and installs the attribute lookups of typed dispatch.
void attribute_init();
// The kind of an attribute object, or false when a is no attribute.
bool attr_kind(const void *a, AttrKind &kind);

} // namespace qib
