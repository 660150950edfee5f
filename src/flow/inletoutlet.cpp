// Inlets and outlets: connections, typed and untyped sends, list distribution.
//
// A typed outlet caches each receiver's method when the connection is made, so a bang, int or
// float send is one indirect call per receiver. Connections are changed on the main thread, inside
// the timer region while overdrive is on, so a send on the timer thread never sees a half-made list.
#include "flow/inletoutlet.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/classes.h"
#include "kernel/method_table.h"
#include "kernel/critical.h"
#include "kernel/live.h"
#include "flow/fanout.h"
#include "flow/recovery.h"
#include "flow/send_inline.h"
#include "kernel/trunc_long.h"

// The pool's size classes step by 8 bytes: these records are kept at 56, one class below 64.
static_assert(sizeof(inlet) <= 56 && sizeof(outlet) <= 56 && sizeof(outconn) <= 56);

namespace qib {
namespace {

// stdlist for a receiver known to be live.
void list_to_live(void *x, short argc, t_atom *argv, t_symbol *s = ps_list);

t_messlist *s_inlet_class = nullptr;
t_messlist *s_outlet_class = nullptr;

// The receivers that connections reach (objects, for their leftmost inlet, and inlets), each with
// the newest of its connections, from which the connection records' c_rnext lead to the others: so
// that freeing a receiver removes the cords that reach it, and a connection is found from
// whichever end has fewer. An open-addressing table of (receiver, head) pairs with linear probing,
// kept between three sixteenths and three quarters full; a removal shifts the entries after it
// back, so there are no tombstones.
class Receivers {
public:
    outconn *head(const void *r) const
    {
        if (slots_.empty())
            return nullptr;
        for (std::size_t i = home(r);; i = (i + 1) & mask()) {
            if (slots_[i].key == r)
                return slots_[i].head;
            if (!slots_[i].key)
                return nullptr;
        }
    }

    // Sets r's head; a null head drops r. False when the table cannot grow.
    bool set(const void *r, outconn *h)
    {
        if (!h) {
            erase(r);
            return true;
        }
        if ((count_ + 1) * 4 > slots_.size() * 3 && !resize(slots_.empty() ? 64 : slots_.size() * 2))
            return false;
        std::size_t i = home(r);
        while (slots_[i].key && slots_[i].key != r)
            i = (i + 1) & mask();
        if (!slots_[i].key)
            ++count_;
        slots_[i] = {r, h};
        return true;
    }

private:
    struct Slot {
        const void *key;
        outconn *head;
    };

    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t home(const void *r) const
    {
        const auto h =
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(r)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 32) & mask();
    }

    void erase(const void *r)
    {
        if (slots_.empty())
            return;
        std::size_t i = home(r);
        while (slots_[i].key != r) {
            if (!slots_[i].key)
                return;
            i = (i + 1) & mask();
        }
        // Backward shift: each later entry of the run moves into the hole unless its home lies
        // after the hole (cyclically), where a probe for it would not pass the hole.
        for (std::size_t j = (i + 1) & mask();; j = (j + 1) & mask()) {
            if (!slots_[j].key)
                break;
            const std::size_t k = home(slots_[j].key);
            if (((j - k) & mask()) >= ((j - i) & mask())) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = {};
        --count_;
        if (slots_.size() > 64 && count_ * 16 < slots_.size() * 3)
            resize(slots_.size() / 2);
    }

    bool resize(std::size_t n)
    {
        std::vector<Slot> old;
        try {
            old.assign(n, Slot{});
        } catch (const std::bad_alloc &) {
            return false;
        }
        old.swap(slots_);
        for (const Slot &e : old)
            if (e.key) {
                std::size_t i = home(e.key);
                while (slots_[i].key)
                    i = (i + 1) & mask();
                slots_[i] = e;
            }
        return true;
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

std::mutex s_receivers_mutex;

Receivers &receivers()
{
    static Receivers *r = new Receivers; // never destroyed: objects may be freed during exit
    return *r;
}

outconn *senders_of(const void *r)
{
    std::lock_guard lock(s_receivers_mutex);
    return receivers().head(r);
}

// What few inlets and outlets need and most never do, kept beside them keyed by the record: the
// owners of inlets whose receiver is another object (inlet boxes, proxies, gates), and the inlets
// chained to outlets. A record's entry goes when the record is freed.
class Aside {
public:
    void *get(const void *k) const
    {
        std::lock_guard lock(mutex_);
        auto it = map_.find(k);
        return it == map_.end() ? nullptr : it->second;
    }
    // False when memory runs out.
    bool set(const void *k, void *v)
    {
        std::lock_guard lock(mutex_);
        try {
            map_[k] = v;
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    void erase(const void *k)
    {
        std::lock_guard lock(mutex_);
        map_.erase(k);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<const void *, void *> map_;
};

Aside &inlet_owners()
{
    static Aside *a = new Aside; // never destroyed, like the receivers
    return *a;
}

Aside &outlet_chains()
{
    static Aside *a = new Aside;
    return *a;
}

// Records the owner of x, beside it unless it is x's receiver; false when memory runs out.
bool set_inlet_owner(t_inlet *x, t_object *owner)
{
    constexpr auto kOwnerBits = static_cast<unsigned char>(INLET_OWNER_IS_WHO | INLET_OWNER_ASIDE);
    if (!owner || owner == x->i_who) {
        if (x->i_flags & INLET_OWNER_ASIDE)
            inlet_owners().erase(x);
        x->i_flags =
            static_cast<unsigned char>((x->i_flags & ~kOwnerBits) | (owner ? INLET_OWNER_IS_WHO : 0));
        return true;
    }
    if (!inlet_owners().set(x, owner))
        return false;
    x->i_flags = static_cast<unsigned char>((x->i_flags & ~kOwnerBits) | INLET_OWNER_ASIDE);
    return true;
}

using BangFn = void *(*)(void *);
using IntFn = void *(*)(void *, std::intptr_t);
using FloatFn = void *(*)(void *, double);
using FixFn = void *(*)(void *, std::intptr_t, std::intptr_t);
using GimmeFn = void *(*)(void *, t_symbol *, std::intptr_t, t_atom *);

enum class Kind { Bang, Int, Float, Fixfix, Gimme };

bool is_opt(char c, char base) { return c == base || c == base + 4; }

// Whether a method entry can be called through the send's own prototype.
bool fits(const t_messlist *m, Kind k)
{
    const char *t = m->m_type;
    switch (k) {
    case Kind::Bang:
        return t[0] == 0;
    case Kind::Int:
        return is_opt(t[0], ARG_LONG) && t[1] == 0;
    case Kind::Float:
        return is_opt(t[0], ARG_FLOAT) && t[1] == 0;
    case Kind::Fixfix:
        return is_opt(t[0], ARG_LONG) && is_opt(t[1], ARG_LONG) && t[2] == 0;
    case Kind::Gimme:
        return t[0] == ARG_GIMME;
    }
    return false;
}

Kind kind_of(t_symbol *s)
{
    static t_symbol *ps_fixfix = gensym("fixfix");
    if (s == ps_bang)
        return Kind::Bang;
    if (s == ps_int)
        return Kind::Int;
    if (s == ps_float)
        return Kind::Float;
    if (s == ps_fixfix)
        return Kind::Fixfix;
    return Kind::Gimme;
}

const char *class_name(const void *x)
{
    if (!x || !live_contains(x))
        return "?";
    t_symbol *s = class_of(x)->c_sym;
    return s ? s->s_name : "?";
}

void set_long(t_atom &a, t_atom_long v)
{
    a.a_type = A_LONG;
    a.a_w.w_long = v;
}

void set_float(t_atom &a, double v)
{
    a.a_type = A_FLOAT;
    a.a_w.w_float = static_cast<float>(v);
}

// The selector, its atoms and the fast-path values of one send.
struct Msg {
    t_symbol *sel;
    Kind kind;
    std::intptr_t a = 0, b = 0;
    double f = 0;
    short argc = 0;
    t_atom *argv = nullptr;
};

// Delivers through the receiver's method entry m (found by an exact walk or cached).
void call_entry(void *r, t_messlist *m, const Msg &msg)
{
    if (fits(m, msg.kind)) {
        switch (msg.kind) {
        case Kind::Bang:
            reinterpret_cast<BangFn>(m->m_fun)(r);
            return;
        case Kind::Int:
            reinterpret_cast<IntFn>(m->m_fun)(r, msg.a);
            return;
        case Kind::Float:
            reinterpret_cast<FloatFn>(m->m_fun)(r, msg.f);
            return;
        case Kind::Fixfix:
            reinterpret_cast<FixFn>(m->m_fun)(r, msg.a, msg.b);
            return;
        case Kind::Gimme:
            reinterpret_cast<GimmeFn>(m->m_fun)(r, msg.sel, msg.argc, msg.argv);
            return;
        }
    }
    // Declared with other argument codes: let dispatch convert.
    t_atom atoms[2];
    short n = msg.argc;
    t_atom *av = msg.argv;
    if (msg.kind == Kind::Int) {
        set_long(atoms[0], static_cast<t_atom_long>(msg.a));
        n = 1, av = atoms;
    } else if (msg.kind == Kind::Float) {
        set_float(atoms[0], msg.f);
        n = 1, av = atoms;
    } else if (msg.kind == Kind::Fixfix) {
        set_long(atoms[0], static_cast<t_atom_long>(msg.a));
        set_long(atoms[1], static_cast<t_atom_long>(msg.b));
        n = 2, av = atoms;
    } else if (msg.kind == Kind::Bang) {
        n = 0, av = nullptr;
    }
    typedmess_fun(r, m, msg.sel, n, av);
}

// The dispatch road for a receiver without a directly callable method.
void dispatch_slow(void *r, const Msg &msg)
{
    if (t_messlist *m = typedmess_lookup(r, msg.sel))
        call_entry(r, m, msg);
}

unsigned epoch_now() { return tl_walk_epoch; }

// A walk over an outlet's connections reads the next one before each call, and the call moved
// the connection epoch: the walk goes on with that connection, or, when it was taken away
// meanwhile, with the first one after it that is still there (a connection taken away during a
// send keeps its place in the order, marked, until the send is over: see unlink_node). Null when
// none is left or the chain is being abandoned.
// The connection a loop read before its call, stepping over those taken away meanwhile.
t_dll *live_next(t_dll *next)
{
    while (next && !next->d_x1)
        next = next->d_next;
    return next;
}

[[gnu::cold, gnu::noinline]] t_dll *walk_on(t_dll *next)
{
    return send_aborted() ? nullptr : live_next(next);
}

// The connection a loop goes on with after a call: the one it read before, unless the call
// moved the connection epoch.
[[gnu::always_inline]] inline t_dll *after_call(unsigned &epoch, t_dll *next)
{
    if (epoch_now() != epoch) [[unlikely]] {
        epoch = epoch_now();
        return walk_on(next);
    }
    return next;
}

void untyped_walk(t_dll *first, const Msg &msg)
{
    unsigned epoch = epoch_now();
    for (t_dll *d = first; d;) {
        if (send_aborted())
            return;
        t_dll *next = d->d_next;
        void *r = d->d_x1;
        if (t_messlist *m = live_contains(r) ? getml(r, msg.sel) : nullptr)
            call_entry(r, m, msg);
        else
            nomess(r, msg.sel);
        next = after_call(epoch, next);
        d = next;
    }
}

void untyped_send(t_outlet *o, const Msg &msg) { untyped_walk(o->o_dll, msg); }

outconn *conn_of(t_dll *d) { return reinterpret_cast<outconn *>(d); }

// Puts c at the head of its receiver's list; false (nothing changed) when the table cannot grow.
bool receiver_link(void *r, outconn *c)
{
    std::lock_guard lock(s_receivers_mutex);
    outconn *h = receivers().head(r);
    if (!receivers().set(r, c))
        return false;
    c->c_rnext = h;
    return true;
}

// Takes c out of its receiver's list; false when it was not there. The list is singly linked, so
// this walks the receiver's connections up to c, as making a connection does to refuse a double.
bool receiver_unlink(void *r, outconn *c)
{
    std::lock_guard lock(s_receivers_mutex);
    outconn *h = receivers().head(r);
    if (h == c) {
        receivers().set(r, c->c_rnext);
    } else {
        outconn *p = h;
        while (p && p->c_rnext != c)
            p = p->c_rnext;
        if (!p)
            return false;
        p->c_rnext = c->c_rnext;
    }
    c->c_rnext = nullptr;
    return true;
}

t_dll *conn_new(t_dll *next)
{
    auto *c = reinterpret_cast<outconn *>(getbytes(sizeof(outconn)));
    if (!c)
        return nullptr;
    t_dll *d = &c->c_dll;
    d->d_next = next;
    d->d_prev = nullptr;
    d->d_x1 = d->d_x2 = nullptr;
    c->c_who = nullptr;
    c->c_from = nullptr;
    c->c_rnext = nullptr;
    if (next)
        next->d_prev = d;
    return d;
}

void conn_release(t_dll *d) { freebytes(d, sizeof(outconn)); }

// Connections taken away while this thread may be inside a send, linked through d_prev: each
// keeps its d_next, with d_x1 and d_x2 cleared, so that a walk that read it before its call can
// step over it. Released when the thread's outermost recovery scope closes, or its outermost
// send returns on a thread without one.
constinit thread_local t_dll *tl_dead_conns __attribute__((tls_model("local-exec"))) = nullptr;

// Unlinks and frees one connection node of o, from both of its lists.
void unlink_node(t_outlet *o, t_dll *d, bool report)
{
    void *r = d->d_x1;
    if (!receiver_unlink(r, conn_of(d)) && report && is_inlet(r)) {
        bug("disconnect: not in inlet");
        inlet_print(static_cast<t_inlet *>(r));
    }
    t_dll *after = d->d_next;
    if (o->o_dll == d)
        o->o_dll = after;
    dll_free(d);
    ++o->o_changes;
    connections_changed();
    if (tl_send.scopes == 0 && tl_send.depth == 0) {
        conn_release(d); // no send in progress on this thread
        return;
    }
    d->d_x1 = d->d_x2 = nullptr;
    d->d_next = after;
    d->d_prev = tl_dead_conns;
    tl_dead_conns = d;
}

// The method a typed outlet calls for r, or null when the send must go through dispatch.
method cached_method(void *r, t_symbol *s2)
{
    if (!s2)
        return nullptr;
    t_messlist *m = getml(r, s2);
    if (!m || !fits(m, kind_of(s2)))
        return nullptr;
    return m->m_fun;
}

// Fills in what a typed send through d calls. A bang, int or float into an inlet that passes that
// very message to one method of its object (an inlet of the same type, or a plain inlet whose
// object has a method that fits) calls that method on the object, as the inlet would.
void conn_cache(t_dll *d, t_symbol *s2)
{
    void *r = d->d_x1;
    outconn *c = conn_of(d);
    c->c_who = r;
    // An untyped outlet's connection keeps the receiver's list method: its bangs, ints and floats
    // go through the untyped walk, which never reads it.
    d->d_x2 = reinterpret_cast<void *>(cached_method(r, s2 ? s2 : ps_list));
    if (!d->d_x2 || !is_inlet(r) || !(s2 == ps_bang || s2 == ps_int || s2 == ps_float))
        return;
    auto *in = static_cast<t_inlet *>(r);
    if (!in->i_who)
        return;
    if (in->i_s1 == s2) {
        if (in->i_fn) {
            c->c_who = in->i_who;
            d->d_x2 = reinterpret_cast<void *>(in->i_fn);
        }
    } else if (!in->i_s1 && s2 != ps_bang && live_contains(in->i_who)) {
        // A plain inlet delivers through the object's entry when it fits (a bang it sends to the
        // object's bang method whatever its table says, so it is left to the inlet).
        if (t_messlist *m = getml(in->i_who, s2); m && fits(m, kind_of(s2))) {
            c->c_who = in->i_who;
            d->d_x2 = reinterpret_cast<void *>(m->m_fun);
        }
    }
}

// After an inlet changed the object it passes to: the connections into it call afresh.
void inlet_recache(t_inlet *in)
{
    connections_changed();
    for (outconn *c = senders_of(in); c; c = c->c_rnext)
        if (live_contains(c->c_from))
            conn_cache(&c->c_dll, c->c_from->o_s2);
}

// ---- The inlet class ----

void *inlet_bang_m(t_inlet *x)
{
    if (!x->i_s1) {
        if (x->i_who)
            reinterpret_cast<BangFn>(getfn(x->i_who, ps_bang))(x->i_who);
    } else if (x->i_s1 == ps_bang) {
        reinterpret_cast<BangFn>(x->i_fn)(x->i_who);
    } else {
        qib_error("inlet: bang: wrong message %s", x->i_s1->s_name);
    }
    return nullptr;
}

void *inlet_int_m(t_inlet *x, std::intptr_t n)
{
    if (!x->i_s1) {
        if (x->i_who) {
            Msg m{ps_int, Kind::Int, n};
            if (t_messlist *e = getml(x->i_who, ps_int))
                call_entry(x->i_who, e, m);
            else
                dispatch_slow(x->i_who, m);
        }
    } else if (x->i_s1 == ps_int) {
        reinterpret_cast<IntFn>(x->i_fn)(x->i_who, n);
    } else if (x->i_s1 == ps_float) {
        reinterpret_cast<FloatFn>(x->i_fn)(x->i_who, static_cast<double>(n));
    } else {
        qib_error("inlet: int: wrong message or type %s", x->i_s1->s_name);
    }
    return nullptr;
}

void *inlet_float_m(t_inlet *x, double f)
{
    if (!x->i_s1) {
        if (x->i_who) {
            Msg m{ps_float, Kind::Float};
            m.f = f;
            if (t_messlist *e = getml(x->i_who, ps_float))
                call_entry(x->i_who, e, m);
            else
                dispatch_slow(x->i_who, m);
        }
    } else if (x->i_s1 == ps_float) {
        reinterpret_cast<FloatFn>(x->i_fn)(x->i_who, f);
    } else if (x->i_s1 == ps_int) {
        reinterpret_cast<IntFn>(x->i_fn)(x->i_who, trunc_long(f));
    } else {
        qib_error("inlet: float: wrong message or type %s", x->i_s1->s_name);
    }
    return nullptr;
}

void *inlet_fixfix_m(t_inlet *x, std::intptr_t a, std::intptr_t b)
{
    static t_symbol *ps_fixfix = gensym("fixfix");
    if (!x->i_s1) {
        if (x->i_who)
            reinterpret_cast<FixFn>(getfn(x->i_who, ps_fixfix))(x->i_who, a, b);
    } else if (x->i_s1 == ps_fixfix) {
        reinterpret_cast<FixFn>(x->i_fn)(x->i_who, a, b);
    } else {
        qib_error("inlet: fixfix: wrong message or type %s", x->i_s1->s_name);
    }
    return nullptr;
}

// A message with atoms: passed on whole by a plain inlet, or to the one method a typed inlet
// was made for.
void *inlet_forward(t_inlet *x, t_symbol *sel, std::intptr_t argc, t_atom *argv, const char *refusal)
{
    if (!x->i_s1) {
        if (x->i_who)
            typedmess(x->i_who, sel, static_cast<short>(argc), argv);
    } else if (x->i_s1 == sel) {
        reinterpret_cast<GimmeFn>(x->i_fn)(x->i_who, sel, argc, argv);
    } else {
        qib_error("%s", refusal);
    }
    return nullptr;
}

void *inlet_list_m(t_inlet *x, t_symbol *, std::intptr_t argc, t_atom *argv)
{
    return inlet_forward(x, ps_list, argc, argv, "inlet: list: wrong message or type");
}

void *inlet_anything_m(t_inlet *x, t_symbol *s, std::intptr_t argc, t_atom *argv)
{
    return inlet_forward(x, s, argc, argv, "inlet: wrong message or type");
}

// 0 when an outlet of type t may connect here.
void *inlet_checkin_m(t_inlet *x, t_symbol *t)
{
    t_symbol *s1 = x->i_s1;
    bool ok = !s1 || s1 == t || (t == ps_int && s1 == ps_float) || (t == ps_float && s1 == ps_int) ||
              (t == ps_list && (s1 == ps_int || s1 == ps_float));
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(ok ? 0 : 1));
}

void inlet_free_m(t_inlet *x)
{
    // Cords into this inlet go first: their outlets must not call into freed memory.
    while (outconn *c = senders_of(x))
        unlink_node(c->c_from, &c->c_dll, false);
    // An outlet this inlet is chained to must not lead to it any longer. The receiver may be gone
    // already, so it is looked up by address only: an outlet's entry goes when the outlet does.
    if (x->i_who && outlet_chains().get(x->i_who) == x) {
        static_cast<t_outlet *>(x->i_who)->o_flags &= static_cast<unsigned char>(~OUTLET_CHAINED);
        outlet_chains().erase(x->i_who);
    }
    t_object *owner = inlet_owner(x);
    if (x->i_flags & INLET_OWNER_ASIDE)
        inlet_owners().erase(x);
    if (!owner)
        return;
    for (t_inlet **p = &owner->o_inlet; *p; p = &(*p)->i_next)
        if (*p == x) {
            *p = x->i_next;
            return;
        }
    bug("inlet: %s: didn't find it", class_name(owner));
}

// ---- The outlet class, so that an outlet can itself receive ----

void *outlet_bang_m(t_outlet *x) { return outlet_bang(x); }
void *outlet_int_m(t_outlet *x, std::intptr_t n) { return outlet_int(x, static_cast<t_atom_long>(n)); }
void *outlet_float_m(t_outlet *x, double f) { return outlet_float(x, f); }
void *outlet_list_m(t_outlet *x, t_symbol *s, std::intptr_t argc, t_atom *argv)
{
    return outlet_list(x, s, static_cast<short>(argc), argv);
}
void *outlet_anything_m(t_outlet *x, t_symbol *s, std::intptr_t argc, t_atom *argv)
{
    return outlet_anything(x, s, static_cast<short>(argc), argv);
}

void outlet_free_m(t_outlet *x)
{
    while (x->o_dll)
        unlink_node(x, x->o_dll, true);
    if (x->o_flags & OUTLET_CHAINED)
        outlet_chains().erase(x);
    t_object *owner = x->o_owner;
    if (!owner)
        return;
    for (t_outlet **p = &owner->o_outlet; *p; p = &(*p)->o_next)
        if (*p == x) {
            *p = x->o_next;
            return;
        }
    bug("outlet: %s: didn't find it", class_name(owner));
}

t_messlist *inlet_table()
{
    if (!s_inlet_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("inlet"), reinterpret_cast<method>(inlet_free_m), sizeof(t_inlet), 1, 1);
        add_method<&inlet_bang_m>(ps_bang);
        add_method<&inlet_int_m>(ps_int);
        add_method<&inlet_float_m>(ps_float);
        add_method<&inlet_fixfix_m>("fixfix");
        add_method<&inlet_list_m>(ps_list);
        add_method<&inlet_anything_m>(ps_anything);
        add_direct<&inlet_checkin_m>("checkin");
        c_install(&s_inlet_class);
    }
    return s_inlet_class;
}

t_messlist *outlet_table()
{
    if (!s_outlet_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("outlet"), reinterpret_cast<method>(outlet_free_m), sizeof(t_outlet), 1, 1);
        add_method<&outlet_bang_m>(ps_bang);
        add_method<&outlet_int_m>(ps_int);
        add_method<&outlet_float_m>(ps_float);
        add_method<&outlet_list_m>(ps_list);
        add_method<&outlet_anything_m>(ps_anything);
        c_install(&s_outlet_class);
    }
    return s_outlet_class;
}

t_inlet *make_inlet(void *owner, void *who, t_symbol *s1, t_symbol *s2, bool append)
{
    auto *x = static_cast<t_inlet *>(c_newobject(inlet_table()));
    if (!x)
        return nullptr;
    x->i_who = who;
    if (!set_inlet_owner(x, static_cast<t_object *>(owner))) {
        freeobject(x);
        return nullptr;
    }
    x->i_s1 = s1;
    x->i_fn = s2 && who ? getfn(who, s2) : reinterpret_cast<method>(nullfn);
    if (auto *o = static_cast<t_object *>(owner)) {
        if (append) {
            t_inlet **p = &o->o_inlet;
            while (*p)
                p = &(*p)->i_next;
            *p = x;
        } else {
            x->i_next = o->o_inlet;
            o->o_inlet = x;
        }
    }
    return x;
}

t_outlet *make_outlet(void *owner, t_symbol *type, bool append)
{
    auto *x = static_cast<t_outlet *>(c_newobject(outlet_table()));
    if (!x)
        return nullptr;
    x->o_owner = static_cast<t_object *>(owner);
    x->o_s2 = type;
    if (auto *o = x->o_owner) {
        if (append) {
            t_outlet **p = &o->o_outlet;
            while (*p)
                p = &(*p)->o_next;
            *p = x;
        } else {
            x->o_next = o->o_outlet;
            o->o_outlet = x;
        }
    }
    return x;
}

[[gnu::noinline, gnu::cold]] void slow_bang(void *r) { dispatch_slow(r, Msg{ps_bang, Kind::Bang}); }
[[gnu::noinline, gnu::cold]] void slow_int(void *r, std::intptr_t n)
{
    dispatch_slow(r, Msg{ps_int, Kind::Int, n});
}
[[gnu::noinline, gnu::cold]] void slow_float(void *r, double f)
{
    Msg m{ps_float, Kind::Float};
    m.f = f;
    dispatch_slow(r, m);
}
[[gnu::noinline]] void untyped_bang(t_outlet *o) { untyped_send(o, Msg{ps_bang, Kind::Bang}); }
[[gnu::noinline]] void untyped_int(t_outlet *o, t_atom_long n) { untyped_send(o, Msg{ps_int, Kind::Int, n}); }
[[gnu::noinline]] void untyped_float(t_outlet *o, double f)
{
    Msg m{ps_float, Kind::Float};
    m.f = f;
    untyped_send(o, m);
}

// Whether o already sends to r. The outlet's list and r's list of senders are read side by side,
// so the answer costs the shorter of the two: an outlet with thousands of cords still adds each in
// constant time, and so does an inlet that thousands of outlets reach.
bool has_receiver(t_outlet *o, void *r)
{
    t_dll *d = o->o_dll;
    for (outconn *b = senders_of(r); d && b; d = d->d_next, b = b->c_rnext)
        if (d->d_x1 == r || b->c_from == o)
            return true;
    return false;
}

// o's connection node to r, found like has_receiver from whichever list runs out first; null when
// there is none.
t_dll *find_node(t_outlet *o, void *r)
{
    t_dll *d = o->o_dll;
    if (!live_contains(r)) {
        // A receiver already freed is only compared, never read.
        while (d && d->d_x1 != r)
            d = d->d_next;
        return d;
    }
    for (outconn *b = senders_of(r); d && b; d = d->d_next, b = b->c_rnext) {
        if (d->d_x1 == r)
            return d;
        if (b->c_from == o)
            return &b->c_dll;
    }
    return nullptr;
}

} // namespace

void send_bang_dispatch(void *r) { slow_bang(r); }
void send_int_dispatch(void *r, std::intptr_t n) { slow_int(r, n); }
void send_float_dispatch(void *r, double f) { slow_float(r, f); }

namespace {

template <auto Slow, class Fn, class... A> [[gnu::always_inline]] inline void call_conn(t_dll *d, A... a)
{
    if (d->d_x2) [[likely]]
        reinterpret_cast<Fn>(d->d_x2)(conn_of(d)->c_who, a...);
    else
        Slow(d->d_x1, a...);
}

// The rest of a walk whose last call moved the connection epoch, from the connection it read
// before that call, each step checked again.
template <auto Slow, class Fn, class... A> [[gnu::cold, gnu::noinline]] void walk_rest(t_dll *next, A... a)
{
    for (t_dll *d = walk_on(next); d;) {
        const unsigned epoch = epoch_now();
        t_dll *after = d->d_next;
        call_conn<Slow, Fn>(d, a...);
        d = epoch_now() != epoch ? walk_on(after) : after;
    }
}

// The quick road's loop; null when the chain is being abandoned.
template <auto Slow, class Fn, class... A> [[gnu::always_inline]] inline void *walk_all(t_dll *d, A... a)
{
    const unsigned epoch = epoch_now();
    for (; d;) {
        t_dll *next = d->d_next;
        call_conn<Slow, Fn>(d, a...);
        if (epoch_now() != epoch) [[unlikely]] {
            walk_rest<Slow, Fn>(next, a...);
            return send_detail::abandoned() ? nullptr : reinterpret_cast<void *>(1);
        }
        d = next;
    }
    return reinterpret_cast<void *>(1);
}

// The same with the last connection called as a tail call.
template <auto Slow, class Fn, class... A> [[gnu::always_inline]] inline void walk_each(t_dll *d, A... a)
{
    const unsigned epoch = epoch_now();
    for (;;) {
        t_dll *next = d->d_next;
        auto fn = reinterpret_cast<Fn>(d->d_x2);
        if (!fn) [[unlikely]] {
            walk_rest<Slow, Fn>(d, a...); // the dispatch road, from this connection on
            return;
        }
        if (!next) {
            fn(conn_of(d)->c_who, a...);
            return;
        }
        fn(conn_of(d)->c_who, a...);
        if (epoch_now() != epoch) [[unlikely]] {
            walk_rest<Slow, Fn>(next, a...);
            return;
        }
        d = next;
    }
}

} // namespace

void *send_bang_all(t_dll *d) { return walk_all<slow_bang, BangFn>(d); }
void *send_int_all(t_dll *d, std::intptr_t v) { return walk_all<slow_int, IntFn>(d, v); }
void *send_float_all(t_dll *d, double f) { return walk_all<slow_float, FloatFn>(d, f); }
void send_bang_each(t_dll *d) { walk_each<slow_bang, BangFn>(d); }
void send_int_each(t_dll *d, std::intptr_t v) { walk_each<slow_int, IntFn>(d, v); }
void send_float_each(t_dll *d, double f) { walk_each<slow_float, FloatFn>(d, f); }

namespace {

// What the untyped walk does for one receiver, as a road of the typed prototype.
void *untyped_one(void *r, const Msg &msg)
{
    if (t_messlist *m = live_contains(r) ? getml(r, msg.sel) : nullptr)
        call_entry(r, m, msg);
    else
        nomess(r, msg.sel);
    return nullptr;
}
void *untyped_one_bang(void *r) { return untyped_one(r, Msg{ps_bang, Kind::Bang}); }
void *untyped_one_int(void *r, std::intptr_t n) { return untyped_one(r, Msg{ps_int, Kind::Int, n}); }
void *untyped_one_float(void *r, double f)
{
    Msg m{ps_float, Kind::Float};
    m.f = f;
    return untyped_one(r, m);
}

} // namespace

DirectCall untyped_call(void *r, t_symbol *type)
{
    const Kind k = kind_of(type);
    void *road = k == Kind::Int     ? reinterpret_cast<void *>(untyped_one_int)
                 : k == Kind::Float ? reinterpret_cast<void *>(untyped_one_float)
                                    : reinterpret_cast<void *>(untyped_one_bang);
    t_messlist *m = live_contains(r) ? getml(r, type) : nullptr;
    if (!m || !fits(m, k))
        return {road, r};
    // The receiver's own entry fits: the call the walk would make, or, into an inlet that passes
    // the message to one method of its object, that method (as a typed cord calls it).
    outconn c{};
    c.c_dll.d_x1 = r;
    conn_cache(&c.c_dll, type);
    if (!c.c_dll.d_x2)
        return {road, r};
    return {c.c_dll.d_x2, c.c_who};
}

void untyped_walk_bang(t_dll *d) { untyped_walk(d, Msg{ps_bang, Kind::Bang}); }
void untyped_walk_int(t_dll *d, std::intptr_t n) { untyped_walk(d, Msg{ps_int, Kind::Int, n}); }
void untyped_walk_float(t_dll *d, double f)
{
    Msg m{ps_float, Kind::Float};
    m.f = f;
    untyped_walk(d, m);
}

bool is_inlet(const void *x)
{
    return x && s_inlet_class && static_cast<const t_tinyobject *>(x)->t_messlist == s_inlet_class + 1;
}

t_object *inlet_owner(const t_inlet *x)
{
    if (x->i_flags & INLET_OWNER_IS_WHO)
        return static_cast<t_object *>(x->i_who);
    if (x->i_flags & INLET_OWNER_ASIDE)
        return static_cast<t_object *>(inlet_owners().get(x));
    return nullptr;
}

t_inlet *outlet_chain(const t_outlet *o)
{
    return (o->o_flags & OUTLET_CHAINED) ? static_cast<t_inlet *>(outlet_chains().get(o)) : nullptr;
}

bool is_outlet(const void *x)
{
    return x && s_outlet_class && static_cast<const t_tinyobject *>(x)->t_messlist == s_outlet_class + 1;
}

void connections_purge(void *x)
{
    if (!senders_of(x))
        return;
    CriticalGuard region(nullptr);
    while (outconn *c = senders_of(x))
        unlink_node(c->c_from, &c->c_dll, false);
}

void dead_connections_release()
{
    while (t_dll *d = tl_dead_conns) {
        tl_dead_conns = d->d_prev;
        conn_release(d);
    }
}

void inletoutlet_init()
{
    inlet_table();
    outlet_table();
}

} // namespace qib

using namespace qib;

extern "C" {

t_inlet *c_inlet_new(void *owner, void *who, t_symbol *s1, t_symbol *s2)
{
    return make_inlet(owner, who, s1, s2, false);
}
t_inlet *inlet_append(void *owner, void *who, t_symbol *s1, t_symbol *s2)
{
    return make_inlet(owner, who, s1, s2, true);
}

t_inlet *inlet_new(void *owner, const char *s)
{
    t_symbol *sym = s ? gensym(s) : nullptr;
    return c_inlet_new(owner, owner, sym, sym);
}

t_inlet *inlet4(void *owner, void *who, const char *s1, const char *s2)
{
    return c_inlet_new(owner, who, s1 ? gensym(s1) : nullptr, s2 ? gensym(s2) : nullptr);
}

t_inlet *intin(void *owner, short n)
{
    if (n < 1 || n > 9) {
        exterror("inlet %ld out of range", static_cast<long>(n));
        return nullptr;
    }
    char name[4] = {'i', 'n', static_cast<char>('0' + n), 0};
    return c_inlet_new(owner, owner, ps_int, gensym(name));
}

t_inlet *floatin(void *owner, short n)
{
    if (n < 1 || n > 9) {
        exterror("inlet %ld out of range", static_cast<long>(n));
        return nullptr;
    }
    char name[4] = {'f', 't', static_cast<char>('0' + n), 0};
    return c_inlet_new(owner, owner, ps_float, gensym(name));
}

void inlet_to(t_inlet *x, void *who)
{
    t_object *owner = inlet_owner(x);
    void *was = x->i_who;
    x->i_who = who;
    if (!set_inlet_owner(x, owner)) {
        x->i_who = was;
        qib_error("inlet: out of memory");
        return;
    }
    inlet_recache(x);
}

void inlet_chain(t_inlet *x)
{
    if (!is_outlet(x->i_who))
        return;
    auto *o = static_cast<t_outlet *>(x->i_who);
    if (!outlet_chains().set(o, x)) {
        qib_error("inlet: out of memory");
        return;
    }
    o->o_flags |= OUTLET_CHAINED;
}

void inlet_exclusive(t_inlet *x) { x->i_flags |= INLET_EXCLUSIVE; }

long inlet_count(void *owner)
{
    long n = 1;
    for (t_inlet *i = static_cast<t_object *>(owner)->o_inlet; i; i = i->i_next)
        ++n;
    return n;
}

void *inlet_nth(void *owner, long n)
{
    if (n == 0)
        return owner;
    t_inlet *i = static_cast<t_object *>(owner)->o_inlet;
    while (i && --n > 0)
        i = i->i_next;
    return n < 0 ? nullptr : i;
}

long inlet_ordinal(void *x)
{
    if (!is_inlet(x))
        return 0;
    auto *in = static_cast<t_inlet *>(x);
    t_object *owner = inlet_owner(in);
    if (!owner)
        return 0;
    long n = 0;
    for (t_inlet *i = owner->o_inlet; i && i != in; i = i->i_next)
        ++n;
    return n;
}

t_class *inlet_getclass(void) { return class_of_table(inlet_table() + 1); }

void inlet_print(t_inlet *x)
{
    post("inlet:");
    for (outconn *c = senders_of(x); c; c = c->c_rnext)
        post("  %s", live_contains(c->c_from) ? class_name(c->c_from->o_owner) : "?");
}

t_outlet *c_outlet_new(void *owner, t_symbol *type) { return make_outlet(owner, type, false); }
t_outlet *outlet_append(void *owner, t_symbol *type) { return make_outlet(owner, type, true); }
t_outlet *outlet_new(void *owner, const char *type)
{
    return make_outlet(owner, type ? gensym(type) : nullptr, false);
}
t_outlet *bangout(void *owner) { return make_outlet(owner, ps_bang, false); }
t_outlet *intout(void *owner) { return make_outlet(owner, ps_int, false); }
t_outlet *floatout(void *owner) { return make_outlet(owner, ps_float, false); }
t_outlet *listout(void *owner) { return make_outlet(owner, ps_list, false); }

long outlet_add(t_outlet *o, void *r)
{
    if (!is_outlet(o)) {
        bug("chainapply");
        return 1;
    }
    CriticalGuard region(nullptr);
    if (!r || !live_contains(r))
        return 1;
    if (has_receiver(o, r))
        qib_warn("outlet_add: already in table");
    static t_symbol *ps_checkin = gensym("checkin");
    if (o->o_s2) {
        auto check = method_as<void *(void *, t_symbol *)>(egetfn(r, ps_checkin));
        if (check(r, o->o_s2)) {
            const char *rname =
                is_inlet(r) ? class_name(inlet_owner(static_cast<t_inlet *>(r))) : class_name(r);
            qib_error("can't connect (%s) to (%s)", class_name(o->o_owner), rname);
            post("(doesn't match '%s)", o->o_s2->s_name);
            return 1;
        }
    }
    if (is_inlet(r))
        for (outconn *b = senders_of(r); b; b = b->c_rnext)
            if (b->c_from == o) {
                bug("inlet_notify: already in table");
                break;
            }
    t_dll *d = conn_new(o->o_dll);
    if (!d)
        return 1;
    d->d_x1 = r;
    conn_of(d)->c_from = o;
    if (!receiver_link(r, conn_of(d))) {
        dll_free(d);
        conn_release(d);
        return 1;
    }
    conn_cache(d, o->o_s2);
    o->o_dll = d;
    ++o->o_changes;
    connections_changed();
    return 0;
}

void outlet_rm(t_outlet *o, void *r)
{
    if (!is_outlet(o)) {
        bug("chainapply");
        return;
    }
    CriticalGuard region(nullptr);
    if (t_dll *d = find_node(o, r)) {
        unlink_node(o, d, true);
        return;
    }
    bug("outlet_rm: wasn't in table");
}

long outlet_canadd(t_outlet *o, void *r)
{
    if (!r || !live_contains(r) || has_receiver(o, r))
        return 0;
    t_symbol *t = o->o_s2;
    if (!t)
        return 1;
    static t_symbol *ps_checkin = gensym("checkin");
    // A receiver that checks its connections decides alone, so that a yes here is never
    // followed by a refusal from outlet_add.
    if (method check = zgetfn(r, ps_checkin))
        return call_method<void *(void *, t_symbol *)>(check, r, t) ? 0 : 1;
    if (getml(r, t) || getml(r, ps_anything))
        return 1;
    if ((t == ps_list || t == ps_float || t == ps_int) && (getml(r, ps_int) || getml(r, ps_float)))
        return 1;
    return 0;
}

long outlet_connected(t_outlet *o, void *obj)
{
    for (t_dll *d = o->o_dll; d; d = d->d_next) {
        void *r = d->d_x1;
        if (r == obj || (is_inlet(r) && inlet_owner(static_cast<t_inlet *>(r)) == obj))
            return 1;
    }
    return 0;
}

void *outlet_get(t_outlet *o) { return o->o_dll ? o->o_dll->d_x1 : nullptr; }

long outlet_count(void *owner)
{
    long n = 0;
    for (t_outlet *o = static_cast<t_object *>(owner)->o_outlet; o; o = o->o_next)
        ++n;
    return n;
}

t_outlet *outlet_nth(void *owner, long n)
{
    t_outlet *o = static_cast<t_object *>(owner)->o_outlet;
    while (o && n-- > 0)
        o = o->o_next;
    return n < 0 ? o : nullptr;
}

long outlet_ordinal(t_outlet *x)
{
    if (!x->o_owner)
        return 0;
    long n = 0;
    for (t_outlet *o = x->o_owner->o_outlet; o && o != x; o = o->o_next)
        ++n;
    return n;
}

t_class *outlet_getclass(void) { return class_of_table(outlet_table() + 1); }

void outlet_enable(t_outlet *o, long flag)
{
    if (flag)
        o->o_flags &= static_cast<unsigned char>(~OUTLET_DISABLED);
    else
        o->o_flags |= OUTLET_DISABLED;
}

void outlet_call(t_outlet *o, method fn, void *arg)
{
    // Counted as a send, so that a cord the function takes away keeps its place until the walk ends.
    if (!send_enter())
        return;
    for (t_dll *d = o->o_dll; d;) {
        t_dll *next = d->d_next;
        call_method<void *(void *, void *)>(fn, arg, d->d_x1);
        d = live_next(next);
    }
    send_exit();
}

static void notify_owner(t_outlet *o)
{
    static t_symbol *ps_userconnect = gensym("userconnect");
    if (!o->o_owner || !live_contains(o->o_owner))
        return;
    if (method m = zgetfn(o->o_owner, ps_userconnect))
        call_method<void *(void *, void *)>(m, o->o_owner, o);
}

static void checkchain(t_outlet *o, int depth)
{
    t_inlet *chain = outlet_chain(o);
    if (!chain || depth > 64) {
        notify_owner(o);
        return;
    }
    for (outconn *c = senders_of(chain); c; c = c->c_rnext) {
        t_outlet *up = c->c_from;
        if (!live_contains(up))
            continue;
        if (!(up->o_flags & OUTLET_CHAINED))
            notify_owner(up);
        else
            checkchain(up, depth + 1);
    }
}

void outlet_notify(t_outlet *o) { checkchain(o, 0); }

static long checkchain_msg(t_outlet *o, t_symbol *sel, int depth)
{
    if (o->o_s2 == sel)
        return 1;
    t_inlet *chain = outlet_chain(o);
    if (!chain || depth > 64)
        return 0;
    for (outconn *c = senders_of(chain); c; c = c->c_rnext) {
        t_outlet *up = c->c_from;
        if (live_contains(up) && checkchain_msg(up, sel, depth + 1))
            return 1;
    }
    return 0;
}

long outlet_s2(t_outlet *o, t_symbol *sel) { return checkchain_msg(o, sel, 0); }

void outlet_printout(t_outlet *o)
{
    post("outlet:");
    for (t_dll *d = o->o_dll; d; d = d->d_next)
        post("  %s", class_name(d->d_x1));
}

void printobject(void *x)
{
    if (!live_contains(x)) {
        post("corrupt object -- bad magic number");
        return;
    }
    auto *ob = static_cast<t_object *>(x);
    for (t_outlet *o = ob->o_outlet; o; o = o->o_next)
        post("outlet %s", o->o_s2 ? o->o_s2->s_name : "(nil)");
    for (t_inlet *i = ob->o_inlet; i; i = i->i_next)
        post("inlet %s", i->i_s1 ? i->i_s1->s_name : "(nil)");
}

long outlet_checkstack(void) { return stack_low() ? 1 : 0; }

// ---- Sends ----

// The typed sends keep their slow roads out of line, so the common case is a short loop of
// indirect calls with no message record on the stack; the quick road (a typed outlet of the
// send's own type, the stack above the guard) is the inline one of flow/send_inline.h.
// The three entry points start on a cache line of their own, so that their speed does not move
// with the size of the code laid out before them.
static void *outlet_bang_road(t_outlet *o);
static void *outlet_int_road(t_outlet *o, t_atom_long n);
static void *outlet_float_road(t_outlet *o, double f);

[[gnu::aligned(64)]] void *outlet_bang(t_outlet *o)
{
    if (!o) [[unlikely]] // an outlet a plug-in never made: nothing goes out
        return nullptr;
    if (send_detail::quick(o, ps_bang)) [[likely]]
        return send_bang_quick(o);
    return outlet_bang_road(o);
}

[[gnu::noinline]] static void *outlet_bang_road(t_outlet *o)
{
    if (!send_enter())
        return nullptr;
    if (o->o_s2 == ps_bang) [[likely]] {
        unsigned epoch = epoch_now();
        for (t_dll *d = o->o_dll; d;) {
            t_dll *next = d->d_next;
            if (d->d_x2) [[likely]]
                reinterpret_cast<BangFn>(d->d_x2)(conn_of(d)->c_who);
            else
                slow_bang(d->d_x1);
            if (send_aborted()) [[unlikely]]
                break;
            next = after_call(epoch, next);
            d = next;
        }
    } else {
        untyped_bang(o);
    }
    return send_exit();
}

[[gnu::aligned(64)]] void *outlet_int(t_outlet *o, t_atom_long n)
{
    if (!o) [[unlikely]]
        return nullptr;
    if (send_detail::quick(o, ps_int)) [[likely]]
        return send_int_quick(o, n);
    return outlet_int_road(o, n);
}

[[gnu::noinline]] static void *outlet_int_road(t_outlet *o, t_atom_long n)
{
    if (!send_enter())
        return nullptr;
    if (o->o_s2 == ps_int) [[likely]] {
        const std::intptr_t v = n;
        unsigned epoch = epoch_now();
        for (t_dll *d = o->o_dll; d;) {
            t_dll *next = d->d_next;
            if (d->d_x2) [[likely]]
                reinterpret_cast<IntFn>(d->d_x2)(conn_of(d)->c_who, v);
            else
                slow_int(d->d_x1, v);
            if (send_aborted()) [[unlikely]]
                break;
            next = after_call(epoch, next);
            d = next;
        }
    } else {
        untyped_int(o, n);
    }
    return send_exit();
}

[[gnu::aligned(64)]] void *outlet_float(t_outlet *o, double f)
{
    if (!o) [[unlikely]]
        return nullptr;
    if (send_detail::quick(o, ps_float)) [[likely]]
        return send_float_quick(o, f);
    return outlet_float_road(o, f);
}

[[gnu::noinline]] static void *outlet_float_road(t_outlet *o, double f)
{
    if (!send_enter())
        return nullptr;
    if (o->o_s2 == ps_float) [[likely]] {
        unsigned epoch = epoch_now();
        for (t_dll *d = o->o_dll; d;) {
            t_dll *next = d->d_next;
            if (d->d_x2) [[likely]]
                reinterpret_cast<FloatFn>(d->d_x2)(conn_of(d)->c_who, f);
            else
                slow_float(d->d_x1, f);
            if (send_aborted()) [[unlikely]]
                break;
            next = after_call(epoch, next);
            d = next;
        }
    } else {
        untyped_float(o, f);
    }
    return send_exit();
}

void *outlet_fixfix(t_outlet *o, t_atom_long a, t_atom_long b)
{
    static t_symbol *ps_fixfix = gensym("fixfix");
    if (!o)
        return nullptr;
    if (!send_enter())
        return nullptr;
    Msg m{ps_fixfix, Kind::Fixfix, a, b};
    if (o->o_s2 == ps_fixfix) {
        for (t_dll *d = o->o_dll; d && !send_aborted();) {
            t_dll *next = d->d_next;
            if (d->d_x2)
                reinterpret_cast<FixFn>(d->d_x2)(conn_of(d)->c_who, a, b);
            else
                dispatch_slow(d->d_x1, m);
            d = live_next(next);
        }
    } else {
        for (t_dll *d = o->o_dll; d && !send_aborted();) {
            t_dll *next = d->d_next;
            void *r = d->d_x1;
            reinterpret_cast<FixFn>(getfn(r, ps_fixfix))(r, a, b);
            d = live_next(next);
        }
    }
    return send_exit();
}

void *outlet_disint(t_outlet *o, t_atom_long n)
{
    if (!o)
        return nullptr;
    if (!send_enter())
        return nullptr;
    Msg m{ps_int, Kind::Int, n};
    for (t_dll *d = o->o_dll; d && !send_aborted();) {
        t_dll *next = d->d_next;
        void *r = d->d_x1;
        if (!(is_outlet(r) && (static_cast<t_outlet *>(r)->o_flags & OUTLET_DISABLED))) {
            if (o->o_s2 == ps_int && d->d_x2)
                reinterpret_cast<IntFn>(d->d_x2)(conn_of(d)->c_who, n);
            else if (t_messlist *e = live_contains(r) ? getml(r, ps_int) : nullptr)
                call_entry(r, e, m);
            else if (o->o_s2 == ps_int)
                dispatch_slow(r, m);
            else
                nomess(r, ps_int);
        }
        d = live_next(next);
    }
    return send_exit();
}

static void *outlet_list_road(t_outlet *o, short argc, t_atom *argv);

[[gnu::aligned(64)]] void *outlet_list(t_outlet *o, t_symbol *, short argc, t_atom *argv)
{
    if (!o) [[unlikely]]
        return nullptr;
    // The quick road, as the typed sends take it: one cord whose receiver's list method was
    // cached with it is one call.
    if (t_dll *d = o->o_dll; d && !d->d_next && d->d_x2 && argc > 0 && stack_position() > tl_stack_guard &&
                             (!o->o_s2 || o->o_s2 == ps_list)) [[likely]] {
        reinterpret_cast<GimmeFn>(d->d_x2)(conn_of(d)->c_who, ps_list, argc, argv);
        return send_detail::abandoned() ? nullptr : reinterpret_cast<void *>(1);
    }
    return outlet_list_road(o, argc, argv);
}

[[gnu::noinline]] static void *outlet_list_road(t_outlet *o, short argc, t_atom *argv)
{
    if (!send_enter())
        return nullptr;
    const bool cached_list = !o->o_s2 || o->o_s2 == ps_list;
    unsigned epoch = epoch_now();
    for (t_dll *d = o->o_dll; d && !send_aborted();) {
        t_dll *next = d->d_next;
        // A receiver keeps its connections only while it lives (freeing it takes them away), so
        // it is not looked up in the registry of live objects, as a typed cord's is not; its list
        // method, when it has one that takes the message as it is, was cached with the cord.
        if (cached_list && d->d_x2 && argc > 0) [[likely]]
            reinterpret_cast<GimmeFn>(d->d_x2)(conn_of(d)->c_who, ps_list, argc, argv);
        else
            list_to_live(d->d_x1, argc, argv);
        next = after_call(epoch, next);
        d = next;
    }
    return send_exit();
}

void *outlet_anything(t_outlet *o, t_symbol *s, short argc, t_atom *argv)
{
    if (!o)
        return nullptr;
    if (!send_enter())
        return nullptr;
    unsigned epoch = epoch_now();
    for (t_dll *d = o->o_dll; d && !send_aborted();) {
        t_dll *next = d->d_next;
        void *r = d->d_x1;
        if (t_messlist *m = typedmess_lookup(r, s))
            typedmess_fun(r, m, s, argc, argv);
        next = after_call(epoch, next);
        d = next;
    }
    return send_exit();
}

} // extern "C"

namespace qib {

// The receiver's outlets take over sub's connections (and those of the outlets after sub) for
// the length of one message.
void substmess(void *r, t_outlet *o, t_outlet *sub, t_symbol *s, short argc, t_atom *argv)
{
    struct Saved {
        t_outlet *out;
        t_dll *dll;
        t_symbol *s2;
    };
    Saved saved[60];
    int n = 0;
    t_outlet *ro = static_cast<t_object *>(r)->o_outlet;
    if (!sub) {
        // No substitute outlets: the receiver's own outlets lead nowhere meanwhile.
        for (; ro && n < 60; ro = ro->o_next) {
            saved[n++] = {ro, ro->o_dll, ro->o_s2};
            ro->o_dll = nullptr;
            ++ro->o_changes;
        }
    }
    for (t_outlet *so = sub; ro && so && so != o && n < 60; ro = ro->o_next, so = so->o_next) {
        saved[n++] = {ro, ro->o_dll, ro->o_s2};
        ro->o_dll = so->o_dll;
        ++ro->o_changes;
        ro->o_s2 = so->o_s2;
    }
    connections_changed();
    typedmess(r, s, argc, argv);
    for (int i = 0; i < n; ++i) {
        saved[i].out->o_dll = saved[i].dll;
        ++saved[i].out->o_changes;
        saved[i].out->o_s2 = saved[i].s2;
    }
    connections_changed();
}

} // namespace qib

extern "C" {

void *outlet_substmess(t_outlet *o, t_outlet *sub, t_symbol *s, short argc, t_atom *argv)
{
    if (!o)
        return nullptr;
    if (!send_enter())
        return nullptr;
    for (t_dll *d = o->o_dll; d && !send_aborted();) {
        t_dll *next = d->d_next;
        void *r = d->d_x1;
        if (is_inlet(r)) {
            // Only the leftmost inlet takes the message: an object's own, or the first inlet
            // of a class that has none of its own.
            auto *in = static_cast<t_inlet *>(r);
            t_object *owner = inlet_owner(in);
            r = owner && live_contains(owner) && class_of(owner)->c_noinlet && owner->o_inlet == in ? owner
                                                                                                    : nullptr;
        }
        if (!r || !live_contains(r) || class_of(r)->c_tiny)
            qib_error("grab: can only connect to leftmost inlet");
        else
            substmess(r, o, sub, s, argc, argv);
        d = live_next(next);
    }
    return send_exit();
}

void *outlet_fanmess(t_outlet *o, t_outlet *sub, t_symbol *s, short argc, t_atom *argv)
{
    if (!o)
        return nullptr;
    if (!send_enter())
        return nullptr;
    for (t_dll *d = o->o_dll; d && !send_aborted();) {
        t_dll *next = d->d_next;
        if (is_outlet(d->d_x1))
            outlet_substmess(static_cast<t_outlet *>(d->d_x1), sub, s, argc, argv);
        d = live_next(next);
    }
    return send_exit();
}

void *outlet_msg(t_outlet *o, t_messlist *table, t_symbol *s, short argc, ...)
{
    std::intptr_t w[3] = {0, 0, 0};
    va_list ap;
    va_start(ap, argc);
    for (int i = 0; i < argc && i < 3; ++i)
        w[i] = va_arg(ap, std::intptr_t);
    va_end(ap);
    if (!o || !send_enter())
        return nullptr;
    for (t_dll *d = o->o_dll; d && !send_aborted();) {
        t_dll *next = d->d_next;
        if (is_inlet(d->d_x1)) {
            t_object *owner = inlet_owner(static_cast<t_inlet *>(d->d_x1));
            if (owner && live_contains(owner) &&
                (owner->o_messlist == table || owner->o_messlist == table + 1))
                varmess(owner, s, argc, w[0], w[1], w[2]);
        }
        d = live_next(next);
    }
    return send_exit();
}

void stdlist(void *x, t_symbol *s, short argc, t_atom *argv)
{
    if (argc <= 0 || !live_contains(x))
        return;
    list_to_live(x, argc, argv, s);
}

} // extern "C"

namespace qib {
namespace {

void list_to_live(void *x, short argc, t_atom *argv, t_symbol *s)
{
    if (argc <= 0)
        return;
    t_class *c = class_of(x);
    if (c->c_tiny) {
        reinterpret_cast<GimmeFn>(getfn(x, ps_list))(x, s, argc, argv);
        return;
    }
    if (t_messlist *m = getml(x, ps_list)) {
        Msg msg{s, Kind::Gimme};
        msg.argc = argc;
        msg.argv = argv;
        call_entry(x, m, msg);
        return;
    }
    // Distribute: the rest to the inlets, right to left in effect, then the first to the object.
    t_inlet *in = static_cast<t_object *>(x)->o_inlet;
    for (int i = 1; i < argc && in; ++i, in = in->i_next) {
        if (argv[i].a_type == A_LONG)
            inlet_int_m(in, argv[i].a_w.w_long);
        else if (argv[i].a_type == A_FLOAT)
            inlet_float_m(in, argv[i].a_w.w_float);
        if (send_aborted())
            return;
    }
    if (argv[0].a_type == A_LONG)
        reinterpret_cast<IntFn>(getfn(x, ps_int))(x, argv[0].a_w.w_long);
    else if (argv[0].a_type == A_FLOAT)
        reinterpret_cast<FloatFn>(getfn(x, ps_float))(x, argv[0].a_w.w_float);
}

} // namespace
} // namespace qib

extern "C" {

void stdfloat(void *x, double f) { reinterpret_cast<IntFn>(getfn(x, ps_int))(x, trunc_long(f)); }

void nomess(void *x, t_symbol *s)
{
    if (!s)
        qib_error("bad message");
    else if (!live_contains(x))
        qib_error("bad receiver");
    else
        qib_error("%s: doesn't understand \"%s\"", class_name(x), s->s_name);
}

void *varmess(void *x, t_symbol *s, short argc, ...)
{
    std::intptr_t w[3] = {0, 0, 0};
    va_list ap;
    va_start(ap, argc);
    for (int i = 0; i < argc && i < 3; ++i)
        w[i] = va_arg(ap, std::intptr_t);
    va_end(ap);
    method m = getfn(x, s);
    switch (argc) {
    case 0:
        return call_method<void *(void *)>(m, x);
    case 1:
        return call_method<void *(void *, std::intptr_t)>(m, x, w[0]);
    case 2:
        return call_method<void *(void *, std::intptr_t, std::intptr_t)>(m, x, w[0], w[1]);
    case 3:
        return call_method<void *(void *, std::intptr_t, std::intptr_t, std::intptr_t)>(m, x, w[0], w[1],
                                                                                        w[2]);
    default:
        bug("varmess");
        return nullptr;
    }
}

} // extern "C"
