// Objects of the newer model: allocation, creation by name, the per-object obex table, values.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "obex/hashtab.h"
#include "kernel/live.h"
#include "obex/obex.h"

namespace qib {

namespace {

constexpr long kObexSlots = 13;

// Finds the field that holds the object's table through its class. An offset below 1 means the
// class has none, and the whole pointer must lie inside the instance: with c_size 64 and 8-byte
// pointers, offset 56 passes (56 + 8 is not above 64) and 57 gives null. x is not checked here, so
// callers test live_contains first or pass memory whose header is already written.
t_hashtab **obex_slot(void *x)
{
    t_class *c = class_of(x);
    if (c->c_obexoffset < 1 ||
        static_cast<std::size_t>(c->c_obexoffset) + sizeof(void *) > static_cast<std::size_t>(c->c_size))
        return nullptr;
    return reinterpret_cast<t_hashtab **>(static_cast<char *>(x) + c->c_obexoffset);
}

// The function-local static puts off gensym until the first call instead of running it while the
// program loads.
t_symbol *sym_p()
{
    static t_symbol *s = gensym("#P");
    return s;
}
t_symbol *sym_b()
{
    static t_symbol *s = gensym("#B");
    return s;
}

} // namespace

// All 16 words are passed whatever fn declares, so w must point at 16 readable words;
// object_method_w and its siblings zero-fill theirs for this.
void *call_direct(method fn, void *x, const t_ptr_int *w)
{
    return reinterpret_cast<DirectFn>(fn)(x, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9],
                                          w[10], w[11], w[12], w[13], w[14], w[15]);
}

} // namespace qib

using namespace qib;

extern "C" {

void *object_alloc(t_class *c)
{
    if (!c || !c->c_messlist)
        return nullptr;
    auto size = static_cast<std::size_t>(c->c_size);
    char *mem = getbytes(size);
    if (!mem)
        return nullptr;
    std::memset(mem, 0, size);
    // The header goes in after the memset, which would wipe it, and before obex_slot, which finds
    // the class through the object.
    obj_header(mem, c->c_messlist + 1);
    if (t_hashtab **slot = obex_slot(mem)) {
        *slot = obex_new();
        // Instances of box classes keep what "#P" and "#B" are bound to at this moment, so a
        // caller has to bind both before it allocates; a later rebinding does not reach the table.
        if (*slot && (c->c_flags & CLASS_FLAG_BOX)) {
            hashtab_store(*slot, sym_p(), symbol_thing(sym_p()));
            hashtab_store(*slot, sym_b(), symbol_thing(sym_b()));
        }
    }
    return mem;
}

// Hands the constructor raw words, not atoms. With n = 2 it gets the caller's two words and
// fourteen zeros; words past the sixteenth are dropped. A name without a class or constructor
// gives null.
void *object_new_n(t_symbol *name_space, t_symbol *classname, long n, ...)
{
    t_class *c = class_findbyname(name_space, classname);
    if (!c || !c->c_newmess || !c->c_newmess->m_fun)
        return nullptr;
    t_ptr_int w[kMethodWords] = {};
    va_list ap;
    va_start(ap, n);
    words_from_va(w, n, ap);
    va_end(ap);
    return reinterpret_cast<DirectNewFn>(c->c_newmess->m_fun)(
        w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15]);
}

// The uncounted form, taking all 16 words (see object_method).
void *(object_new)(t_symbol *name_space, t_symbol *classname, ...)
{
    t_class *c = class_findbyname(name_space, classname);
    if (!c || !c->c_newmess || !c->c_newmess->m_fun)
        return nullptr;
    t_ptr_int w[kMethodWords] = {};
    va_list ap;
    va_start(ap, classname);
    words_from_va(w, kMethodWords, ap);
    va_end(ap);
    return reinterpret_cast<DirectNewFn>(c->c_newmess->m_fun)(
        w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15]);
}

void *object_new_typed(t_symbol *name_space, t_symbol *classname, long ac, t_atom *av)
{
    t_class *c = class_findbyname(name_space, classname);
    if (!c || !c->c_newmess || !c->c_newmess->m_fun)
        return nullptr;
    t_messlist *entry = c->c_newmess;
    // The atoms can't go straight to a constructor that expects words, so the class's typed
    // wrapper for "new" takes its place when there is one.
    if (entry->m_type[0] == ARG_DIRECT) {
        if (t_messlist *w = class_typedwrapper_get(c, _sym_new)) {
            entry = w;
        } else {
            // A direct constructor takes no atoms: called without arguments.
            const t_ptr_int none[kMethodWords] = {};
            return reinterpret_cast<DirectNewFn>(entry->m_fun)(
                none[0], none[1], none[2], none[3], none[4], none[5], none[6], none[7], none[8], none[9],
                none[10], none[11], none[12], none[13], none[14], none[15]);
        }
    }
    if (ac < 0)
        ac = 0;
    // The count travels as a short: without this limit 40000 would arrive as -25536.
    if (ac > 32767)
        ac = 32767;
    return typedmess_fun(g_qib_qnewobj, entry, c->c_sym, static_cast<short>(ac), av);
}

void *object_new_menufun(t_symbol *name_space, t_symbol *classname, void *a, void *b, void *cc, void *d)
{
    t_class *c = class_findbyname(name_space, classname);
    if (!c || !c->c_menufun)
        return nullptr;
    return call_method<void *(void *, void *, void *, void *)>(c->c_menufun, a, b, cc, d);
}

// An address that is not a live object gets an error and never reaches freeobject.
t_qib_err object_free(void *x)
{
    if (!x || !live_contains(x))
        return QIB_ERR_INVALID_PTR;
    freeobject(x);
    return QIB_ERR_NONE;
}

t_class *object_class(void *x) { return live_contains(x) ? class_of(x) : nullptr; }

// Falls back to a symbol rather than null, because object_getvalueof_default reads s_name from the
// result unchecked.
t_symbol *object_classname(void *x)
{
    t_class *c = object_class(x);
    return c && c->c_sym ? c->c_sym : gensym("");
}

// Compares symbol pointers, not text, so name has to come from gensym. The result is 1 for a match
// and 0 otherwise, not an ordering as strcmp gives.
long object_classname_compare(void *x, t_symbol *name) { return object_classname(x) == name; }

t_hashtab *object_obex_get(void *x)
{
    if (!live_contains(x))
        return nullptr;
    t_hashtab **slot = obex_slot(x);
    return slot ? *slot : nullptr;
}

// Only the pointer changes: a table already in the slot is not freed, so a caller replacing one
// has to fetch it first with object_obex_get.
t_qib_err object_obex_set(void *x, t_hashtab *obex)
{
    if (!live_contains(x))
        return QIB_ERR_INVALID_PTR;
    t_hashtab **slot = obex_slot(x);
    if (!slot)
        return QIB_ERR_GENERIC;
    *slot = obex;
    return QIB_ERR_NONE;
}

t_qib_err object_obex_store(void *x, t_symbol *key, void *value)
{
    t_hashtab *o = object_obex_get(x);
    return o ? hashtab_store(o, key, value) : QIB_ERR_GENERIC;
}

// *value is cleared before the search, so an object without a table leaves null there along with
// the error.
t_qib_err object_obex_lookup(void *x, t_symbol *key, void **value)
{
    if (!value)
        return QIB_ERR_GENERIC;
    *value = nullptr;
    t_hashtab *o = object_obex_get(x);
    return o ? hashtab_lookup(o, key, value) : QIB_ERR_GENERIC;
}

// Does nothing unless an outlet was stored in the table under _sym_dumpout. The atom count is held
// to 0..32767 because outlet_anything gets it as a short.
void object_obex_dumpout(void *x, t_symbol *s, long ac, t_atom *av)
{
    void *out = nullptr;
    if (object_obex_lookup(x, _sym_dumpout, &out) != 0 || !out)
        return;
    outlet_anything(static_cast<t_outlet *>(out), s,
                    static_cast<short>(ac < 0       ? 0
                                       : ac > 32767 ? 32767
                                                    : ac),
                    av);
}

void object_obex_free(void *x)
{
    if (!live_contains(x))
        return;
    t_hashtab **slot = obex_slot(x);
    if (!slot || !*slot)
        return;
    // The slot is emptied before the table goes, so code running during the free, or a second
    // call, finds no table instead of a dangling one.
    t_hashtab *o = *slot;
    *slot = nullptr;
    obex_free(o);
}

t_hashtab *obex_new(void) { return hashtab_new(kObexSlots); }

// Entries that must outlive the table have to be chucked before object_free. A new key whose value
// the object does not own needs the same treatment here.
void obex_free(t_hashtab *obex)
{
    if (!obex)
        return;
    // The outlet, patcher and box belong to others.
    hashtab_chuckkey(obex, _sym_dumpout);
    hashtab_chuckkey(obex, sym_p());
    hashtab_chuckkey(obex, sym_b());
    object_free(obex);
}

// Sends the selector through object_method and narrows the returned word to an error code; a null
// result becomes 0.
t_qib_err object_setvalueof(void *x, long ac, t_atom *av)
{
    if (!x || !av)
        return QIB_ERR_INVALID_PTR;
    return static_cast<t_qib_err>(
        reinterpret_cast<t_ptr_int>(object_method(x, gensym("setvalueof"), ac, av)));
}

// An object of the newer model with no answer of its own ends up in object_getvalueof_default,
// which obex_send calls with ac and av as words 0 and 1.
t_qib_err object_getvalueof(void *x, long *ac, t_atom **av)
{
    if (!x || !ac || !av)
        return QIB_ERR_INVALID_PTR;
    return static_cast<t_qib_err>(
        reinterpret_cast<t_ptr_int>(object_method(x, gensym("getvalueof"), ac, av)));
}

t_qib_err object_getvalueof_default(void *x, long *ac, t_atom **av)
{
    if (!x || !ac || !av)
        return QIB_ERR_INVALID_PTR;
    // Either a zero count or a null array makes a new atom, which then belongs to the caller.
    // Otherwise the caller's array is reused: with *ac = 3 only the first atom is written and *ac
    // becomes 1.
    if (!(*ac && *av)) {
        *av = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom)));
        if (!*av) {
            *ac = 0;
            return QIB_ERR_OUT_OF_MEM;
        }
    }
    *ac = 1;
    // An instance of "obex_tester" answers the single symbol "object (obex_tester)".
    std::string text = std::string("object (") + object_classname(x)->s_name + ")";
    atom_setsym(*av, gensym(text.c_str()));
    return QIB_ERR_NONE;
}

} // extern "C"
