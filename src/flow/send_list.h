// The quick road of outlet_list as the sender's last act, its result unused: one cord whose
// receiver's list method was cached with it is a tail call; everything else is outlet_list.
#pragma once

#include <cstdint>

#include <qib/qib_flow.h>

#include "flow/inletoutlet.h"
#include "kernel/thread.h"

namespace qib {

[[gnu::always_inline]] inline void tail_send_list(t_outlet *o, short argc, t_atom *argv)
{
    if (o) [[likely]] {
        t_dll *d = o->o_dll;
        if (d && !d->d_next && d->d_x2 && argc > 0 && stack_position() > tl_stack_guard &&
            (!o->o_s2 || o->o_s2 == ps_list)) [[likely]] {
            using GimmeFn = void *(*)(void *, t_symbol *, std::intptr_t, t_atom *);
            reinterpret_cast<GimmeFn>(d->d_x2)(reinterpret_cast<outconn *>(d)->c_who, ps_list, argc, argv);
            return;
        }
    }
    outlet_list(o, ps_list, argc, argv);
}

} // namespace qib
