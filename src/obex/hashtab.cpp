// The hash table of the object model: symbol keys hashed by address into a fixed number of slots,
// each slot a linked list of entry objects. Values that are live objects belong to the table.
#include "obex/hashtab.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>

#include "obex/linklist.h"
#include "obex/registration.h"
#include "kernel/live.h"
#include "kernel/memory.h"
#include "obex/obex.h"

// Maps symbol keys to untyped values: a key's address picks a slot, and that slot's linked list of
// entry objects is searched under the list's own lock, so threads in different slots do not wait
// for one another. A slot gets its list when a store first needs one. Ownership runs from list to
// entry to live value, so code that must spare a value nulls it in the entry before the entry is
// freed. Entries are freed and clients notified after unlocking. A message to the whole table
// reaches the values through the entries' forward method.
t_symbol *ps_forward = nullptr;

namespace qib {
namespace {

t_class *s_table_class = nullptr;
t_class *s_entry_class = nullptr;
std::once_flag s_once;

// Takes the low 32 bits of the address modulo the slot count. The count is odd because aligned
// addresses share factors of two: with 59 slots, addresses 4096 and 4112 land in slots 25 and 41,
// while 16 slots would put both in slot 0.
long slot_of(const t_hashtab *x, const t_symbol *key)
{
    if (!x || !key)
        return 0;
    auto v = static_cast<std::uint32_t>(reinterpret_cast<t_ptr_uint>(key));
    return static_cast<long>(v % static_cast<std::uint32_t>(x->slotcount));
}

// Pairs with the exchange in slot_list_make: a thread that sees the pointer also sees the finished
// list behind it.
t_linklist *slot_list(t_hashtab *x, long i) { return slot_ref(x, i).load(std::memory_order_acquire); }

// The slot's list, made when missing; two threads racing here agree on one list.
t_linklist *slot_list_make(t_hashtab *x, long i)
{
    t_linklist *l = slot_list(x, i);
    if (l)
        return l;
    t_linklist *fresh = linklist_new();
    if (!fresh)
        return nullptr;
    t_linklist *expected = nullptr;
    // Succeeds for the thread that finds the slot still null. On failure the winner's list is
    // loaded into expected, so the loser drops its unused list and returns the shared one.
    if (slot_ref(x, i).compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        return fresh;
    freeobject(fresh);
    return expected;
}

t_hashtab_entry *find_locked(t_linklist *l, t_symbol *key)
{
    t_llelem *e = ll_find_locked(l, [key](void *t) { return static_cast<t_hashtab_entry *>(t)->key == key; });
    return e ? static_cast<t_hashtab_entry *>(e->thing) : nullptr;
}

void notify(t_hashtab *x, t_symbol *msg, void *data) { registration_notify(x, msg, data); }

void free_value(void *v)
{
    if (v && live_contains(v))
        freeobject(v);
}

// Tries to replace first and builds an entry if the key is absent. That happens with the lock
// released, so the key must be looked up again before appending, or one key could end up with two
// entries.
t_qib_err store(t_hashtab *x, t_symbol *key, void *value, bool free_old)
{
    if (!x)
        return -1;
    t_linklist *l = slot_list_make(x, slot_of(x, key));
    if (!l)
        return QIB_ERR_OUT_OF_MEM;
    void *old = nullptr;
    bool replaced = false;
    {
        ListLock lock(l);
        if (t_hashtab_entry *e = find_locked(l, key)) {
            old = e->value;
            e->value = value;
            replaced = true;
        }
    }
    if (!replaced) {
        t_hashtab_entry *e = hashtab_entry_new(key, value);
        if (!e)
            return QIB_ERR_OUT_OF_MEM;
        bool added = false;
        {
            ListLock lock(l);
            // Another thread may have stored the key meanwhile: the later store wins.
            if (t_hashtab_entry *other = find_locked(l, key)) {
                old = other->value;
                other->value = value;
                replaced = true;
                added = true;
            } else {
                added = ll_append_locked(l, e);
            }
        }
        if (replaced || !added) {
            // The new entry is surplus or could not be linked. Without this its free method would
            // free a value that the table now holds elsewhere, or that the caller keeps after a
            // failure.
            e->value = nullptr;
            freeobject(e);
        }
        if (!added)
            return QIB_ERR_OUT_OF_MEM;
    }
    // Storing the same pointer again must not free it, since the entry still holds it.
    if (replaced && free_old && old != value)
        free_value(old);
    notify(x, _sym_hashtab_entry_new, key);
    return QIB_ERR_NONE;
}

t_qib_err remove_key(t_hashtab *x, t_symbol *key, bool free_value_too)
{
    if (!x || !key)
        return -1;
    t_linklist *l = slot_list(x, slot_of(x, key));
    if (!l)
        return -1;
    t_llelem *elem = nullptr;
    {
        ListLock lock(l);
        elem = ll_find_locked(l, [key](void *t) { return static_cast<t_hashtab_entry *>(t)->key == key; });
        if (!elem)
            return -1;
        ll_unlink_locked(l, elem);
    }
    auto *entry = static_cast<t_hashtab_entry *>(elem->thing);
    // The entry is freed in both cases; a null value gives its free method nothing to free, so the
    // value survives.
    if (!free_value_too)
        entry->value = nullptr;
    ll_free_elem(elem, true); // the entry's free method frees a live value
    notify(x, _sym_hashtab_entry_free, key);
    return 0;
}

// The exchange hands each list to one thread, even when two clear the table together. The slot
// array stays, so later stores can fill it again.
void free_slots(t_hashtab *x)
{
    if (!x->slots)
        return;
    for (long i = 0; i < x->slotcount; ++i)
        if (slot_list(x, i)) // empty slots are left unwritten
            if (t_linklist *l = slot_ref(x, i).exchange(nullptr, std::memory_order_acq_rel))
                freeobject(l);
}

void *entry_null(void *entry, void *)
{
    static_cast<t_hashtab_entry *>(entry)->value = nullptr;
    return nullptr;
}

// Receives what the methodall functions send through a slot's list: the first word is the selector
// meant for the value, the rest are its arguments. An entry without a live object as its value
// returns itself and sends nothing.
void *entry_forward(t_hashtab_entry *x, t_symbol *s, t_ptr_int a1, t_ptr_int a2, t_ptr_int a3, t_ptr_int a4,
                    t_ptr_int a5, t_ptr_int a6, t_ptr_int a7, t_ptr_int a8, t_ptr_int a9, t_ptr_int a10,
                    t_ptr_int a11, t_ptr_int a12, t_ptr_int a13, t_ptr_int a14, t_ptr_int a15)
{
    if (!x->value || !live_contains(x->value))
        return x;
    const t_ptr_int w[15] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
    return object_method_w(x->value, s, 15, w);
}

void *table_methodall(t_hashtab *x, t_symbol *s, t_ptr_int a1, t_ptr_int a2, t_ptr_int a3, t_ptr_int a4,
                      t_ptr_int a5, t_ptr_int a6, t_ptr_int a7, t_ptr_int a8, t_ptr_int a9, t_ptr_int a10,
                      t_ptr_int a11, t_ptr_int a12, t_ptr_int a13, t_ptr_int a14, t_ptr_int a15)
{
    hashtab_methodall_n(x, s, 15, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
    return nullptr;
}

void make_classes()
{
    linklist_init();
    t_class *c = class_new("hashtab", reinterpret_cast<method>(hashtab_new), as_method<hashtab_free>(),
                           sizeof(t_hashtab), nullptr, ARG_DIRECT, 0);
    if (c) {
        add_direct<&method_true>(c, "class_hashtab");
        add_direct<widen<&hashtab_store>>(c, "store");
        add_direct<widen<&hashtab_lookup>>(c, "lookup");
        add_direct<widen<&hashtab_delete>>(c, "delete");
        add_direct<widen<&hashtab_clear>>(c, "clear");
        add_direct<widen<&hashtab_chuckkey>>(c, "chuckkey");
        add_direct<widen<&hashtab_chuck>>(c, "chuck");
        add_direct<widen<&hashtab_getsize>>(c, "getsize");
        add_direct<widen<&hashtab_print>>(c, "print");
        add_direct<widen<&hashtab_findfirst>>(c, "findfirst");
        add_direct<&table_methodall>(c, "methodall");
        add_direct<widen<&hashtab_funall>>(c, "funall");
        add_direct<widen<&hashtab_getkeys>>(c, "getkeys");
        add_direct<widen<&hashtab_readonly>>(c, "readonly");
    }
    t_class *e = class_new("hashtab_entry", reinterpret_cast<method>(hashtab_entry_new),
                           as_method<hashtab_entry_free>(), sizeof(t_hashtab_entry), nullptr, ARG_DIRECT, 0);
    if (e)
        add_direct<&entry_forward>(e, "forward");
    // hashtab_new passes through here before it returns a table, so the selector is set before a
    // table can be sent a message.
    ps_forward = gensym("forward");
    s_table_class = c;
    s_entry_class = e;
}

} // namespace

void hashtab_init() { std::call_once(s_once, make_classes); }
t_class *hashtab_class()
{
    hashtab_init();
    return s_table_class;
}
t_class *hashtab_entry_class()
{
    hashtab_init();
    return s_entry_class;
}

} // namespace qib

using namespace qib;

extern "C" {

// A count below 1 becomes 59 and an even one goes up by one: 0 gives 59, 64 gives 65, 7 stays 7.
// slot_of divides by the count, so it must not be zero.
t_hashtab *hashtab_new(long slotcount)
{
    t_class *c = hashtab_class();
    if (!c)
        return nullptr;
    if (slotcount < 1)
        slotcount = 59;
    if (slotcount % 2 == 0)
        ++slotcount;
    auto *x = static_cast<t_hashtab *>(object_alloc(c));
    if (!x)
        return nullptr;
    char *mem = getbytes_zeroed(static_cast<std::size_t>(slotcount) * sizeof(t_linklist *));
    if (!mem) {
        freeobject(x);
        return nullptr;
    }
    x->slotcount = slotcount;
    x->slots = reinterpret_cast<t_linklist **>(mem);
    x->readonly = 0;
    return x;
}

void hashtab_free(t_hashtab *x)
{
    if (!x)
        return;
    free_slots(x);
    // The size must match the allocation in hashtab_new, so slotcount has to stay fixed for the
    // table's life.
    if (x->slots)
        freebytes(x->slots, static_cast<std::size_t>(x->slotcount) * sizeof(t_linklist *));
    x->slots = nullptr;
    notify(x, _sym_hashtab_free, nullptr);
}

t_qib_err hashtab_store(t_hashtab *x, t_symbol *key, void *value) { return store(x, key, value, true); }
t_qib_err hashtab_store_safe(t_hashtab *x, t_symbol *key, void *value) { return store(x, key, value, false); }

// Tell success by the return code, since a key can be stored with a null value. The value still
// belongs to the table, and a later delete or replacing store may free it.
t_qib_err hashtab_lookup(t_hashtab *x, t_symbol *key, void **value)
{
    if (!value)
        return -1;
    *value = nullptr;
    if (!x || !key)
        return -1;
    t_linklist *l = slot_list(x, slot_of(x, key));
    if (!l)
        return -1;
    ListLock lock(l);
    t_hashtab_entry *e = find_locked(l, key);
    if (!e)
        return -1;
    *value = e->value;
    return 0;
}

t_qib_err hashtab_delete(t_hashtab *x, t_symbol *key) { return remove_key(x, key, true); }
t_qib_err hashtab_chuckkey(t_hashtab *x, t_symbol *key) { return remove_key(x, key, false); }

t_qib_err hashtab_clear(t_hashtab *x)
{
    if (!x)
        return -1;
    free_slots(x);
    notify(x, _sym_hashtab_free, nullptr);
    return 0;
}

t_qib_err hashtab_chuck(t_hashtab *x)
{
    if (!x)
        return -1;
    // Must come before freeobject, which would otherwise free the live values along with their
    // entries.
    hashtab_funall(x, entry_null, nullptr);
    notify(x, _sym_hashtab_free, nullptr);
    freeobject(x);
    return 0;
}

t_atom_long hashtab_getsize(t_hashtab *x)
{
    if (!x || !x->slots)
        return 0;
    t_atom_long n = 0;
    // The counts are read without locks, so the sum is approximate while other threads store or
    // delete.
    for (long i = 0; i < x->slotcount; ++i)
        n += linklist_getsize(slot_list(x, i));
    return n;
}

long hashtab_getslotcount(t_hashtab *x) { return x ? x->slotcount : 0; }

// With a positive *count and a non-null *keys the caller's array is filled up to that limit: 10
// keys and a *count of 4 give 4. Otherwise an array is allocated here and becomes the caller's to
// free.
t_qib_err hashtab_getkeys(t_hashtab *x, long *count, t_symbol ***keys)
{
    if (!count || !keys)
        return -1;
    long size = hashtab_getsize(x);
    if (size == 0) {
        *count = 0;
        *keys = nullptr;
        return 0;
    }
    long limit;
    t_symbol **out;
    if (*count > 0 && *keys) {
        limit = *count;
        out = *keys;
    } else {
        limit = size;
        out = reinterpret_cast<t_symbol **>(getbytes(static_cast<std::size_t>(size) * sizeof(t_symbol *)));
        if (!out) {
            *count = 0;
            *keys = nullptr;
            return QIB_ERR_OUT_OF_MEM;
        }
    }
    long n = 0;
    for (long i = 0; i < x->slotcount && n < limit; ++i) {
        t_linklist *l = slot_list(x, i);
        if (!l)
            continue;
        ListLock lock(l);
        for (t_llelem *e = l->head; e && n < limit; e = e->next)
            out[n++] = static_cast<t_hashtab_entry *>(e->thing)->key;
    }
    // The two pointers differ when the array was allocated here. If 5 keys were counted but 3
    // copied, a 3-key array replaces it, so that *count matches the size freebytes needs.
    if (out != *keys && n < limit) {
        // Another thread removed keys meanwhile: hand back an array of exactly count keys.
        t_symbol **exact =
            n ? reinterpret_cast<t_symbol **>(getbytes(static_cast<std::size_t>(n) * sizeof(t_symbol *)))
              : nullptr;
        if (exact)
            std::memcpy(exact, out, static_cast<std::size_t>(n) * sizeof(t_symbol *));
        freebytes(out, static_cast<std::size_t>(limit) * sizeof(t_symbol *));
        out = exact;
        if (!exact)
            n = 0;
    }
    *count = n;
    *keys = out;
    return 0;
}

// Searches in slot order, not in order of storing. cmp is given the values, null ones included,
// and runs with the slot's lock held, so it must not call back into the table.
t_qib_err hashtab_findfirst(t_hashtab *x, void **value, t_cmpfn cmp, void *data)
{
    if (!value)
        return -1;
    *value = nullptr;
    if (!x || !x->slots || !cmp)
        return -1;
    for (long i = 0; i < x->slotcount; ++i) {
        t_linklist *l = slot_list(x, i);
        if (!l)
            continue;
        ListLock lock(l);
        for (t_llelem *e = l->head; e; e = e->next) {
            auto *entry = static_cast<t_hashtab_entry *>(e->thing);
            if (cmp(entry->value, data)) {
                *value = entry->value;
                return 0;
            }
        }
    }
    return -1;
}

// fn is given the entry object, not its value. The list's lock is released around the call, so fn
// may store into the table or delete from it.
t_qib_err hashtab_funall(t_hashtab *x, t_llfun fn, void *arg)
{
    if (!x || !x->slots)
        return 0;
    for (long i = 0; i < x->slotcount; ++i)
        linklist_funall(slot_list(x, i), fn, arg);
    return 0;
}

// The selector travels as the first word: for s and one argument a, the words are s, a, then
// zeros. The lists send them under ps_forward and entry_forward unpacks them. Arguments are read
// as t_ptr_int, so callers must pass that width.
t_qib_err hashtab_methodall_n(t_hashtab *x, t_symbol *s, long n, ...)
{
    if (!x || !x->slots)
        return 0;
    t_ptr_int w[kMethodWords] = {};
    w[0] = reinterpret_cast<t_ptr_int>(s);
    va_list ap;
    va_start(ap, n);
    for (long i = 0; i < n && i + 1 < kMethodWords; ++i)
        w[i + 1] = va_arg(ap, t_ptr_int);
    va_end(ap);
    for (long i = 0; i < x->slotcount; ++i)
        if (t_linklist *l = slot_list(x, i))
            ll_methodall_w(l, ps_forward, kMethodWords, w);
    return 0;
}

// The uncounted form, taking all the words a method can receive after the selector (see
// object_method).
t_qib_err(hashtab_methodall)(t_hashtab *x, t_symbol *s, ...)
{
    if (!x || !x->slots)
        return 0;
    t_ptr_int w[kMethodWords] = {};
    w[0] = reinterpret_cast<t_ptr_int>(s);
    va_list ap;
    va_start(ap, s);
    words_from_va(w + 1, kMethodWords - 1, ap);
    va_end(ap);
    for (long i = 0; i < x->slotcount; ++i)
        if (t_linklist *l = slot_list(x, i))
            ll_methodall_w(l, ps_forward, kMethodWords, w);
    return 0;
}

// Makes the existing slot lists stop taking their locks; store does not look at the flag. The
// caller has to keep the table unchanged while it is set.
void hashtab_readonly(t_hashtab *x, long flag)
{
    if (!x)
        return;
    x->readonly = flag;
    if (!x->slots)
        return;
    for (long i = 0; i < x->slotcount; ++i)
        if (t_linklist *l = slot_list(x, i))
            linklist_readonly(l, flag);
}

void hashtab_print(t_hashtab *x)
{
    if (!x || !x->slots)
        return;
    long total = 0, used = 0, most = 0;
    for (long i = 0; i < x->slotcount; ++i) {
        long n = linklist_getsize(slot_list(x, i));
        if (n <= 0)
            continue;
        post("slot[%ld] contains %ld entries", i, n);
        total += n;
        ++used;
        most = std::max(most, n);
    }
    post("total size is %ld entries", total);
    post("using %ld out of %ld slots", used, x->slotcount);
    // The average covers used slots: lists of 1, 2 and 3 entries give 2. An empty table prints 0
    // instead of dividing by zero.
    post("average entries per non-empty slot is %f", used ? static_cast<double>(total) / used : 0.0);
    post("maximum entries in a slot is %ld", most);
}

t_hashtab_entry *hashtab_entry_new(t_symbol *key, void *value)
{
    t_class *c = hashtab_entry_class();
    if (!c)
        return nullptr;
    auto *x = static_cast<t_hashtab_entry *>(object_alloc(c));
    if (!x)
        return nullptr;
    x->key = key;
    x->value = value;
    return x;
}

void hashtab_entry_free(t_hashtab_entry *x)
{
    if (!x)
        return;
    // Cleared before the value is freed, so code run by that free does not find a dying object
    // through this entry.
    void *v = x->value;
    x->value = nullptr;
    free_value(v);
}

} // extern "C"
