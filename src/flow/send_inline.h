// The quick road of the typed sends, inline in the sender: an object whose method ends in a send
// (or whose loop fans out to several outlets) calls its receivers without an outlet frame of its
// own. It does exactly what outlet_bang, outlet_int and outlet_float do, and hands every case
// but the common one (a typed outlet of the send's own type, the stack above the guard) to them.
#pragma once

#include <cstdint>

#include <qib/qib_flow.h>

#include "flow/inletoutlet.h"
#include "kernel/thread.h"

namespace qib {

// A receiver without a directly callable method: the dispatch road of the typed sends.
void send_bang_dispatch(void *r);
void send_int_dispatch(void *r, std::intptr_t n);
void send_float_dispatch(void *r, double f);

// The quick road's loop over the connections, answering the send's result (null when abandoned).
void *send_bang_all(t_dll *d);
void *send_int_all(t_dll *d, std::intptr_t n);
void *send_float_all(t_dll *d, double f);
// The same for the tail sends below, the last connection called as a tail call.
void send_bang_each(t_dll *d);
void send_int_each(t_dll *d, std::intptr_t n);
void send_float_each(t_dll *d, double f);

namespace send_detail {

// Entered the quick way, the thread has a recovery scope open for the whole send, so the guard
// is held exactly while the chain is being abandoned.
[[gnu::always_inline]] inline bool quick(const t_outlet *o, const t_symbol *type)
{
    return o->o_s2 == type && send_position() > tl_stack_guard;
}
[[gnu::always_inline]] inline bool abandoned() { return tl_stack_guard == kStackGuardHold; }
// The answer of a send that called its one receiver: the tail sends' depth is what it was before
// the call, unless the chain is being abandoned.
[[gnu::always_inline]] inline void *returned(std::uintptr_t depth)
{
    if (abandoned())
        return nullptr;
    tl_tail_depth = depth;
    return reinterpret_cast<void *>(1);
}
// A tail send stands for one more frame.
[[gnu::always_inline]] inline void deeper() { tl_tail_depth += kTailSendFrame; }
[[gnu::always_inline]] inline void *who(t_dll *d) { return reinterpret_cast<outconn *>(d)->c_who; }

} // namespace send_detail

// The quick road of outlet_bang, once send_detail::quick holds: a single cord is one call.
[[gnu::always_inline]] inline void *send_bang_quick(t_outlet *o)
{
    t_dll *d = o->o_dll;
    if (d && !d->d_next && d->d_x2) [[likely]] {
        const std::uintptr_t depth = tl_tail_depth;
        reinterpret_cast<void *(*)(void *)>(d->d_x2)(send_detail::who(d));
        return send_detail::returned(depth);
    }
    return send_bang_all(d);
}

[[gnu::always_inline]] inline void *send_bang(t_outlet *o)
{
    if (!send_detail::quick(o, ps_bang)) [[unlikely]]
        return outlet_bang(o);
    return send_bang_quick(o);
}

// The quick road of outlet_int, once send_detail::quick holds: a single cord is one call.
[[gnu::always_inline]] inline void *send_int_quick(t_outlet *o, t_atom_long n)
{
    const std::intptr_t v = n;
    t_dll *d = o->o_dll;
    if (d && !d->d_next && d->d_x2) [[likely]] {
        const std::uintptr_t depth = tl_tail_depth;
        reinterpret_cast<void *(*)(void *, std::intptr_t)>(d->d_x2)(send_detail::who(d), v);
        return send_detail::returned(depth);
    }
    return send_int_all(d, v);
}

[[gnu::always_inline]] inline void *send_int(t_outlet *o, t_atom_long n)
{
    if (!send_detail::quick(o, ps_int)) [[unlikely]]
        return outlet_int(o, n);
    return send_int_quick(o, n);
}

// The quick road of outlet_float, once send_detail::quick holds: a single cord is one call.
[[gnu::always_inline]] inline void *send_float_quick(t_outlet *o, double f)
{
    t_dll *d = o->o_dll;
    if (d && !d->d_next && d->d_x2) [[likely]] {
        const std::uintptr_t depth = tl_tail_depth;
        reinterpret_cast<void *(*)(void *, double)>(d->d_x2)(send_detail::who(d), f);
        return send_detail::returned(depth);
    }
    return send_float_all(d, f);
}

[[gnu::always_inline]] inline void *send_float(t_outlet *o, double f)
{
    if (!send_detail::quick(o, ps_float)) [[unlikely]]
        return outlet_float(o, f);
    return send_float_quick(o, f);
}

// The send as the sender's last act, its result unused: one connection is called as a tail call,
// so a chain of single cords runs without a frame per hop; several go through the loop above.
// Each counts the frame it saves in the tail sends' depth, so a feedback loop of them overflows
// as the plain sends would.
[[gnu::always_inline]] inline void tail_send_bang(t_outlet *o)
{
    if (!send_detail::quick(o, ps_bang)) [[unlikely]] {
        outlet_bang(o);
        return;
    }
    t_dll *d = o->o_dll;
    if (!d)
        return;
    send_detail::deeper();
    if (!d->d_next && d->d_x2) [[likely]] {
        reinterpret_cast<void *(*)(void *)>(d->d_x2)(send_detail::who(d));
        return;
    }
    send_bang_each(d);
}

[[gnu::always_inline]] inline void tail_send_int(t_outlet *o, t_atom_long n)
{
    if (!send_detail::quick(o, ps_int)) [[unlikely]] {
        outlet_int(o, n);
        return;
    }
    t_dll *d = o->o_dll;
    if (!d)
        return;
    send_detail::deeper();
    if (!d->d_next && d->d_x2) [[likely]] {
        reinterpret_cast<void *(*)(void *, std::intptr_t)>(d->d_x2)(send_detail::who(d), n);
        return;
    }
    send_int_each(d, n);
}

[[gnu::always_inline]] inline void tail_send_float(t_outlet *o, double f)
{
    if (!send_detail::quick(o, ps_float)) [[unlikely]] {
        outlet_float(o, f);
        return;
    }
    t_dll *d = o->o_dll;
    if (!d)
        return;
    send_detail::deeper();
    if (!d->d_next && d->d_x2) [[likely]] {
        reinterpret_cast<void *(*)(void *, double)>(d->d_x2)(send_detail::who(d), f);
        return;
    }
    send_float_each(d, f);
}

} // namespace qib
