// The fan-out road (see fanout.h).
//
// A table is one block: its header, then the (method, receiver) pairs the loop reads, then for
// each pair the kind it sends, the connection it came from and the index of its outlet, which
// only the way back to the plain walk reads. A loop in progress is a frame on the thread's list
// of frames, so that a table still in use is freed by the last loop that leaves it, and a sender
// freed during its own loop is seen as gone.
#include "flow/fanout.h"

#include <cstdlib>
#include <new>

#include "flow/inletoutlet.h"
#include "flow/send_inline.h"
#include "kernel/thread.h"

namespace qib {

constinit std::atomic<unsigned> g_connection_epoch{0};
constinit thread_local unsigned tl_walk_epoch __attribute__((tls_model("local-exec"))) = 0;
constinit thread_local FanFrame *tl_fan_top __attribute__((tls_model("local-exec"))) = nullptr;

namespace {

using BangFn = void *(*)(void *);
using IntFn = void *(*)(void *, std::intptr_t);
using FloatFn = void *(*)(void *, double);

struct FanEntry {
    void *fn;
    void *who;
};

} // namespace

struct FanTable {
    unsigned epoch;
    int count;
    bool retired; // replaced or its sender freed while a loop was in it
    bool ints;    // every pair sends an int
    t_dll **nodes;
    int *from;
    FanKind *kinds;

    FanEntry *entries() { return reinterpret_cast<FanEntry *>(this + 1); }
};

namespace {

static_assert(sizeof(FanTable) % alignof(FanEntry) == 0);

// What one fire sends: the kind of each outlet (null: all bangs) and the numbers.
struct Fire {
    const FanKind *kinds;
    std::intptr_t l;
    double f;

    FanKind kind(int k) const { return kinds ? kinds[k] : kFanBang; }
};

void *dispatch_bang(void *r)
{
    send_bang_dispatch(r);
    return nullptr;
}
void *dispatch_int(void *r, std::intptr_t n)
{
    send_int_dispatch(r, n);
    return nullptr;
}
void *dispatch_float(void *r, double f)
{
    send_float_dispatch(r, f);
    return nullptr;
}
void *outlet_bang_of(void *o) { return outlet_bang(static_cast<t_outlet *>(o)); }
void *outlet_int_of(void *o, std::intptr_t n)
{
    return outlet_int(static_cast<t_outlet *>(o), static_cast<t_atom_long>(n));
}
void *outlet_float_of(void *o, double f) { return outlet_float(static_cast<t_outlet *>(o), f); }

t_symbol *type_of(FanKind k) { return k == kFanInt ? ps_int : k == kFanFloat ? ps_float : ps_bang; }

void *dispatch_of(FanKind k)
{
    return k == kFanInt     ? reinterpret_cast<void *>(dispatch_int)
           : k == kFanFloat ? reinterpret_cast<void *>(dispatch_float)
                            : reinterpret_cast<void *>(dispatch_bang);
}

void *outlet_send_of(FanKind k)
{
    return k == kFanInt     ? reinterpret_cast<void *>(outlet_int_of)
           : k == kFanFloat ? reinterpret_cast<void *>(outlet_float_of)
                            : reinterpret_cast<void *>(outlet_bang_of);
}

[[gnu::always_inline]] inline void call(void *fn, void *who, FanKind k, const Fire &fire)
{
    switch (k) {
    case kFanBang:
        reinterpret_cast<BangFn>(fn)(who);
        return;
    case kFanInt:
        reinterpret_cast<IntFn>(fn)(who, fire.l);
        return;
    case kFanFloat:
        reinterpret_cast<FloatFn>(fn)(who, fire.f);
        return;
    }
}

// One connection as the plain walk calls it.
void call_node(t_dll *d, FanKind k, const Fire &fire)
{
    if (d->d_x2)
        call(d->d_x2, reinterpret_cast<outconn *>(d)->c_who, k, fire);
    else
        call(dispatch_of(k), d->d_x1, k, fire);
}

// One outlet's own send.
void send_out(t_outlet *o, FanKind k, const Fire &fire)
{
    switch (k) {
    case kFanBang:
        send_bang(o);
        return;
    case kFanInt:
        send_int(o, static_cast<t_atom_long>(fire.l));
        return;
    case kFanFloat:
        send_float(o, fire.f);
        return;
    }
}

bool in_use(const FanTable *t)
{
    for (FanFrame *f = tl_fan_top; f; f = f->prev)
        if (f->table == t)
            return true;
    return false;
}

void retire(FanTable *t)
{
    if (!t)
        return;
    if (in_use(t))
        t->retired = true;
    else
        std::free(t);
}

// The table of what the outlets reach now, or null when memory runs out. An outlet of the type
// its kind sends gives one pair per connection, its cached method or the dispatch road; any other
// outlet with connections gives one pair that sends through the outlet itself.
FanTable *build(FanSite *site, t_outlet *const *outs, int n, const Fire &fire, unsigned epoch)
{
    std::size_t count = 0;
    for (int k = 0; k < n; ++k) {
        const t_outlet *o = outs[k];
        if (o->o_s2 != type_of(fire.kind(k)))
            count += o->o_dll ? 1 : 0;
        else
            for (const t_dll *d = o->o_dll; d; d = d->d_next)
                ++count;
    }
    const std::size_t bytes =
        sizeof(FanTable) + count * (sizeof(FanEntry) + sizeof(t_dll *) + sizeof(int) + sizeof(FanKind));
    void *block = std::malloc(bytes);
    if (!block)
        return nullptr;
    auto *t = new (block) FanTable{epoch, static_cast<int>(count), false, true, nullptr, nullptr, nullptr};
    FanEntry *e = t->entries();
    t->nodes = reinterpret_cast<t_dll **>(e + count);
    t->from = reinterpret_cast<int *>(t->nodes + count);
    t->kinds = reinterpret_cast<FanKind *>(t->from + count);
    std::size_t i = 0;
    for (int k = 0; k < n; ++k) {
        t_outlet *o = outs[k];
        const FanKind kind = fire.kind(k);
        if (kind != kFanInt)
            t->ints = false;
        if (o->o_s2 != type_of(kind)) {
            if (o->o_dll) {
                e[i] = {outlet_send_of(kind), o};
                t->nodes[i] = nullptr;
                t->kinds[i] = kind;
                t->from[i++] = k;
            }
            continue;
        }
        for (t_dll *d = o->o_dll; d; d = d->d_next) {
            if (d->d_x2)
                e[i] = {d->d_x2, reinterpret_cast<outconn *>(d)->c_who};
            else
                e[i] = {dispatch_of(kind), d->d_x1};
            t->nodes[i] = d;
            t->kinds[i] = kind;
            t->from[i++] = k;
        }
    }
    retire(site->table);
    site->table = t;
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

// The epoch moved during the call of pair i: on with the plain walk from there. The plain walk
// would next call the connection after that pair's in its outlet (read before the call, or the
// first still there after it), then the outlets after it.
void resume(FanFrame &f, t_outlet *const *outs, int n, int i, const Fire &fire)
{
    FanTable *t = f.table;
    const int k = t->from[i];
    const FanKind kind = t->kinds[i];
    t_dll *d = i + 1 < t->count && t->from[i + 1] == k ? t->nodes[i + 1] : nullptr;
    if (f.gone || send_detail::abandoned())
        return;
    unsigned seen = tl_walk_epoch;
    d = still_there(d);
    while (d) {
        t_dll *next = d->d_next;
        call_node(d, kind, fire);
        if (f.gone || send_detail::abandoned())
            return;
        if (const unsigned now = tl_walk_epoch; now != seen) {
            seen = now;
            next = still_there(next);
        }
        d = next;
    }
    for (int j = k + 1; j < n; ++j) {
        if (f.gone)
            return;
        send_out(outs[j], fire.kind(j), fire);
    }
}

// Puts the frame on the thread's list for the length of a loop.
class FrameScope {
public:
    explicit FrameScope(FanFrame &f) : f_(f)
    {
        f_.prev = tl_fan_top;
        tl_fan_top = &f_;
    }
    ~FrameScope()
    {
        tl_fan_top = f_.prev;
        if (f_.table && f_.table->retired) [[unlikely]]
            retire(f_.table);
    }
    FrameScope(const FrameScope &) = delete;
    FrameScope &operator=(const FrameScope &) = delete;

private:
    FanFrame &f_;
};

// The plain walk, each outlet's own send, up to the sender's being freed.
[[gnu::noinline]] void walk(FanSite *site, t_outlet *const *outs, int n, const Fire &fire)
{
    FanFrame f{site, nullptr, nullptr, false};
    FrameScope scope(f);
    for (int k = 0; k < n && !f.gone; ++k)
        send_out(outs[k], fire.kind(k), fire);
}

// The table for this fire, made afresh when the epoch moved; null for the plain walk.
[[gnu::always_inline]] inline FanTable *table_for(FanSite *site, t_outlet *const *outs, int n,
                                                  const Fire &fire, unsigned epoch)
{
    // The calls all start at this depth, so one stack check serves them all.
    if (send_position() <= tl_stack_guard || !is_main_thread()) [[unlikely]]
        return nullptr;
    FanTable *t = site->table;
    if (!t || t->epoch != epoch) [[unlikely]]
        t = build(site, outs, n, fire, epoch);
    return t;
}

// One fire through table t: each pair called in order with `each`, back to the plain walk where a
// call moved the connection epoch.
template <class Each>
[[gnu::always_inline]] inline void run(FanSite *site, FanTable *t, t_outlet *const *outs, int n,
                                       const Fire &fire, Each each)
{
    FanFrame frame{site, t, nullptr, false};
    FrameScope scope(frame);
    const unsigned epoch = tl_walk_epoch;
    const std::uintptr_t depth = tl_tail_depth;
    const FanEntry *e = t->entries();
    for (int i = 0, count = t->count; i < count; ++i) {
        each(t, e[i], i);
        tl_tail_depth = depth;
        if (tl_walk_epoch != epoch) [[unlikely]] {
            resume(frame, outs, n, i, fire);
            return;
        }
    }
}

// The same with the table for this fire, or the plain walk where the table cannot serve.
template <class Each>
[[gnu::always_inline]] inline void fire_all(FanSite *site, t_outlet *const *outs, int n, const Fire &fire,
                                            Each each)
{
    FanTable *t = table_for(site, outs, n, fire, g_connection_epoch.load(std::memory_order_relaxed));
    if (!t) [[unlikely]] {
        walk(site, outs, n, fire);
        return;
    }
    run(site, t, outs, n, fire, each);
}

} // namespace

void fan_bang(FanSite *site, t_outlet *const *outs, int n)
{
    const Fire fire{nullptr, 0, 0};
    fire_all(site, outs, n, fire,
             [](FanTable *, const FanEntry &e, int) { reinterpret_cast<BangFn>(e.fn)(e.who); });
}

void fan_numbers(FanSite *site, t_outlet *const *outs, const FanKind *kinds, int n, t_atom_long l, double f)
{
    const Fire fire{kinds, l, f};
    FanTable *t = table_for(site, outs, n, fire, g_connection_epoch.load(std::memory_order_relaxed));
    if (!t) [[unlikely]] {
        walk(site, outs, n, fire);
        return;
    }
    // A table of int sends alone calls without a look at the kinds.
    if (t->ints) [[likely]] {
        const std::intptr_t v = l;
        run(site, t, outs, n, fire,
            [v](FanTable *, const FanEntry &e, int) { reinterpret_cast<IntFn>(e.fn)(e.who, v); });
        return;
    }
    run(site, t, outs, n, fire,
        [&fire](FanTable *tt, const FanEntry &e, int i) { call(e.fn, e.who, tt->kinds[i], fire); });
}

void fan_site_free(FanSite *site)
{
    connections_changed(); // a loop in this sender's table must look up
    for (FanFrame *f = tl_fan_top; f; f = f->prev)
        if (f->site == site)
            f->gone = true;
    retire(site->table);
    site->table = nullptr;
}

} // namespace qib
