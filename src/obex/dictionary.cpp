// The dictionary: a linked list of key/value entries in order of appending, whose values are
// atoms; a list value is a dictionary array. An entry frees its value's object only when this API
// made it (a nested dictionary from dict_new or an array from dictarray_new): objects of others
// that were stored as values stay theirs.
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_set>

#include <qib/qib_containers.h>

#include "kernel/classes.h"
#include "kernel/method_table.h"
#include "obex/linklist.h"
#include "kernel/trunc_long.h"

// Stores key/value pairs as small objects in a linked list, and arrays of atoms as objects that
// can be values themselves. An append wraps a copied atom in an entry; a read finds the first
// entry with the key, copies its atom out and converts it if a number is wanted. Freeing an entry
// or array passes through free_value, which releases nested dictionaries and arrays made here and
// so works down through the nesting. The entry and array classes are set up once, before the first
// object is made.
struct _dictentry {
    t_tinyobject d_ob;
    t_symbol *d_key;
    t_atom d_value;
};

// An array value. a_values and a_count change together: the block holds exactly a_count atoms,
// with no spare capacity.
struct _dictarray {
    t_tinyobject a_ob;
    t_atom *a_values; // sysmem_newptr, null when empty
    std::size_t a_count;
};

namespace {

t_messlist *s_entry_class = nullptr;
t_messlist *s_array_class = nullptr;

// Free methods given to the classes below, so freeobject on an entry or array releases what it
// holds before the object goes.
void entry_free_m(t_dictentry *e) { dictentry_free(e); }
void array_free_m(t_dictarray *x) { dictarray_free(x); }

void c_dictentry(long) { c_new(ps_, qib::to_method(entry_free_m), sizeof(t_dictentry), 1, 1); }
void c_dictarray(long) { c_new(ps_, qib::to_method(array_free_m), sizeof(t_dictarray), 1, 1); }

// Runs once even when several threads make their first dictionary together. Each class is
// described between c_setup and c_install, and the install fills in the static pointer that
// of_class compares with.
void ensure_classes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_dictentry(0);
        c_install(&s_entry_class);
        c_setup(nullptr, nullptr, 0, nullptr);
        c_dictarray(0);
        c_install(&s_array_class);
    });
}

// Checks liveness before reading the object's header, so a value whose object has been freed is
// simply not of the class. The header points one entry past the start of the class's table, hence
// cls + 1. Before the classes exist cls is null and the answer is false.
bool of_class(const void *o, t_messlist *cls)
{
    return o && cls && is_live_object(o) && static_cast<const t_tinyobject *>(o)->t_messlist == cls + 1;
}

// Null for atoms that hold no object, and for objects other than arrays made here, which is how
// the dictarray functions refuse a wrong argument.
t_dictarray *array_of(const t_atom *a)
{
    if (!a || a->a_type != A_OBJ)
        return nullptr;
    void *o = a->a_w.w_obj;
    return of_class(o, s_array_class) ? static_cast<t_dictarray *>(o) : nullptr;
}

// True for a live linklist of whatever origin. Ownership is a separate matter, decided in
// free_value by made_as_dict.
bool is_dict(const void *o)
{
    return o && is_live_object(o) && qib::class_of(o)->c_sym == gensym("linklist");
}

// Frees the object of a value when this API made it.
void free_value(t_atom &a)
{
    if (a.a_type != A_OBJ || !a.a_w.w_obj)
        return;
    void *o = a.a_w.w_obj;
    if (of_class(o, s_array_class)) {
        freeobject(o);
    } else if (is_dict(o)) {
        // Marked in the list itself, so a caller's list made later at the same address is never
        // taken for one of ours.
        if (static_cast<t_linklist *>(o)->made_as_dict)
            freeobject(o);
    }
    // The atom is emptied even when the object belonged to someone else, so freeing the same value
    // again does nothing.
    a.a_type = A_NOTHING;
    a.a_w.w_obj = nullptr;
}

// Finds the earliest entry with the key. Appending does not replace, so after "a" = 1 and then "a"
// = 2 the list has two entries and reads of "a" give 1.
t_dictentry *first_entry(t_linklist *d, t_symbol *key)
{
    if (!d || !key)
        return nullptr;
    void *out = nullptr;
    linklist_findfirst(d, &out, reinterpret_cast<t_cmpfn>(dict_find), key);
    return static_cast<t_dictentry *>(out);
}

// Numbers convert between long and float in these two helpers; other types give -2 and leave *v
// untouched. The typed getters return that code as it is, so -1 means no such value and -2 a value
// of the wrong type.
long get_long(const t_atom &a, t_atom_long *v)
{
    if (a.a_type == A_LONG)
        *v = a.a_w.w_long;
    else if (a.a_type == A_FLOAT)
        *v = qib::trunc_long(a.a_w.w_float);
    else
        return -2;
    return 0;
}

long get_float(const t_atom &a, double *v)
{
    if (a.a_type == A_FLOAT)
        *v = a.a_w.w_float;
    else if (a.a_type == A_LONG)
        *v = static_cast<double>(a.a_w.w_long);
    else
        return -2;
    return 0;
}

long get_sym(const t_atom &a, t_symbol **v)
{
    if (a.a_type != A_SYM)
        return -2;
    *v = a.a_w.w_sym;
    return 0;
}

// The element slot at index, growing the array (zero-filled) when the index is past its end.
t_atom *slot_for(t_atom *a, long index)
{
    // Arrays grow to exactly index + 1 elements. With a count of 2, index 5 makes six elements, of
    // which 2 to 5 are zeroed, and the caller then fills 5. Growth may move the block, so element
    // pointers taken earlier are no longer valid.
    t_dictarray *x = array_of(a);
    if (!x || index < 0 || index >= QIB_ATOMARRAY_MAX)
        return nullptr;
    auto i = static_cast<std::size_t>(index);
    if (i >= x->a_count) {
        std::size_t n = i + 1;
        char *mem = x->a_values ? sysmem_resizeptr(x->a_values, n * sizeof(t_atom))
                                : sysmem_newptr(n * sizeof(t_atom));
        // On failure the count and pointer have not been changed, so the array keeps its old
        // contents.
        if (!mem)
            return nullptr;
        x->a_values = reinterpret_cast<t_atom *>(mem);
        std::memset(x->a_values + x->a_count, 0, (n - x->a_count) * sizeof(t_atom));
        x->a_count = n;
    }
    return x->a_values + i;
}

// Read access never grows the array: an index outside 0 to count - 1 gives null, which the getters
// turn into an error.
const t_atom *element(const t_atom *a, long index)
{
    t_dictarray *x = array_of(a);
    if (!x || index < 0 || static_cast<std::size_t>(index) >= x->a_count)
        return nullptr;
    return x->a_values + index;
}

} // namespace

extern "C" {

// Makes a linked list marked as owned by this API. Once its atom is stored in another dictionary
// or an array, that container frees it, so the caller must not free it as well.
t_linklist *dict_new(t_atom *a)
{
    ensure_classes();
    t_linklist *d = linklist_new();
    if (!d)
        return nullptr;
    d->made_as_dict = true;
    if (a)
        atom_setobj(a, d);
    return d;
}

// Keys are interned symbols, so comparing pointers is enough. It also serves as the match callback
// of first_entry.
long dict_find(t_dictentry *e, t_symbol *key) { return e && e->d_key == key; }

// Copies the atom, not the object it may refer to. A null atom gives an entry without a value.
t_dictentry *dictentry_new(t_symbol *key, const t_atom *a)
{
    ensure_classes();
    auto *e = static_cast<t_dictentry *>(c_newobject(s_entry_class));
    if (!e)
        return nullptr;
    e->d_key = key;
    if (a) {
        e->d_value = *a;
    } else {
        e->d_value.a_type = A_NOTHING;
        e->d_value.a_w.w_obj = nullptr;
    }
    return e;
}

// Releases the value but not the entry's own memory. It is what the class's free method runs, so
// freeobject is the call that disposes of an entry.
void dictentry_free(t_dictentry *e)
{
    if (e)
        free_value(e->d_value);
}

// Returns the position given by linklist_append, or a negative number on failure. On success the
// entry takes over a nested dictionary or array made by this API.
long dict_appendatom2(t_linklist *d, t_symbol *key, const t_atom *a)
{
    if (!d || !key || !a)
        return -1;
    t_dictentry *e = dictentry_new(key, a);
    if (!e)
        return -1;
    long n = linklist_append(d, e);
    if (n < 0) {
        e->d_value.a_type = A_NOTHING; // the caller keeps the value it could not store
        freeobject(e);
    }
    return n;
}

long dict_appendatom(t_linklist *d, const char *key, const t_atom *a)
{
    return key ? dict_appendatom2(d, gensym(key), a) : -1;
}

long dict_appendlong(t_linklist *d, const char *key, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return dict_appendatom(d, key, &a);
}

long dict_appendfloat(t_linklist *d, const char *key, double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return dict_appendatom(d, key, &a);
}

long dict_appendsym(t_linklist *d, const char *key, t_symbol *v)
{
    t_atom a;
    atom_setsym(&a, v);
    return dict_appendatom(d, key, &a);
}

// Hands out a copy of the atom while the entry keeps ownership: an object in it lives no longer
// than the entry and must not be freed by the caller. *a is left alone when the key is missing.
long dict_getatom2(t_linklist *d, t_symbol *key, t_atom *a)
{
    t_dictentry *e = first_entry(d, key);
    if (!e || !a)
        return -1;
    *a = e->d_value;
    return 0;
}

long dict_getatom(t_linklist *d, const char *key, t_atom *a)
{
    return key ? dict_getatom2(d, gensym(key), a) : -1;
}

long dict_getlong(t_linklist *d, const char *key, t_atom_long *v)
{
    t_atom a;
    if (!v || dict_getatom(d, key, &a))
        return -1;
    return get_long(a, v);
}

long dict_getfloat(t_linklist *d, const char *key, double *v)
{
    t_atom a;
    if (!v || dict_getatom(d, key, &a))
        return -1;
    return get_float(a, v);
}

long dict_getsym(t_linklist *d, const char *key, t_symbol **v)
{
    t_atom a;
    if (!v || dict_getatom(d, key, &a))
        return -1;
    return get_sym(a, v);
}

long dict_entryisarray(t_linklist *d, t_symbol *key)
{
    t_dictentry *e = first_entry(d, key);
    return e && array_of(&e->d_value) != nullptr;
}

long dict_entryisdict(t_linklist *d, t_symbol *key)
{
    t_dictentry *e = first_entry(d, key);
    return e && e->d_value.a_type == A_OBJ && is_dict(e->d_value.a_w.w_obj);
}

long dict_getentrycount(t_linklist *d) { return d ? static_cast<long>(linklist_getsize(d)) : 0; }

// Makes an array of count elements, copied from atoms or zeroed when atoms is null, and puts it in
// *a. Nested arrays and dictionaries made here pass to the new array, which frees them.
long dictarray_new(long count, const t_atom *atoms, t_atom *a)
{
    ensure_classes();
    if (!a || count < 0 || count > QIB_ATOMARRAY_MAX)
        return -1;
    auto *x = static_cast<t_dictarray *>(c_newobject(s_array_class));
    if (!x)
        return -1;
    // Set before the element block is allocated, because the failure path below calls freeobject,
    // and dictarray_free then reads both fields.
    x->a_values = nullptr;
    x->a_count = 0;
    if (count > 0) {
        auto n = static_cast<std::size_t>(count);
        char *mem = sysmem_newptrclear(n * sizeof(t_atom));
        if (!mem) {
            freeobject(x);
            return -1;
        }
        x->a_values = reinterpret_cast<t_atom *>(mem);
        if (atoms)
            std::memcpy(x->a_values, atoms, n * sizeof(t_atom));
        x->a_count = n;
    }
    atom_setobj(a, x);
    return 0;
}

// Frees nested values first, then the block. Both fields are reset, so the array is left empty and
// a second call finds nothing to release.
void dictarray_free(t_dictarray *x)
{
    if (!x)
        return;
    for (std::size_t i = 0; i < x->a_count; ++i)
        free_value(x->a_values[i]);
    if (x->a_values)
        sysmem_freeptr(x->a_values);
    x->a_values = nullptr;
    x->a_count = 0;
}

long dictarray_getlength(const t_atom *a, long *count)
{
    t_dictarray *x = array_of(a);
    if (!x || !count)
        return -1;
    *count = static_cast<long>(x->a_count);
    return 0;
}

// Gives 0 when there is no element at index or a is no array, so it can test an index without an
// output argument.
long dictarray_gettype(const t_atom *a, long index)
{
    const t_atom *e = element(a, index);
    return e ? e->a_type : 0;
}

long dictarray_getatom(const t_atom *a, long index, t_atom *out)
{
    const t_atom *e = element(a, index);
    if (!e || !out)
        return -1;
    *out = *e;
    return 0;
}

long dictarray_getlong(const t_atom *a, long index, t_atom_long *v)
{
    const t_atom *e = element(a, index);
    return e && v ? get_long(*e, v) : -1;
}

long dictarray_getfloat(const t_atom *a, long index, double *v)
{
    const t_atom *e = element(a, index);
    return e && v ? get_float(*e, v) : -1;
}

long dictarray_getsym(const t_atom *a, long index, t_symbol **v)
{
    const t_atom *e = element(a, index);
    return e && v ? get_sym(*e, v) : -1;
}

// Writing past the end extends the array, as slot_for describes; a negative index, or one at or
// above QIB_ATOMARRAY_MAX, gives -1.
long dictarray_setlong(t_atom *a, long index, t_atom_long v)
{
    t_atom *e = slot_for(a, index);
    if (!e)
        return -1;
    atom_setlong(e, v);
    return 0;
}

long dictarray_setsym(t_atom *a, long index, t_symbol *v)
{
    t_atom *e = slot_for(a, index);
    if (!e)
        return -1;
    atom_setsym(e, v);
    return 0;
}

// Copies the atom as it is, so a nested dictionary or array made here then belongs to this array
// and is freed with it.
long dictarray_setatom(t_atom *a, long index, const t_atom *element)
{
    if (!element)
        return -1;
    t_atom *e = slot_for(a, index);
    if (!e)
        return -1;
    *e = *element;
    return 0;
}

} // extern "C"
