// The places where the patcher code reaches into the inlet and outlet records and the text
// buffers of the message layer, gathered so the rest of the folder uses them by name.
#pragma once

#include <qib/qib_files.h>
#include <qib/qib_flow.h>
#include <qib/qib_message.h>

#include "flow/upcalls.h"
#include "flow/fanout.h"
#include "flow/inletoutlet.h"

namespace qib::flow {

inline struct inlet *inlet_next(struct inlet *i) { return i->i_next; }
inline struct outlet *outlet_next(struct outlet *o) { return o->o_next; }
inline short &inlet_xloc(struct inlet *i) { return i->i_xloc; }
inline short &outlet_xloc(struct outlet *o) { return o->o_xloc; }
inline t_symbol *outlet_type(struct outlet *o) { return o->o_s2; }
inline bool outlet_chained(struct outlet *o) { return (o->o_flags & OUTLET_CHAINED) != 0; }

// An outlet's connections run from o_dll (served first) through d_next to the tail.
using Conn = t_dll;

inline long connection_count(struct outlet *o)
{
    long n = 0;
    for (Conn *c = o->o_dll; c; c = c->d_next)
        ++n;
    return n;
}
inline Conn *conn_tail(struct outlet *o)
{
    Conn *c = o->o_dll;
    while (c && c->d_next)
        c = c->d_next;
    return c;
}
inline Conn *conn_prev(Conn *c) { return c->d_prev; }
inline void *conn_receiver(Conn *c) { return c->d_x1; }
inline Conn *conn_find(struct outlet *o, void *receiver)
{
    for (Conn *c = o->o_dll; c; c = c->d_next)
        if (c->d_x1 == receiver)
            return c;
    return nullptr;
}
inline void conn_unlink(struct outlet *o, Conn *c)
{
    connections_changed(); // the outlet's order is about to change
    if (o->o_dll == c)
        o->o_dll = c->d_next;
    if (c->d_prev)
        c->d_prev->d_next = c->d_next;
    if (c->d_next)
        c->d_next->d_prev = c->d_prev;
    c->d_next = c->d_prev = nullptr;
}
// Moves c to just after pos, towards the tail.
inline void conn_move_after(struct outlet *o, Conn *c, Conn *pos)
{
    if (c == pos)
        return;
    conn_unlink(o, c);
    c->d_prev = pos;
    c->d_next = pos->d_next;
    if (pos->d_next)
        pos->d_next->d_prev = c;
    pos->d_next = c;
}
inline void conn_move_to_head(struct outlet *o, Conn *c)
{
    if (o->o_dll == c)
        return;
    conn_unlink(o, c);
    c->d_next = o->o_dll;
    if (o->o_dll)
        o->o_dll->d_prev = c;
    o->o_dll = c;
}

} // namespace qib::flow

namespace qib {

// The default path id new patchers belong to.
inline short path_default() { return path_getdefault(); }

inline t_symbol *atombuf_firstsym(void *text)
{
    auto *x = static_cast<t_atombuf *>(text);
    return x && x->a_argc > 0 && x->a_argv[0].a_type == A_SYM ? x->a_argv[0].a_w.w_sym : nullptr;
}

} // namespace qib
