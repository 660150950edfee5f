// Attributes: named, typed values of objects, read and written by name through getters and
// setters, optionally filtered, and set from "@name values" creation arguments.
#include "obex/attribute.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/dispatch.h"
#include "obex/hashtab.h"
#include "kernel/live.h"
#include "obex/obex.h"
#include "obex/upcalls.h"

namespace qib {
namespace {

// Gives objects named, typed values that can be read and written by name. Each attribute is itself
// an object holding a name, type, flags, getter and setter, filed in a hash table on a class or on
// one instance. A lookup tries the class table before the instance table and ends in
// attr_getmethod, which returns the bare accessor or a wrapper that also runs a filter. The
// default accessors convert between raw memory and atoms through read_value and write_value.
// attribute_init must run first, because it builds the classes by which attributes are recognised.
constexpr long kClassAttrSlots = 59;
constexpr long kObjectAttrSlots = 13;
// Size in atoms of the stack buffers used by filtered setters and by the typed array setters.
// Longer lists are cut to this length.
constexpr long kSetterBuffer = 256;

t_class *s_attribute = nullptr;
t_class *s_offset = nullptr;
t_class *s_offset_array = nullptr;

// Filled once in attribute_init; attribute_dispatch_entry hands out their addresses, so they must
// stay in place for the life of the program.
t_messlist s_mess_getdump{};
t_messlist s_mess_setvalueof{};

// Turns an untyped pointer into an attribute, or null when attr_kind does not recognise it. The
// public functions below rely on this instead of checking the pointer themselves.
_attr *as_attr(void *a)
{
    AttrKind k;
    return attr_kind(a, k) ? static_cast<_attr *>(a) : nullptr;
}

// Element size of a stored value (0 for an unknown type).
std::size_t elem_size(t_symbol *type)
{
    if (type == _sym_char)
        return 1;
    if (type == _sym_long)
        return sizeof(t_atom_long);
    if (type == _sym_float32)
        return sizeof(float);
    if (type == _sym_float64)
        return sizeof(double);
    if (type == _sym_symbol)
        return sizeof(t_symbol *);
    if (type == _sym_pointer || type == _sym_object)
        return sizeof(void *);
    if (type == _sym_atom)
        return sizeof(t_atom);
    return 0;
}

// Converts one stored element into an atom. memcpy is used because p is a computed byte address
// that need not be aligned for the type. An unknown type reads as the integer 0.
void read_value(t_symbol *type, const char *p, t_atom *out)
{
    if (type == _sym_char) {
        // Chars are read as unsigned, so a stored byte of 200 gives 200 and not -56.
        atom_setlong(out, static_cast<unsigned char>(*p));
    } else if (type == _sym_long) {
        t_atom_long v;
        std::memcpy(&v, p, sizeof v);
        atom_setlong(out, v);
    } else if (type == _sym_float32) {
        float v;
        std::memcpy(&v, p, sizeof v);
        atom_setfloat(out, v);
    } else if (type == _sym_float64) {
        double v;
        std::memcpy(&v, p, sizeof v);
        atom_setfloat(out, v);
    } else if (type == _sym_symbol) {
        t_symbol *v;
        std::memcpy(&v, p, sizeof v);
        // A null symbol field is reported as the empty symbol, so readers of the atom do not meet
        // a null symbol.
        atom_setsym(out, v ? v : gensym(""));
    } else if (type == _sym_pointer || type == _sym_object) {
        void *v;
        std::memcpy(&v, p, sizeof v);
        atom_setobj(out, v);
    } else if (type == _sym_atom) {
        std::memcpy(out, p, sizeof(t_atom));
    } else {
        atom_setlong(out, 0);
    }
}

// The reverse of read_value: it writes exactly elem_size(type) bytes at p, and nothing for an
// unknown type.
void write_value(t_symbol *type, char *p, const t_atom *in)
{
    // Only the low eight bits are kept: 300 is stored as 44, and -1 as 255.
    if (type == _sym_char) {
        *p = static_cast<char>(atom_getlong(in) & 0xFF);
    } else if (type == _sym_long) {
        t_atom_long v = atom_getlong(in);
        std::memcpy(p, &v, sizeof v);
    } else if (type == _sym_float32) {
        float v = atom_getfloat(in);
        std::memcpy(p, &v, sizeof v);
    } else if (type == _sym_float64) {
        // The atom carries a 32-bit float, so a double field gets only that precision: 0.1 arrives
        // as about 0.100000001.
        double v = atom_getfloat(in);
        std::memcpy(p, &v, sizeof v);
    } else if (type == _sym_symbol) {
        t_symbol *v = atom_getsym(in);
        std::memcpy(p, &v, sizeof v);
    } else if (type == _sym_pointer || type == _sym_object) {
        void *v = atom_getobj(in);
        std::memcpy(p, &v, sizeof v);
    } else if (type == _sym_atom) {
        std::memcpy(p, in, sizeof(t_atom));
    }
}

// The getter convention: the caller's array when it passed one, else a new one.
t_qib_err deliver(long available, long *ac, t_atom **av, auto fill)
{
    if (!ac || !av)
        return QIB_ERR_INVALID_PTR;
    // Both a positive count and a non-null array are needed to use the caller's memory. Callers
    // that want a new array pass a count of 0 and a null pointer.
    if (*ac > 0 && *av) {
        // Extra values are dropped silently: an attribute of four values read into room for one
        // yields the first, and *ac becomes 1.
        long n = std::min(*ac, available);
        for (long i = 0; i < n; ++i)
            fill(i, *av + i);
        *ac = n;
        return QIB_ERR_NONE;
    }
    if (available <= 0) {
        *ac = 0;
        *av = nullptr;
        return QIB_ERR_NONE;
    }
    // The caller owns this array and must release it with the same byte count, which free_atoms
    // works out from the returned *ac.
    auto *out = reinterpret_cast<t_atom *>(getbytes(static_cast<std::size_t>(available) * sizeof(t_atom)));
    if (!out) {
        *ac = 0;
        return QIB_ERR_OUT_OF_MEM;
    }
    for (long i = 0; i < available; ++i)
        fill(i, out + i);
    *ac = available;
    *av = out;
    return QIB_ERR_NONE;
}

// ac must be the count the getter reported, because freebytes is given the size of the block. An
// empty result needs no release.
void free_atoms(long ac, t_atom *av)
{
    if (av && ac > 0)
        freebytes(av, static_cast<std::size_t>(ac) * sizeof(t_atom));
}

// ---- default accessors ----

t_qib_err plain_get(void *, Attribute *a, long *ac, t_atom **av)
{
    // A plain value lives in the attribute itself, so the object argument is ignored. When such an
    // attribute is filed on a class, its instances share one value.
    std::size_t es = elem_size(a->a.type);
    return deliver(a->size, ac, av,
                   [&](long i, t_atom *out) { read_value(a->a.type, a->data + i * es, out); });
}

t_qib_err plain_set(void *, Attribute *a, long ac, t_atom *av)
{
    // An empty list leaves the old value in place and still reports success.
    if (ac <= 0 || !av)
        return QIB_ERR_NONE;
    // The old block is released using the old size, so data and size must change together. They
    // are reset before the allocation, so running out of memory leaves an empty attribute and not
    // a dangling pointer.
    std::size_t es = elem_size(a->a.type);
    if (a->data)
        freebytes(a->data, static_cast<std::size_t>(a->size) * es);
    a->data = nullptr;
    a->size = 0;
    if (!es)
        return QIB_ERR_NONE;
    char *mem = getbytes(static_cast<std::size_t>(ac) * es);
    if (!mem)
        return QIB_ERR_OUT_OF_MEM;
    std::memset(mem, 0, static_cast<std::size_t>(ac) * es);
    for (long i = 0; i < ac; ++i)
        write_value(a->a.type, mem + i * es, av + i);
    // The size follows the list that was set: writing three atoms turns a one-element attribute
    // into one with three.
    a->data = mem;
    a->size = ac;
    return QIB_ERR_NONE;
}

t_qib_err offset_get(void *x, AttrOffset *a, long *ac, t_atom **av)
{
    // The target is resolved here as well because attr_get passes its object on unchanged. The
    // offset counts from the start of that target.
    char *base = static_cast<char *>(object_attr_gettarget(x, a->a.name));
    return deliver(1, ac, av, [&](long, t_atom *out) { read_value(a->a.type, base + a->offset, out); });
}

t_qib_err offset_set(void *x, AttrOffset *a, long ac, t_atom *av)
{
    // Only the first atom is used. An empty list leaves the field unchanged and is not an error.
    if (ac < 1 || !av)
        return QIB_ERR_NONE;
    char *base = static_cast<char *>(object_attr_gettarget(x, a->a.name));
    write_value(a->a.type, base + a->offset, av);
    return QIB_ERR_NONE;
}

// Number of valid elements in the instance's array. An offsetcount of 0 means there is no count
// field, so the whole capacity counts as valid. Otherwise the stored count is clamped: with size
// 8, a count of 12 gives 8 and -1 gives 0, which keeps reads inside the array.
long stored_count(char *base, AttrOffsetArray *a)
{
    if (!a->offsetcount)
        return a->size;
    t_atom_long n;
    std::memcpy(&n, base + a->offsetcount, sizeof n);
    return std::clamp<long>(n, 0, a->size);
}

t_qib_err offset_array_get(void *x, AttrOffsetArray *a, long *ac, t_atom **av)
{
    char *base = static_cast<char *>(object_attr_gettarget(x, a->a.name));
    std::size_t es = elem_size(a->a.type);
    return deliver(stored_count(base, a), ac, av,
                   [&](long i, t_atom *out) { read_value(a->a.type, base + a->offset + i * es, out); });
}

t_qib_err offset_array_set(void *x, AttrOffsetArray *a, long ac, t_atom *av)
{
    // Unlike the single-value setter, this one accepts an empty list, which sets the count to 0 or
    // clears the array.
    if (ac < 0 || (!av && ac > 0))
        return QIB_ERR_NONE;
    char *base = static_cast<char *>(object_attr_gettarget(x, a->a.name));
    std::size_t es = elem_size(a->a.type);
    long n = std::min(ac, a->size);
    for (long i = 0; i < n; ++i)
        write_value(a->a.type, base + a->offset + i * es, av + i);
    // With a count field, the elements past n keep their old bytes, but stored_count hides them
    // from the getter.
    if (a->offsetcount) {
        t_atom_long c = static_cast<t_atom_long>(n);
        std::memcpy(base + a->offsetcount, &c, sizeof c);
    } else if (a->a.type != _sym_atom) {
        // Without a count field the getter returns the full capacity, so the tail must be cleared
        // or old values would show. Setting 3 values in an array of 8 zeroes elements 3 to 7. Atom
        // arrays are exempt and keep their tail.
        std::memset(base + a->offset + n * es, 0, static_cast<std::size_t>(a->size - n) * es);
    }
    return QIB_ERR_NONE;
}

// ---- filter wrappers ----

t_qib_err filterget_wrap(void *x, _attr *a, long *ac, t_atom **av)
{
    // The getter runs first and the filter then edits the resulting atoms in place. The default
    // getters deliver copies, so the stored value stays unfiltered.
    auto get = reinterpret_cast<attr_getfn>(a->get);
    t_qib_err r = get(x, a, ac, av);
    if (a->filterget && ac && av)
        object_method(a->filterget, _sym_filter, *ac, *av, x, a);
    return r;
}

t_qib_err filterset_wrap(void *x, _attr *a, long ac, t_atom *av)
{
    // The filter works on a copy, so the caller's atoms are not altered. A list of 300 atoms
    // reaches the filter and the setter as 256.
    t_atom copy[kSetterBuffer];
    long n = std::clamp<long>(ac, 0, kSetterBuffer);
    if (av && n)
        std::memcpy(copy, av, static_cast<std::size_t>(n) * sizeof(t_atom));
    if (a->filterset)
        object_method(a->filterset, _sym_filter, n, copy, x, a);
    return reinterpret_cast<attr_setfn>(a->set)(x, a, n, copy);
}

// ---- the attribute classes ----

void attr_free_fn(_attr *a)
{
    // The attribute owns both of its filters from the moment install_filter accepts them.
    if (a->filterget)
        object_free(a->filterget);
    if (a->filterset)
        object_free(a->filterset);
    a->filterget = a->filterset = nullptr;
    AttrKind k;
    // Only a plain attribute owns its value; the other two kinds point into an instance. attr_kind
    // consults the live list, so the block is released only while the attribute is still listed
    // there.
    if (attr_kind(a, k) && k == AttrKind::plain) {
        auto *p = reinterpret_cast<Attribute *>(a);
        if (p->data)
            freebytes(p->data, static_cast<std::size_t>(p->size) * elem_size(a->type));
        p->data = nullptr;
    }
}

t_symbol *m_getname(_attr *a) { return a ? a->name : gensym(""); }
t_symbol *m_gettype(_attr *a) { return a ? a->type : gensym(""); }
// Tests only the general opaque flag, whereas attr_usercanget also refuses attributes that are
// closed to users alone.
long m_canget(_attr *a) { return a && !(a->flags & ATTR_GET_OPAQUE); }
long m_canset(_attr *a) { return a && !(a->flags & ATTR_SET_OPAQUE); }
long m_attr_size(_attr *a) { return attr_getsize(a); }
// Stores the offset as given. The span is compared with the instance size when the attribute is
// added to a class or object, not here.
t_qib_err m_setoffset(AttrOffset *a, long v)
{
    if (!a)
        return QIB_ERR_INVALID_PTR;
    a->offset = v;
    return 0;
}
long m_getoffset(AttrOffset *a) { return a ? a->offset : 0; }
t_qib_err m_arr_setoffset(AttrOffsetArray *a, long v)
{
    if (!a)
        return QIB_ERR_INVALID_PTR;
    a->offset = v;
    return 0;
}
long m_arr_getoffset(AttrOffsetArray *a) { return a ? a->offset : 0; }
t_qib_err m_arr_setoffsetcount(AttrOffsetArray *a, long v)
{
    if (!a)
        return QIB_ERR_INVALID_PTR;
    a->offsetcount = v;
    return 0;
}
long m_arr_getoffsetcount(AttrOffsetArray *a) { return a ? a->offsetcount : 0; }
t_qib_err m_arr_setsize(AttrOffsetArray *a, long v)
{
    if (!a)
        return QIB_ERR_INVALID_PTR;
    a->size = v;
    return 0;
}
void *m_register(_attr *a, t_symbol *ns, t_symbol *name) { return object_register(ns, name, a); }

// Builds one of the three attribute classes with the methods they share. The shared methods work
// because each of the structs starts with an _attr. No constructor is passed, since new_attr
// allocates the instances directly.
t_class *make_attr_class(const char *name, long size)
{
    t_class *c = class_new(name, nullptr, as_method<attr_free_fn>(), size, nullptr, ARG_DIRECT, 0);
    if (!c)
        return nullptr;
    add_direct<widen<&m_getname>>(c, "getname");
    add_direct<widen<&m_gettype>>(c, "gettype");
    add_direct<widen<&attr_getmethod>>(c, "getmethod");
    add_direct<widen<&attr_getmethodtype>>(c, "getmethodtype");
    add_direct<widen<&m_canget>>(c, "canget");
    add_direct<widen<&m_canset>>(c, "canset");
    add_direct<widen<&attr_usercanget>>(c, "usercanget");
    add_direct<widen<&attr_usercanset>>(c, "usercanset");
    add_direct<widen<&attr_filterget>>(c, "filterget");
    add_direct<widen<&attr_filterset>>(c, "filterset");
    add_direct<widen<&attr_get>>(c, "get");
    add_direct<widen<&attr_set>>(c, "set");
    // The value can be reached under two pairs of names, and both lead to the same functions, so
    // filters apply either way.
    add_direct<widen<&attr_get>>(c, "getvalueof");
    add_direct<widen<&attr_set>>(c, "setvalueof");
    add_direct<widen<&m_register>>(c, "register");
    add_direct<&method_true>(c, "class_attribute");
    return c;
}

// Allocates the attribute and fills the common part; the callers add the fields of their own kind.
// Getter and setter fall back to the defaults separately, so a custom getter can be paired with
// the default setter.
void *new_attr(t_class *c, const char *name, t_symbol *type, long flags, method get, method set, method dget,
               method dset)
{
    if (!c)
        return nullptr;
    auto *a = static_cast<_attr *>(object_alloc(c));
    if (!a)
        return nullptr;
    a->name = gensym(name ? name : "");
    a->type = type ? type : gensym("");
    a->flags = flags;
    a->get = get ? get : dget;
    a->set = set ? set : dset;
    // An unknown type is only reported; the attribute is still returned, and write_value stores
    // nothing for it.
    if (!elem_size(a->type))
        post("plk.attribute: unknown type");
    return a;
}

// The span of the instance an offset attribute touches; false when it falls outside.
bool fits(t_class *c, _attr *a)
{
    AttrKind k;
    // A plain attribute does not touch the instance, so there is no span to check.
    if (!attr_kind(a, k) || k == AttrKind::plain)
        return true;
    auto size = static_cast<std::size_t>(c->c_size);
    std::size_t es = elem_size(a->type);
    if (k == AttrKind::offset) {
        long off = reinterpret_cast<AttrOffset *>(a)->offset;
        // The end may equal the size exactly: an 8-byte double at offset 24 fits an instance of 32
        // bytes, while at offset 28 it would end at 36 and is refused.
        return off >= 0 && static_cast<std::size_t>(off) + es <= size;
    }
    auto *arr = reinterpret_cast<AttrOffsetArray *>(a);
    // Negative values must be refused before the casts below, which would turn them into huge
    // unsigned numbers and could wrap the sum.
    if (arr->offset < 0 || arr->size < 0 || arr->offsetcount < 0)
        return false;
    if (static_cast<std::size_t>(arr->offset) + static_cast<std::size_t>(arr->size) * es > size)
        return false;
    // The count field has its own place in the instance and is always read and written as a
    // t_atom_long, whatever the element type.
    return !arr->offsetcount || static_cast<std::size_t>(arr->offsetcount) + sizeof(t_atom_long) <= size;
}

// Finds the instance's own attribute table, kept in its obex under _sym_attributes. With make set,
// a missing table is created. Null means that the object has no obex, or that there is no table
// and none was made.
t_hashtab *object_table(void *x, bool make)
{
    t_hashtab *obex = object_obex_get(x);
    if (!obex)
        return nullptr;
    void *v = nullptr;
    if (hashtab_lookup(obex, _sym_attributes, &v) == 0 && v)
        return static_cast<t_hashtab *>(v);
    if (!make)
        return nullptr;
    t_hashtab *t = hashtab_new(kObjectAttrSlots);
    // A table that could not be filed would be unreachable later, so it is freed at once.
    if (t && hashtab_store(obex, _sym_attributes, t) != 0) {
        object_free(t);
        return nullptr;
    }
    return t;
}

// A null class counts as having no attributes, so callers can pass on the result of object_class
// without a separate test.
bool no_attributes(t_class *c) { return !c || (c->c_flags & CLASS_FLAG_NOATTRIBUTES); }

// Set with release order at the end of attribute_init and read with acquire order in
// attribute_accessor, so a thread that sees true also sees the finished classes.
std::atomic<bool> s_attributes_ready{false};

} // namespace

// Maps a message selector to the shared read or write entry: for an attribute "color", "getcolor"
// selects the dump and "color" the setter. A null result with *refused set means the attribute
// exists but its flags bar users. *refused is written only in that case, so the caller must clear
// it beforehand.
t_messlist *attribute_dispatch_entry(void *x, t_symbol *sel, bool *refused)
{
    t_attr *a = nullptr;
    long get = 0;
    if (!object_attr_method(x, sel, &a, &get) || !a)
        return nullptr;
    if (get ? attr_usercanget(a) : attr_usercanset(a))
        return get ? &s_mess_getdump : &s_mess_setvalueof;
    *refused = true;
    return nullptr;
}

// Returns the accessor itself, without checking the user flags. Until start-up has finished it
// returns null and leaves both outputs untouched.
method attribute_accessor(void *x, t_symbol *s, void **attr, bool *is_getter)
{
    if (!s_attributes_ready.load(std::memory_order_acquire))
        return nullptr;
    t_attr *a = nullptr;
    long get = 0;
    method fn = object_attr_method(x, s, &a, &get);
    *attr = a;
    *is_getter = get != 0;
    return fn;
}

bool attr_kind(const void *a, AttrKind &kind)
{
    // The live check has to come first, because class_of reads from the object's memory.
    if (!a || !live_contains(a))
        return false;
    t_class *c = class_of(a);
    // Before attribute_init the class pointers are null, so the extra test on c stops a null class
    // from matching them. kind is written only when the result is true.
    if (c == s_attribute && c)
        kind = AttrKind::plain;
    else if (c == s_offset && c)
        kind = AttrKind::offset;
    else if (c == s_offset_array && c)
        kind = AttrKind::offset_array;
    else
        return false;
    return true;
}

void attribute_init()
{
    // Selectors for attributes run these two functions through the dispatcher; the entries are
    // prepared before any attribute can be found.
    s_mess_getdump = method_entry<&object_attr_getdump>(gensym("g_mess_attr_getdump"));
    s_mess_setvalueof = method_entry<widen<&object_attr_setvalueof>>(gensym("g_mess_attr_setvalueof"));
    s_attribute = make_attr_class("attribute", sizeof(Attribute));
    // Each class is handled on its own, so if one cannot be created the others are still
    // registered.
    if (s_attribute) {
        add_direct<widen<&m_attr_size>>(s_attribute, "getsize");
        class_register(gensym("nobox"), s_attribute);
    }
    s_offset = make_attr_class("attr_offset", sizeof(AttrOffset));
    if (s_offset) {
        add_direct<widen<&m_attr_size>>(s_offset, "getsize");
        add_direct<widen<&m_setoffset>>(s_offset, "offset");
        add_direct<widen<&m_getoffset>>(s_offset, "getoffset");
        class_register(gensym("nobox"), s_offset);
    }
    s_offset_array = make_attr_class("attr_offset_array", sizeof(AttrOffsetArray));
    if (s_offset_array) {
        add_direct<widen<&m_arr_setoffset>>(s_offset_array, "offset");
        add_direct<widen<&m_arr_getoffset>>(s_offset_array, "getoffset");
        add_direct<widen<&m_arr_setoffsetcount>>(s_offset_array, "offsetcount");
        add_direct<widen<&m_arr_getoffsetcount>>(s_offset_array, "getoffsetcount");
        add_direct<widen<&m_arr_setsize>>(s_offset_array, "size");
        add_direct<widen<&m_attr_size>>(s_offset_array, "getsize");
        class_register(gensym("nobox"), s_offset_array);
    }
    // This must remain the last step, since it lets attribute_accessor start looking attributes
    // up.
    s_attributes_ready.store(true, std::memory_order_release);
}

} // namespace qib

using namespace qib;

extern "C" {

t_attr *attribute_new(const char *name, t_symbol *type, long flags, method get, method set)
{
    auto *a = static_cast<Attribute *>(new_attr(s_attribute, name, type, flags, get, set,
                                                reinterpret_cast<method>(plain_get),
                                                reinterpret_cast<method>(plain_set)));
    if (!a)
        return nullptr;
    // A new attribute starts with one zeroed element, so it reads as a single zero value before
    // the first set. If this allocation fails, the attribute is still returned, with size 0.
    std::size_t es = elem_size(a->a.type);
    a->size = 0;
    a->data = nullptr;
    if (es && (a->data = getbytes(es))) {
        std::memset(a->data, 0, es);
        a->size = 1;
    }
    return &a->a;
}

// The offset is not checked here, as the class is not known yet; class_addattr and object_addattr
// do that.
t_attr *attr_offset_new(const char *name, t_symbol *type, long flags, method get, method set, long offset)
{
    auto *a = static_cast<AttrOffset *>(new_attr(s_offset, name, type, flags, get, set,
                                                 reinterpret_cast<method>(offset_get),
                                                 reinterpret_cast<method>(offset_set)));
    if (!a)
        return nullptr;
    a->offset = offset;
    return &a->a;
}

// Mind the argument order: the offset of the count field comes before the offset of the array.
// Pass 0 as offsetcount when the instance has no count field.
t_attr *attr_offset_array_new(const char *name, t_symbol *type, long size, long flags, method get, method set,
                              long offsetcount, long offset)
{
    auto *a = static_cast<AttrOffsetArray *>(new_attr(s_offset_array, name, type, flags, get, set,
                                                      reinterpret_cast<method>(offset_array_get),
                                                      reinterpret_cast<method>(offset_array_set)));
    if (!a)
        return nullptr;
    a->offset = offset;
    a->size = size;
    a->offsetcount = offsetcount;
    return &a->a;
}

long attribute_sizeof(t_symbol *type)
{
    std::size_t n = elem_size(type);
    if (!n)
        post("plk.attribute: unknown type");
    return static_cast<long>(n);
}

t_qib_err class_addattr(t_class *c, t_attr *attr)
{
    _attr *a = as_attr(attr);
    if (!c || !a || !a->name)
        return QIB_ERR_INVALID_PTR;
    // An attribute that would reach past the end of the instance is refused and not filed, so the
    // default accessors stay within the object's memory.
    if (!fits(c, a))
        return QIB_ERR_GENERIC;
    // The table is created with the first attribute, so c_attributes stays null for a class
    // without any, and lookups test for that.
    if (!c->c_attributes && !(c->c_attributes = hashtab_new(kClassAttrSlots)))
        return QIB_ERR_GENERIC;
    return hashtab_store(static_cast<t_hashtab *>(c->c_attributes), a->name, a);
}

t_qib_err object_addattr(void *x, t_attr *attr)
{
    _attr *a = as_attr(attr);
    if (!x || !a || !a->name)
        return QIB_ERR_INVALID_PTR;
    // The span is checked against the object's own class, although the attribute is then filed
    // only on this instance.
    t_class *c = object_class(x);
    if (!c || !fits(c, a))
        return QIB_ERR_GENERIC;
    t_hashtab *t = object_table(x, true);
    if (!t)
        return QIB_ERR_GENERIC;
    return hashtab_store(t, a->name, a);
}

t_qib_err object_deleteattr(void *x, t_symbol *name)
{
    if (!x || !name)
        return QIB_ERR_INVALID_PTR;
    // Only the instance's own table is searched, so a class attribute cannot be removed from a
    // single object.
    t_hashtab *t = object_table(x, false);
    return t ? hashtab_delete(t, name) : QIB_ERR_GENERIC;
}

t_qib_err object_chuckattr(void *x, t_symbol *name)
{
    if (!x || !name)
        return QIB_ERR_INVALID_PTR;
    t_hashtab *t = object_table(x, false);
    return t ? hashtab_chuckkey(t, name) : QIB_ERR_GENERIC;
}

long attr_symcompare(void *attr, void *name)
{
    _attr *a = as_attr(attr);
    // Names are interned symbols, so comparing pointers is enough.
    return a && name && a->name == static_cast<t_symbol *>(name);
}

t_symbol *attr_getname(t_attr *attr)
{
    _attr *a = as_attr(attr);
    return a ? a->name : gensym("");
}
t_symbol *attr_gettype(t_attr *attr)
{
    _attr *a = as_attr(attr);
    return a ? a->type : gensym("");
}
long attr_getflags(t_attr *attr)
{
    _attr *a = as_attr(attr);
    return a ? a->flags : 0;
}

// For an offset array this is the capacity, not the number of values in use, which depends on the
// instance and comes from stored_count. For a plain attribute it is the current number of
// elements.
long attr_getsize(t_attr *attr)
{
    AttrKind k;
    if (!attr_kind(attr, k))
        return 0;
    switch (k) {
    case AttrKind::plain:
        return reinterpret_cast<Attribute *>(attr)->size;
    case AttrKind::offset:
        return 1;
    case AttrKind::offset_array:
        return reinterpret_cast<AttrOffsetArray *>(attr)->size;
    }
    return 0;
}

// The point where filters take effect: with a filter installed, the wrapper is returned in place
// of the accessor. The choice is made on each call, so a pointer kept from earlier does not follow
// a later change of filter.
method attr_getmethod(t_attr *attr, t_symbol *s)
{
    _attr *a = as_attr(attr);
    if (!a)
        return nullptr;
    if (s == _sym_get)
        return a->filterget ? reinterpret_cast<method>(filterget_wrap) : a->get;
    if (s == _sym_set)
        return a->filterset ? reinterpret_cast<method>(filterset_wrap) : a->set;
    return nullptr;
}

long attr_getmethodtype(t_attr *attr, t_symbol *s)
{
    _attr *a = as_attr(attr);
    if (!a)
        return ARG_GIMME;
    // The first matching bit wins, in the order written: for a read, 0x60000 holds both 0x20000
    // and 0x40000 and gives 66. The write masks are the read masks shifted left by eight bits.
    long f = a->flags;
    if (s == _sym_get)
        return f & 0x80000 ? 68 : f & 0x20000 ? 66 : f & 0x40000 ? 67 : f & 0x10000 ? 65 : ARG_GIMME;
    if (s == _sym_set)
        return f & 0x8000000 ? 68 : f & 0x2000000 ? 66 : f & 0x4000000 ? 67 : f & 0x1000000 ? 65 : ARG_GIMME;
    return ARG_GIMME;
}

long attr_usercanget(t_attr *attr)
{
    _attr *a = as_attr(attr);
    return a && !(a->flags & (ATTR_GET_OPAQUE | ATTR_GET_OPAQUE_USER));
}

long attr_usercanset(t_attr *attr)
{
    _attr *a = as_attr(attr);
    return a && !(a->flags & (ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER));
}

t_qib_err attr_get(t_attr *attr, void *x, long *ac, t_atom **av)
{
    method fn = attr_getmethod(attr, _sym_get);
    return fn ? reinterpret_cast<attr_getfn>(fn)(x, attr, ac, av) : QIB_ERR_GENERIC;
}

t_qib_err attr_set(t_attr *attr, void *x, long ac, t_atom *av)
{
    method fn = attr_getmethod(attr, _sym_set);
    return fn ? reinterpret_cast<attr_setfn>(fn)(x, attr, ac, av) : QIB_ERR_GENERIC;
}

static t_qib_err install_filter(t_attr *attr, void *filter, bool get)
{
    _attr *a = as_attr(attr);
    if (!a)
        return QIB_ERR_INVALID_PTR;
    // A filter without a "filter" method is refused. object_getmethod answers with method_false in
    // that case, so a test for null would not catch it.
    if (filter && object_getmethod(filter, _sym_filter) == reinterpret_cast<method>(method_false))
        return QIB_ERR_GENERIC;
    void *&slot = get ? a->filterget : a->filterset;
    // The previous filter is freed because the attribute owned it, except when the same object is
    // installed again. Passing null therefore removes the current filter.
    if (slot && slot != filter)
        object_free(slot);
    slot = filter;
    return QIB_ERR_NONE;
}

t_qib_err attr_filterget(t_attr *a, void *filter) { return install_filter(a, filter, true); }
t_qib_err attr_filterset(t_attr *a, void *filter) { return install_filter(a, filter, false); }

t_attr *object_attr_get(void *x, t_symbol *name)
{
    t_class *c = object_class(x);
    if (no_attributes(c) || !name)
        return nullptr;
    void *v = nullptr;
    // The class table is searched first, so an instance attribute with the same name as a class
    // attribute stays hidden.
    if (c->c_attributes && hashtab_lookup(static_cast<t_hashtab *>(c->c_attributes), name, &v) == 0 && v)
        return static_cast<t_attr *>(v);
    if (t_hashtab *t = object_table(x, false))
        if (hashtab_lookup(t, name, &v) == 0 && v)
            return static_cast<t_attr *>(v);
    // As a last resort, an object whose class has its own attr_get method may supply the attribute
    // itself.
    if (is_obex_object(x) && class_mess(c, _sym_attr_get))
        return static_cast<t_attr *>(object_method(x, _sym_attr_get, name));
    return nullptr;
}

t_qib_err object_attr_getnames(void *x, long *count, t_symbol ***names)
{
    if (!count || !names)
        return QIB_ERR_INVALID_PTR;
    *count = 0;
    *names = nullptr;
    t_class *c = object_class(x);
    if (no_attributes(c))
        return QIB_ERR_NONE;
    // An object with its own attr_getnames method answers alone; the tables are not added to its
    // list.
    if (is_obex_object(x) && class_mess(c, _sym_attr_getnames))
        return static_cast<t_qib_err>(
            reinterpret_cast<t_ptr_int>(object_method(x, _sym_attr_getnames, count, names)));
    std::vector<t_symbol *> all;
    // Class names come first and instance names after them. A name present in both tables is
    // listed twice.
    for (t_hashtab *t : {static_cast<t_hashtab *>(c->c_attributes), object_table(x, false)}) {
        long n = 0;
        t_symbol **keys = nullptr;
        if (t && hashtab_getkeys(t, &n, &keys) == 0 && keys) {
            all.insert(all.end(), keys, keys + n);
            freebytes(keys, static_cast<std::size_t>(n) * sizeof(t_symbol *));
        }
    }
    if (all.empty())
        return QIB_ERR_NONE;
    // The caller owns this array and frees it as *count symbol pointers. With no names at all, the
    // outputs stay 0 and null.
    auto *out = reinterpret_cast<t_symbol **>(getbytes(all.size() * sizeof(t_symbol *)));
    if (!out)
        return QIB_ERR_OUT_OF_MEM;
    std::copy(all.begin(), all.end(), out);
    *count = static_cast<long>(all.size());
    *names = out;
    return QIB_ERR_NONE;
}

// Lets an object redirect an attribute to another object that holds the data. Without such a
// method, or when it returns null, x itself is the target.
void *object_attr_gettarget(void *x, t_symbol *name)
{
    if (is_obex_object(x) && class_mess(class_of(x), _sym_attr_gettarget))
        if (void *t = object_method(x, _sym_attr_gettarget, name))
            return t;
    return x;
}

method class_attr_method(t_class *c, t_symbol *s, t_attr **attr, long *get)
{
    // Both outputs are cleared before any test, so a failed lookup leaves null and 0 behind.
    if (attr)
        *attr = nullptr;
    if (get)
        *get = 0;
    if (no_attributes(c) || !s || !c->c_attributes)
        return nullptr;
    // A selector starting with "get" means a read of the name that follows: "getcolor" looks up
    // "color" and returns its getter, while "color" returns the setter.
    bool is_get = std::strncmp(s->s_name, "get", 3) == 0;
    t_symbol *name = is_get ? gensym(s->s_name + 3) : s;
    void *v = nullptr;
    if (hashtab_lookup(static_cast<t_hashtab *>(c->c_attributes), name, &v) != 0 || !v)
        return nullptr;
    if (attr)
        *attr = static_cast<t_attr *>(v);
    if (get)
        *get = is_get;
    return attr_getmethod(static_cast<t_attr *>(v), is_get ? _sym_get : _sym_set);
}

method object_attr_method(void *x, t_symbol *s, t_attr **attr, long *get)
{
    if (attr)
        *attr = nullptr;
    if (get)
        *get = 0;
    t_class *c = object_class(x);
    if (no_attributes(c) || !s)
        return nullptr;
    // The class has precedence; the instance table is searched with the same "get" rule only when
    // the class yields no method.
    if (method m = class_attr_method(c, s, attr, get))
        return m;
    t_hashtab *t = object_table(x, false);
    if (!t)
        return nullptr;
    bool is_get = std::strncmp(s->s_name, "get", 3) == 0;
    t_symbol *name = is_get ? gensym(s->s_name + 3) : s;
    void *v = nullptr;
    if (hashtab_lookup(t, name, &v) != 0 || !v)
        return nullptr;
    if (attr)
        *attr = static_cast<t_attr *>(v);
    if (get)
        *get = is_get;
    return attr_getmethod(static_cast<t_attr *>(v), is_get ? _sym_get : _sym_set);
}

long object_attr_usercanget(void *x, t_symbol *name) { return attr_usercanget(object_attr_get(x, name)); }
long object_attr_usercanset(void *x, t_symbol *name) { return attr_usercanset(object_attr_get(x, name)); }

// The attribute and the object that holds it: x, or the object inside x when x is a box.
static t_attr *find_holder(void *&x, t_symbol *name)
{
    // x is tried before its inner object, so a box's own attribute wins over one of the same name
    // inside. x is changed only when the inner object holds the attribute.
    if (t_attr *a = object_attr_get(x, name))
        return a;
    if (void *inner = g_obex_up.box_inner(x); inner && inner != x)
        if (t_attr *a = object_attr_get(inner, name)) {
            x = inner;
            return a;
        }
    return nullptr;
}

t_qib_err object_attr_getvalueof(void *x, t_symbol *name, long *ac, t_atom **av)
{
    // find_holder may replace its argument, so it works on a copy.
    void *holder = x;
    t_attr *a = find_holder(holder, name);
    if (!a)
        return QIB_ERR_GENERIC;
    method fn = attr_getmethod(a, _sym_get);
    if (!fn)
        return QIB_ERR_GENERIC;
    // The target is looked up from the holder, which may be the object inside the box. The ac and
    // av rules are those of deliver: a zero count and null array ask for a new array that the
    // caller must free.
    return reinterpret_cast<attr_getfn>(fn)(object_attr_gettarget(holder, name), a, ac, av);
}

t_qib_err object_attr_setvalueof(void *x, t_symbol *name, long ac, t_atom *av)
{
    void *holder = x;
    t_attr *a = find_holder(holder, name);
    if (!a)
        return QIB_ERR_GENERIC;
    method fn = attr_getmethod(a, _sym_set);
    if (!fn)
        return QIB_ERR_GENERIC;
    t_qib_err r = reinterpret_cast<attr_setfn>(fn)(object_attr_gettarget(holder, name), a, ac, av);
    // The notice goes out from x, the object the caller named, even when the value belongs to the
    // inner object. It is sent whatever the setter returned.
    object_notify(x, _sym_attr_modified, a);
    return r;
}

// Handles a "getname" message by sending the value out through the object's dumpout method,
// labelled with the bare name. An object without that method is left alone and its getter is not
// run.
void object_attr_getdump(void *x, t_symbol *s, long, t_atom *)
{
    if (!s || std::strncmp(s->s_name, "get", 3) != 0 || !is_obex_object(x))
        return;
    if (!class_mess(class_of(x), _sym_dumpout))
        return;
    t_symbol *name = gensym(s->s_name + 3);
    // A count of 0 and a null array make the getter allocate, so the atoms must be freed once
    // dumpout has returned.
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x, name, &ac, &av) != 0)
        return;
    object_method(x, _sym_dumpout, name, ac, av);
    free_atoms(ac, av);
}

t_atom_long object_attr_getlong(void *x, t_symbol *name)
{
    t_atom a;
    t_atom *av = &a;
    // Offering one atom on the stack avoids an allocation, and an attribute with several values
    // gives its first. A missing attribute and a stored zero both return 0.
    long ac = 1;
    return object_attr_getvalueof(x, name, &ac, &av) == 0 && ac > 0 ? atom_getlong(&a) : 0;
}

t_atom_float object_attr_getfloat(void *x, t_symbol *name)
{
    t_atom a;
    t_atom *av = &a;
    long ac = 1;
    return object_attr_getvalueof(x, name, &ac, &av) == 0 && ac > 0 ? atom_getfloat(&a) : 0.0f;
}

t_symbol *object_attr_getsym(void *x, t_symbol *name)
{
    t_atom a;
    t_atom *av = &a;
    long ac = 1;
    // Null means that nothing could be read, whereas a null symbol field arrives as the empty
    // symbol through read_value.
    return object_attr_getvalueof(x, name, &ac, &av) == 0 && ac > 0 ? atom_getsym(&a) : nullptr;
}

void *object_attr_getobj(void *x, t_symbol *name)
{
    t_atom a;
    t_atom *av = &a;
    long ac = 1;
    return object_attr_getvalueof(x, name, &ac, &av) == 0 && ac > 0 ? atom_getobj(&a) : nullptr;
}

char object_attr_getchar(void *x, t_symbol *name)
{
    // The low byte is taken as signed: a stored 200 comes back as -56 where char is signed, while
    // object_attr_getlong returns 200.
    return static_cast<char>(static_cast<signed char>(object_attr_getlong(x, name) & 0xFF));
}

static t_qib_err set_one(void *x, t_symbol *name, t_atom a)
{
    if (!x || !name)
        return QIB_ERR_GENERIC;
    return object_attr_setvalueof(x, name, 1, &a);
}

t_qib_err object_attr_setlong(void *x, t_symbol *name, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return set_one(x, name, a);
}
t_qib_err object_attr_setfloat(void *x, t_symbol *name, double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return set_one(x, name, a);
}
t_qib_err object_attr_setsym(void *x, t_symbol *name, t_symbol *v)
{
    t_atom a;
    atom_setsym(&a, v);
    return set_one(x, name, a);
}
t_qib_err object_attr_setobj(void *x, t_symbol *name, void *v)
{
    t_atom a;
    atom_setobj(&a, v);
    return set_one(x, name, a);
}
t_qib_err object_attr_setchar(void *x, t_symbol *name, unsigned char v)
{
    t_atom a;
    atom_setlong(&a, v);
    return set_one(x, name, a);
}

// A template cannot have C linkage, so it needs its own extern "C++" inside this block.
extern "C++" template <class T, class Conv>
long get_array(void *x, t_symbol *name, long limit, T *values, Conv conv)
{
    if (!x || !name || !values)
        return 0;
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x, name, &ac, &av) != 0)
        return 0;
    // At most limit values are written, but the return value is the full count: 8 values with a
    // limit of 4 fill 4 entries and return 8. A caller must not use the result as the number of
    // entries filled.
    for (long i = 0; i < ac && i < limit; ++i)
        values[i] = conv(av + i);
    free_atoms(ac, av);
    return ac;
}

long object_attr_getlong_array(void *x, t_symbol *name, long limit, t_atom_long *values)
{
    return get_array(x, name, limit, values, [](t_atom *a) { return atom_getlong(a); });
}
long object_attr_getchar_array(void *x, t_symbol *name, long limit, unsigned char *values)
{
    return get_array(x, name, limit, values,
                     [](t_atom *a) { return static_cast<unsigned char>(atom_getlong(a) & 0xFF); });
}
long object_attr_getfloat_array(void *x, t_symbol *name, long limit, float *values)
{
    return get_array(x, name, limit, values, [](t_atom *a) { return atom_getfloat(a); });
}
long object_attr_getdouble_array(void *x, t_symbol *name, long limit, double *values)
{
    return get_array(x, name, limit, values, [](t_atom *a) { return static_cast<double>(atom_getfloat(a)); });
}
long object_attr_getsym_array(void *x, t_symbol *name, long limit, t_symbol **values)
{
    return get_array(x, name, limit, values, [](t_atom *a) { return atom_getsym(a); });
}

extern "C++" template <class T, class Set>
t_qib_err set_array(void *x, t_symbol *name, long count, const T *values, Set set)
{
    if (!x || !name || !values)
        return QIB_ERR_GENERIC;
    t_atom buf[kSetterBuffer];
    // A negative count becomes 0 and a count of 300 is cut to 256. A count of 0 still reaches the
    // setter, where it empties an offset array but leaves a single value unchanged.
    long n = std::clamp<long>(count, 0, kSetterBuffer);
    for (long i = 0; i < n; ++i)
        set(buf + i, values[i]);
    return object_attr_setvalueof(x, name, n, buf);
}

t_qib_err object_attr_setlong_array(void *x, t_symbol *name, long count, const t_atom_long *values)
{
    return set_array(x, name, count, values, [](t_atom *a, t_atom_long v) { atom_setlong(a, v); });
}
t_qib_err object_attr_setchar_array(void *x, t_symbol *name, long count, const unsigned char *values)
{
    return set_array(x, name, count, values, [](t_atom *a, unsigned char v) { atom_setlong(a, v); });
}
t_qib_err object_attr_setfloat_array(void *x, t_symbol *name, long count, const float *values)
{
    return set_array(x, name, count, values, [](t_atom *a, float v) { atom_setfloat(a, v); });
}
t_qib_err object_attr_setdouble_array(void *x, t_symbol *name, long count, const double *values)
{
    return set_array(x, name, count, values, [](t_atom *a, double v) { atom_setfloat(a, v); });
}
t_qib_err object_attr_setsym_array(void *x, t_symbol *name, long count, t_symbol *const *values)
{
    return set_array(x, name, count, values, [](t_atom *a, t_symbol *v) { atom_setsym(a, v); });
}

static bool is_marked(const t_atom &a)
{
    // The type is tested first because the symbol field of an atom means something only for A_SYM.
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@';
}

// Counts the ordinary arguments before the first "@name": for "3 4 @size 5" the result is 2.
// Without any mark it is ac, and a negative ac gives 0.
long attr_args_offset(long ac, const t_atom *av)
{
    if (!av || ac < 1)
        return ac < 0 ? 0 : ac;
    for (long i = 0; i < ac; ++i)
        if (is_marked(av[i]))
            return i;
    return ac;
}

void attr_args_process(void *x, long ac, t_atom *av)
{
    if (!av || ac < 1)
        return;
    long i = attr_args_offset(ac, av);
    // At the top of each round, av[i] is a marked symbol or i equals ac, so the name can be read
    // without another check.
    while (i < ac) {
        t_symbol *name = gensym(av[i].a_w.w_sym->s_name + 1);
        long j = i + 1;
        // The values run up to the next mark: for "@size 10 20 @name foo" the first round stops at
        // j = 3 with n = 2, and the second at j = 5 with n = 1.
        while (j < ac && !is_marked(av[j]))
            ++j;
        long n = j - i - 1;
        // A trailing name without values is skipped silently, but a name followed directly by
        // another one is still sent, with no arguments.
        if (n == 0 && j == ac)
            break; // a name at the very end
        // The value is sent as a message bearing the attribute's name, and only if users may set
        // it. A refused or unknown name is reported, and processing goes on with the next one.
        if (object_attr_usercanset(x, name))
            object_method(x, name, n, av + i + 1);
        else
            qib_error("%s: \"%s\" is not a valid attribute argument", object_classname(x)->s_name,
                      name->s_name);
        i = j;
    }
}

} // extern "C"
