// The road of a name's carrier (see named_road.h).
//
// A table is one block: its header, then the (method, receiver) pairs the loop reads, then for
// each pair where it came from, which only the way back to the plain walks reads: the carrier's
// connection, and for a receiver behind a receive's outlet that outlet's connection, each with
// the connection after it as it was when the table was made (what a walk reads before its call).
#include "flow/named_road.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "flow/fanout.h"
#include "flow/inletoutlet.h"
#include "flow/send_inline.h"
#include "kernel/thread.h"

namespace qib {

namespace {

enum Kind : unsigned char { kBang, kInt, kFloat, kKinds };

struct Entry {
    void *fn;
    void *who;
};

struct Origin {
    t_dll *top, *top_next; // the carrier's connection and the one after it
    t_dll *sub, *sub_next; // the receive outlet's, when the pair is one of its receivers
};

} // namespace

struct NamedTable {
    unsigned epoch;
    int count;
    bool retired; // replaced or its carrier freed while a loop was in it
    Origin *origins;

    Entry *entries() { return reinterpret_cast<Entry *>(this + 1); }
};

namespace {

static_assert(sizeof(NamedTable) % alignof(Entry) == 0);

struct Frame {
    NamedSite *site;
    NamedTable *table;
    Frame *prev;
    bool gone; // the carrier was freed
};

constinit thread_local Frame *tl_named_top __attribute__((tls_model("local-exec"))) = nullptr;

// What one send carries.
struct Value {
    std::intptr_t l;
    double f;
};

t_symbol *type_of(Kind k) { return k == kInt ? ps_int : k == kFloat ? ps_float : ps_bang; }

[[gnu::always_inline]] inline void call(const Entry &e, Kind k, const Value &v)
{
    switch (k) {
    case kBang:
        reinterpret_cast<void *(*)(void *)>(e.fn)(e.who);
        return;
    case kInt:
        reinterpret_cast<void *(*)(void *, std::intptr_t)>(e.fn)(e.who, v.l);
        return;
    default:
        reinterpret_cast<void *(*)(void *, double)>(e.fn)(e.who, v.f);
        return;
    }
}

void walk_from(t_dll *d, Kind k, const Value &v)
{
    switch (k) {
    case kBang:
        untyped_walk_bang(d);
        return;
    case kInt:
        untyped_walk_int(d, v.l);
        return;
    default:
        untyped_walk_float(d, v.f);
        return;
    }
}

void plain_send(t_outlet *o, Kind k, const Value &v)
{
    switch (k) {
    case kBang:
        outlet_bang(o);
        return;
    case kInt:
        outlet_int(o, static_cast<t_atom_long>(v.l));
        return;
    default:
        outlet_float(o, v.f);
        return;
    }
}

bool in_use(const NamedTable *t)
{
    for (Frame *f = tl_named_top; f; f = f->prev)
        if (f->table == t)
            return true;
    return false;
}

void retire(NamedTable *t)
{
    if (!t)
        return;
    if (in_use(t))
        t->retired = true;
    else
        std::free(t);
}

// A receive's outlet: untyped, so its own receivers are called from the carrier's table.
t_outlet *receive_outlet(void *r)
{
    if (!is_outlet(r))
        return nullptr;
    auto *o = static_cast<t_outlet *>(r);
    return o->o_s2 ? nullptr : o;
}

// The table of what the carrier's outlet reaches now for messages of kind k, or null when memory
// runs out.
NamedTable *build(NamedSite *site, t_outlet *o, Kind k, unsigned epoch)
{
    std::size_t count = 0;
    for (const t_dll *d = o->o_dll; d; d = d->d_next) {
        if (const t_outlet *r = receive_outlet(d->d_x1))
            for (const t_dll *e = r->o_dll; e; e = e->d_next)
                ++count;
        else
            ++count;
    }
    const std::size_t bytes = sizeof(NamedTable) + count * (sizeof(Entry) + sizeof(Origin));
    void *block = std::malloc(bytes);
    if (!block)
        return nullptr;
    auto *t = new (block) NamedTable{epoch, static_cast<int>(count), false, nullptr};
    Entry *e = t->entries();
    t->origins = reinterpret_cast<Origin *>(e + count);
    t_symbol *type = type_of(k);
    std::size_t i = 0;
    for (t_dll *d = o->o_dll; d; d = d->d_next) {
        t_outlet *r = receive_outlet(d->d_x1);
        if (!r) {
            const DirectCall c = untyped_call(d->d_x1, type);
            e[i] = {c.fn, c.who};
            t->origins[i++] = {d, d->d_next, nullptr, nullptr};
            continue;
        }
        for (t_dll *s = r->o_dll; s; s = s->d_next) {
            const DirectCall c = untyped_call(s->d_x1, type);
            e[i] = {c.fn, c.who};
            t->origins[i++] = {d, d->d_next, s, s->d_next};
        }
    }
    retire(site->table[k]);
    site->table[k] = t;
    return t;
}

// The connection a walk read before a call, or the first after it still there when it was
// taken away during the call (it keeps its place, marked, until the send is over).
t_dll *still_there(t_dll *d)
{
    while (d && !d->d_x1)
        d = d->d_next;
    return d;
}

// The epoch moved during the call of pair i: on with the plain walks from there. The receive's
// outlet goes on with its connection after the pair's, then the carrier with its connection after
// the receive's.
void resume(Frame &f, int i, Kind k, const Value &v)
{
    const Origin at = f.table->origins[i];
    if (f.gone || send_detail::abandoned())
        return;
    if (at.sub) {
        walk_from(still_there(at.sub_next), k, v);
        if (f.gone || send_detail::abandoned())
            return;
    }
    walk_from(still_there(at.top_next), k, v);
}

// Puts the frame on the thread's list for the length of a loop.
class FrameScope {
public:
    explicit FrameScope(Frame &f) : f_(f)
    {
        f_.prev = tl_named_top;
        tl_named_top = &f_;
    }
    ~FrameScope()
    {
        tl_named_top = f_.prev;
        if (f_.table->retired) [[unlikely]]
            retire(f_.table);
    }
    FrameScope(const FrameScope &) = delete;
    FrameScope &operator=(const FrameScope &) = delete;

private:
    Frame &f_;
};

[[gnu::always_inline]] inline void fire(NamedSite *site, t_outlet *o, Kind k, const Value &v)
{
    // The calls all start at this depth, so one stack check serves them all.
    if (o->o_s2 || stack_position() <= tl_stack_guard || !is_main_thread()) [[unlikely]] {
        plain_send(o, k, v);
        return;
    }
    const unsigned epoch = g_connection_epoch.load(std::memory_order_relaxed);
    NamedTable *t = site->table[k];
    if (!t || t->epoch != epoch) [[unlikely]] {
        t = build(site, o, k, epoch);
        if (!t) {
            plain_send(o, k, v);
            return;
        }
    }
    Frame frame{site, t, nullptr, false};
    FrameScope scope(frame);
    const unsigned seen = tl_walk_epoch;
    const Entry *e = t->entries();
    for (int i = 0, count = t->count; i < count; ++i) {
        call(e[i], k, v);
        if (tl_walk_epoch != seen) [[unlikely]] {
            resume(frame, i, k, v);
            return;
        }
    }
}

} // namespace

void named_bang(NamedSite *site, t_outlet *o) { fire(site, o, kBang, Value{0, 0}); }
void named_int(NamedSite *site, t_outlet *o, t_atom_long n) { fire(site, o, kInt, Value{n, 0}); }
void named_float(NamedSite *site, t_outlet *o, double f) { fire(site, o, kFloat, Value{0, f}); }

void named_site_free(NamedSite *site)
{
    connections_changed(); // a loop in this carrier's table must look up
    for (Frame *f = tl_named_top; f; f = f->prev)
        if (f->site == site)
            f->gone = true;
    for (NamedTable *&t : site->table) {
        retire(t);
        t = nullptr;
    }
}

} // namespace qib
