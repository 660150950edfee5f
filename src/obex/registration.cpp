// Registration of objects under names, reference counted, with attached clients that are told
// of changes, and names the system makes up.
//
// Locking: registration, unregistration, attaching and detaching enter region 0 and then take
// the registry mutex, never the other way round. Code holding the mutex frees objects (which
// enters region 0 again) only where it entered region 0 first; newcomers, records and clients'
// notify methods run after the mutex is released. object_notify takes only the mutex, and only
// to copy the client list.
#include "obex/registration.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <qib/qib_flow.h>

#include "kernel/classes.h"
#include "obex/hashtab.h"
#include "obex/linklist.h"
#include "kernel/live.h"
#include "obex/obex.h"

namespace qib {
namespace {

// Keeps two tables in step: one leads from a name space and name to a record with the object, its
// reference count and its clients, the other from an object's address back to its name and space.
// Registering files an object in both, and unregistering takes it out of both once the count
// reaches zero. The tables must exist before objects can be filed, and the two record classes
// before records can be made. Names made by symbol_unique return to a pool when their object is
// unregistered.
constexpr long kRegistrySlots = 1999;
constexpr long kSpaceSlots = 59;
// Freed names wait until more than this many are in the pool, so a name is not handed out again
// soon after its object went.
constexpr long kUniquePoolReuse = 10000;

std::recursive_mutex s_mutex;
t_hashtab *s_spaces = nullptr;     // name space -> (name -> record)
t_hashtab *s_pointermap = nullptr; // object address -> pmap record
t_class *s_reg_class = nullptr;
t_class *s_pmap_class = nullptr;

// Guards the pool alone; unique_release takes it after object_unregister has let go of the
// registry mutex.
std::mutex s_pool_mutex;
t_linklist *s_pool = nullptr; // freed unique names, oldest first
std::atomic<long> s_unique_counter{0};

// Leaves the region on every return path. Declared before the mutex guard in a scope, it is
// destroyed after it, which keeps the required order on the way out too.
class Region0 {
public:
    Region0() { critical_enter(nullptr); }
    ~Region0() { critical_exit(nullptr); }
    Region0(const Region0 &) = delete;
    Region0 &operator=(const Region0 &) = delete;
};

t_symbol *nobox()
{
    static t_symbol *s = gensym("nobox");
    return s;
}

// The result is an address dressed as a hash key; it must never be read as a symbol.
t_symbol *ptr_key(const void *x) { return reinterpret_cast<t_symbol *>(const_cast<void *>(x)); }

// Under the mutex.
t_hashtab *space_table(t_symbol *ns, bool make)
{
    if (!s_spaces)
        return nullptr;
    void *v = nullptr;
    if (hashtab_lookup(s_spaces, ns, &v) == 0 && v)
        return static_cast<t_hashtab *>(v);
    if (!make)
        return nullptr;
    t_hashtab *t = hashtab_new(kSpaceSlots);
    // A table that cannot be filed is freed, since nobody could find it again.
    if (t && hashtab_store(s_spaces, ns, t) != 0) {
        freeobject(t);
        return nullptr;
    }
    return t;
}

// Callers hold the mutex, and the pointer is good only while they do or while region 0 keeps
// others from unregistering.
_reg_object_pmap *pmap_of(const void *x)
{
    void *v = nullptr;
    if (!s_pointermap || hashtab_lookup(s_pointermap, ptr_key(x), &v) != 0)
        return nullptr;
    return static_cast<_reg_object_pmap *>(v);
}

// Never makes a missing name space, so a lookup leaves the tables unchanged.
_reg_object *record_in(t_symbol *ns, t_symbol *name)
{
    t_hashtab *t = space_table(ns, false);
    void *v = nullptr;
    if (!t || !name || hashtab_lookup(t, name, &v) != 0)
        return nullptr;
    return static_cast<_reg_object *>(v);
}

// Goes from the address to the name and from there to the record; either step may come up empty.
_reg_object *record_of(const void *x)
{
    _reg_object_pmap *p = pmap_of(x);
    return p ? record_in(p->name_space, p->name) : nullptr;
}

void send_notify(const std::vector<void *> &clients, t_symbol *name, t_symbol *msg, void *sender, void *data)
{
    for (void *c : clients)
        if (live_contains(c))
            object_method(c, _sym_notify, name, msg, sender, data);
}

// Works on a copy so that clients may attach or detach while they are being notified.
std::vector<void *> clients_of(_reg_object *r)
{
    std::vector<void *> out;
    if (!r || !r->attachlist)
        return out;
    ListLock lock(r->attachlist);
    for (t_llelem *e = r->attachlist->head; e; e = e->next)
        out.push_back(e->thing);
    return out;
}

// Names of another shape than symbol_unique's are ignored, so ordinary names do not enter the
// pool.
void unique_release(t_symbol *name)
{
    if (!symbol_is_unique(name))
        return;
    std::lock_guard lock(s_pool_mutex);
    if (!s_pool)
        s_pool = linklist_new();
    linklist_append(s_pool, name);
}

void *reg_object_new_fn(void *rob, t_symbol *name) { return reg_object_new(rob, name); }
void *pmap_new_fn(void *rob, t_symbol *ns, t_symbol *name) { return reg_object_pmap_new(rob, ns, name); }
// Nothing to release: the record merely points at the object and its symbols.
void pmap_free_fn(void *) {}

// Set with release order and read with acquire, so a thread that sees true also sees the finished
// tables.
std::atomic<bool> s_tables_ready{false};

void post_later(void *, t_symbol *, short ac, t_atom *av)
{
    if (ac >= 2)
        post("%s: %s", atom_getsym(av)->s_name, atom_getsym(av + 1)->s_name);
}

void error_later(void *, t_symbol *, short ac, t_atom *av)
{
    if (ac >= 2)
        qib_error("%s: %s", atom_getsym(av)->s_name, atom_getsym(av + 1)->s_name);
}

} // namespace

// Keeps tables that already exist, so a call after a partial failure makes just the missing one.
bool registration_init_tables()
{
    std::lock_guard lock(s_mutex);
    if (!s_spaces)
        s_spaces = hashtab_new(kRegistrySlots);
    if (!s_pointermap)
        s_pointermap = hashtab_new(kRegistrySlots);
    if (!s_spaces || !s_pointermap)
        return false;
    s_tables_ready.store(true, std::memory_order_release);
    return true;
}

// Does nothing until the tables are ready, so objects may report changes during start-up.
void registration_notify(void *x, t_symbol *msg, void *data)
{
    if (s_tables_ready.load(std::memory_order_acquire))
        object_notify(x, msg, data);
}

// Translates object_unregister's answer: -1, meaning references remain, becomes 1, and 0 stays 0.
void registration_drop(void *x, long *still_registered)
{
    *still_registered = object_unregister(x) == -1 ? 1 : 0;
}

// Until this has run, reg_object_new and reg_object_pmap_new answer null and object_register
// cannot file anything new.
void registration_init_classes()
{
    s_reg_class = class_new("reg_object", reinterpret_cast<method>(reg_object_new_fn),
                            as_method<reg_object_free>(), sizeof(_reg_object), nullptr, ARG_DIRECT, 0);
    if (s_reg_class) {
        class_addattr(s_reg_class,
                      attr_offset_new("refcount", _sym_long, ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER,
                                      nullptr, nullptr, offsetof(_reg_object, refcount)));
        class_register(nobox(), s_reg_class);
    }
    s_pmap_class =
        class_new("reg_object_pmap", reinterpret_cast<method>(pmap_new_fn),
                  reinterpret_cast<method>(pmap_free_fn), sizeof(_reg_object_pmap), nullptr, ARG_DIRECT, 0);
    if (s_pmap_class)
        class_register(nobox(), s_pmap_class);
}

} // namespace qib

using namespace qib;

extern "C" {

_reg_object *reg_object_new(void *rob, t_symbol *name)
{
    if (!s_reg_class)
        return nullptr;
    auto *r = static_cast<_reg_object *>(object_alloc(s_reg_class));
    if (!r)
        return nullptr;
    r->name = name;
    r->rob = rob;
    // The registration that makes the record is itself the first reference.
    r->refcount = 1;
    r->attachlist = nullptr;
    return r;
}

_reg_object_pmap *reg_object_pmap_new(void *rob, t_symbol *name_space, t_symbol *name)
{
    if (!s_pmap_class)
        return nullptr;
    auto *p = static_cast<_reg_object_pmap *>(object_alloc(s_pmap_class));
    if (!p)
        return nullptr;
    p->rob = rob;
    p->name = name;
    p->name_space = name_space;
    return p;
}

// Tells the clients "free" and drops the list. object_unregister takes the list away beforehand,
// so there this returns at once; records freed with their name space reach the notification.
void reg_object_free(_reg_object *r)
{
    if (!r || !r->attachlist)
        return;
    Region0 region;
    std::vector<void *> clients = clients_of(r);
    send_notify(clients, r->name, _sym_free, r->rob, nullptr);
    t_linklist *l = r->attachlist;
    // Cleared before the list goes, so the record never points at a dead list.
    r->attachlist = nullptr;
    linklist_chuck(l);
}

long reg_object_symcompare(_reg_object *r, t_symbol *name) { return r && name && r->name == name; }
long reg_object_obcompare(_reg_object *r, void *x) { return r && x && r->rob == x; }

// Makes the name space if it is missing, unlike reg_object_namespace_lookup; a null name stands
// for "nobox" in both.
t_hashtab *reg_object_namespace_fromsym(t_symbol *name_space)
{
    Region0 region;
    std::lock_guard lock(s_mutex);
    return space_table(name_space ? name_space : nobox(), true);
}

t_hashtab *reg_object_namespace_lookup(t_symbol *name_space)
{
    Region0 region;
    std::lock_guard lock(s_mutex);
    return space_table(name_space ? name_space : nobox(), false);
}

static t_qib_err namespace_remove(t_symbol *name_space, bool free_records)
{
    t_hashtab *t;
    std::vector<_reg_object *> records;
    {
        Region0 region;
        std::lock_guard lock(s_mutex);
        t = space_table(name_space ? name_space : nobox(), false);
        if (!t)
            return -1;
        // Taken out of the table first, so from here on lookups no longer find the space.
        hashtab_chuckkey(s_spaces, name_space ? name_space : nobox());
        long n = 0;
        t_symbol **keys = nullptr;
        hashtab_getkeys(t, &n, &keys);
        for (long i = 0; i < n; ++i) {
            void *v = nullptr;
            if (hashtab_lookup(t, keys[i], &v) == 0 && v) {
                auto *r = static_cast<_reg_object *>(v);
                records.push_back(r);
                // Without this the objects would still look registered when asked by address. The
                // objects themselves are not freed.
                hashtab_chuckkey(s_pointermap, ptr_key(r->rob));
            }
        }
        if (keys)
            freebytes(keys, static_cast<size_t>(n) * sizeof(t_symbol *));
    }
    // Outside the mutex: freeing records tells their clients, whose methods may register.
    hashtab_chuck(t);
    if (free_records)
        for (_reg_object *r : records)
            freeobject(r);
    return 0;
}

t_qib_err reg_object_namespace_delete(t_symbol *name_space) { return namespace_remove(name_space, true); }
t_qib_err reg_object_namespace_chuck(t_symbol *name_space) { return namespace_remove(name_space, false); }

// Answers the object that now stands under the name, which may be another than x. When the name is
// taken x may have been freed, so callers must go on with the answer and not with x.
void *object_register(t_symbol *name_space, t_symbol *name, void *x)
{
    if (!x)
        return nullptr;
    // Registering under this symbol is a request to unregister.
    if (name == _sym_nothing) {
        object_unregister(x);
        return x;
    }
    if (!name)
        name = symbol_unique();
    if (!name_space)
        name_space = nobox();
    // Held for the whole call, also across the gaps below where the mutex is let go.
    Region0 region;
    void *newcomer_to_free = nullptr;
    // Collected here and freed after the block, once the mutex is released.
    void *garbage[2] = {nullptr, nullptr}; // records that could not be filed
    void *answer = nullptr;
    {
        std::unique_lock lock(s_mutex);
        t_hashtab *t = space_table(name_space, true);
        if (!t)
            return nullptr;
        bool old_refs_remain = false;
        if (_reg_object_pmap *p = pmap_of(x)) {
            // An object lives in one name space at a time; it is refused here but stays alive and
            // registered where it was.
            if (p->name_space != name_space) {
                t_symbol *held = p->name_space;
                lock.unlock();
                qib_error("object_register: object already registered in %s, cannot reregister in %s",
                          held->s_name, name_space->s_name);
                return nullptr;
            }
            // Registering again under the same name just adds a reference, to be matched by one
            // more object_unregister.
            if (p->name == name) {
                if (_reg_object *r = record_in(name_space, name))
                    ++r->refcount;
                return x;
            }
            // Another name in this space: drop one reference of the old one.
            lock.unlock();
            // With a count of 2 this drops it to 1 and gives true: others still hold the object
            // under its old name, so it can be neither renamed nor freed.
            old_refs_remain = object_unregister(x) == -1;
            lock.lock();
        }
        if (_reg_object *r = record_in(name_space, name)) {
            // The name belongs to an object of another class, so x is freed and the answer is
            // null.
            if (object_classname(r->rob) != object_classname(x)) {
                newcomer_to_free = x;
            } else {
                // The newcomer gives way to the registered object, unless it is that very object
                // or is still in use under its old name.
                if (x != r->rob && !old_refs_remain)
                    newcomer_to_free = x;
                ++r->refcount;
                answer = r->rob;
            }
        } else {
            void *rob = x;
            // The old name keeps x, so a copy takes the new one. The mutex is released because the
            // copy method is the object's own code.
            if (old_refs_remain) {
                lock.unlock();
                rob = object_method(x, _sym_newcopy);
                lock.lock();
            }
            if (rob) {
                _reg_object *r = reg_object_new(rob, name);
                if (r && hashtab_store(t, name, r) == 0) {
                    _reg_object_pmap *p = reg_object_pmap_new(rob, name_space, name);
                    if (!p || hashtab_store(s_pointermap, ptr_key(rob), p) != 0) {
                        garbage[0] = p;
                        qib_error("object_register: could not create pointer map object for %s",
                                  name->s_name);
                    }
                    answer = rob;
                } else {
                    garbage[1] = r;
                }
            }
        }
    }
    for (void *g : garbage)
        if (g)
            freeobject(g);
    if (newcomer_to_free)
        freeobject(newcomer_to_free);
    return answer;
}

// Answers the name really used, or null when registration failed.
t_symbol *object_register_unique(t_symbol *name_space, t_symbol *name, void *x)
{
    if (!name || !x)
        return nullptr;
    t_symbol *ns = name_space ? name_space : nobox();
    t_symbol *use = name;
    {
        Region0 region;
        std::lock_guard lock(s_mutex);
        if (!space_table(ns, true))
            return nullptr;
        if (record_in(ns, name)) {
            std::string base(name->s_name);
            // Cuts an existing suffix so that numbers do not pile up: if "foo[3]" is taken, the
            // tries run "foo[1]", "foo[2]" and so on until one is free.
            base = base.substr(0, std::min<size_t>(base.find('['), 255));
            for (long n = 1;; ++n) {
                std::string made = base + "[" + std::to_string(n) + "]";
                if (made.size() > 255)
                    made.resize(255);
                use = gensym(made.c_str());
                if (!record_in(ns, use))
                    break;
            }
        }
    }
    return object_register(ns, use, x) ? use : nullptr;
}

// Answers -1 while references remain, and 0 when the object is out or was never registered. The
// object itself is not freed here.
t_qib_err object_unregister(void *x)
{
    if (!x)
        return 0;
    Region0 region;
    std::vector<void *> clients;
    t_symbol *name = nullptr;
    _reg_object *dead = nullptr;
    _reg_object_pmap *dead_map = nullptr;
    {
        std::lock_guard lock(s_mutex);
        _reg_object_pmap *p = pmap_of(x);
        if (!p)
            return 0;
        _reg_object *r = record_in(p->name_space, p->name);
        // With three references the count becomes 2 and both tables stay as they are.
        if (r && --r->refcount > 0)
            return -1;
        name = p->name;
        t_symbol *ns = p->name_space;
        if (r) {
            clients = clients_of(r);
            // Clients hear "free" once, below; the record goes without telling them again.
            if (r->attachlist) {
                linklist_chuck(r->attachlist);
                r->attachlist = nullptr;
            }
        }
        // Both entries go under one hold of the mutex, so no lookup sees the object by name but
        // not by address.
        hashtab_chuckkey(s_pointermap, ptr_key(x));
        if (t_hashtab *t = space_table(ns, false))
            hashtab_chuckkey(t, name);
        dead = r;
        dead_map = p;
    }
    // Clients hear of it before the record is freed, from the copy taken above.
    send_notify(clients, name, _sym_free, x, nullptr);
    if (dead)
        freeobject(dead);
    if (dead_map)
        freeobject(dead_map);
    // Comes last, when the name no longer stands in any table entry for x and can be given out
    // again.
    unique_release(name);
    return 0;
}

// Does not raise the reference count, so the answer lasts only as long as someone else's
// registration.
void *object_findregistered(t_symbol *name_space, t_symbol *name)
{
    if (!name || name == _sym_nothing)
        return nullptr;
    std::lock_guard lock(s_mutex);
    _reg_object *r = record_in(name_space ? name_space : nobox(), name);
    return r ? r->rob : nullptr;
}

_reg_object *object_findregistered_regob(t_symbol *name_space, t_symbol *name)
{
    if (!name || name == _sym_nothing)
        return nullptr;
    std::lock_guard lock(s_mutex);
    return record_in(name_space ? name_space : nobox(), name);
}

t_qib_err object_findregisteredbyptr(t_symbol **name_space, t_symbol **name, void *x)
{
    if (!x || !name)
        return -1;
    std::lock_guard lock(s_mutex);
    _reg_object_pmap *p = pmap_of(x);
    // An unregistered object clears both outputs and answers -1; name_space may be null if it is
    // not wanted.
    if (name_space)
        *name_space = p ? p->name_space : nullptr;
    *name = p ? p->name : nullptr;
    return p ? 0 : -1;
}

_reg_object *reg_object_findbyptr(void *x)
{
    std::lock_guard lock(s_mutex);
    return record_of(x);
}

// The name must already be registered. The client list is made with the first client, and a client
// attached twice is listed once.
void *object_attach(t_symbol *name_space, t_symbol *name, void *client)
{
    if (!client)
        return nullptr;
    Region0 region;
    std::lock_guard lock(s_mutex);
    _reg_object *r = record_in(name_space ? name_space : nobox(), name);
    if (!r)
        return nullptr;
    if (!r->attachlist && !(r->attachlist = linklist_new()))
        return nullptr;
    if (linklist_objptr2index(r->attachlist, client) < 0)
        linklist_append(r->attachlist, client);
    return r->rob;
}

t_qib_err object_detach(t_symbol *name_space, t_symbol *name, void *client)
{
    if (!client)
        return -1;
    Region0 region;
    std::lock_guard lock(s_mutex);
    _reg_object *r = record_in(name_space ? name_space : nobox(), name);
    if (!r || !r->attachlist)
        return -1;
    long i = linklist_objptr2index(r->attachlist, client);
    // A client that was not attached changes nothing and still gives 0; -1 means there was no
    // record or no list.
    if (i >= 0)
        linklist_chuckindex(r->attachlist, i);
    return 0;
}

// An unregistered object has no clients, but the step to its box below still takes place.
t_qib_err object_notify(void *x, t_symbol *msg, void *data)
{
    if (!x)
        return 0;
    std::vector<void *> clients;
    t_symbol *name = nullptr;
    {
        std::lock_guard lock(s_mutex);
        if (_reg_object *r = record_of(x)) {
            clients = clients_of(r);
            name = r->name;
        }
    }
    send_notify(clients, name, msg, x, data);
    if (t_class *c = object_class(x)) {
        if ((c->c_flags & CLASS_FLAG_BOX) && !c->c_menufun && c->c_obexoffset > 0) {
            void *box = nullptr;
            static t_symbol *ps_b = gensym("#B");
            // Passes the message on to the box filed under "#B", whose own clients then hear it
            // too. The comparison with x stops an object that is its own box from calling itself
            // forever.
            if (object_obex_lookup(x, ps_b, &box) == 0 && box && box != x && live_contains(box))
                object_notify(box, msg, data);
        }
    }
    return 0;
}

// Makes names such as "u007000042" from a random 7 and a counter at 42. The counter keeps them
// apart; the random part need not be unique.
t_symbol *symbol_unique(void)
{
    {
        std::lock_guard lock(s_pool_mutex);
        // Takes the oldest freed name, and only when at least 10001 are waiting.
        if (s_pool && linklist_getsize(s_pool) > kUniquePoolReuse) {
            auto *s = static_cast<t_symbol *>(linklist_getindex(s_pool, 0));
            linklist_chuckindex(s_pool, 0);
            return s;
        }
    }
    long n = ++s_unique_counter;
    long r = static_cast<long>(static_cast<unsigned long>(rerand()) % 1000);
    char buf[32];
    // Past 999,999 the counter simply takes more digits; symbol_is_unique accepts them.
    std::snprintf(buf, sizeof buf, "u%03ld%06ld", r, n);
    return gensym(buf);
}

// Goes by shape alone: a "u" and then nothing but digits, at least nine, so "u007000042" passes
// and "u12" does not.
long symbol_is_unique(t_symbol *s)
{
    if (!s)
        return 0;
    const char *p = s->s_name;
    if (*p++ != 'u')
        return 0;
    size_t digits = 0;
    for (; *p; ++p, ++digits)
        if (*p < '0' || *p > '9')
            return 0;
    return digits >= 9;
}

// Looks up the class name now and leaves the printing to post_later, which runs deferred and so
// needs its text as atoms. A null symbol prints as empty text.
void post_sym(void *x, t_symbol *s)
{
    t_atom a[2];
    atom_setsym(a, object_classname(x));
    atom_setsym(a + 1, s ? s : gensym(""));
    defer_medium(x, reinterpret_cast<method>(post_later), _sym_nothing, 2, a);
}

void error_sym(void *x, t_symbol *s)
{
    t_atom a[2];
    atom_setsym(a, object_classname(x));
    atom_setsym(a + 1, s ? s : gensym(""));
    defer_medium(x, reinterpret_cast<method>(error_later), _sym_nothing, 2, a);
}

} // extern "C"
