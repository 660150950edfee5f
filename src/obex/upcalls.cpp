/*
 * Holds the live upcall table with its do-nothing defaults, and registers a lister that pairs each
 * current entry with its default.
 */
#include "obex/upcalls.h"

#include "kernel/upcall.h"

namespace qib {

namespace {

void *no_box_inner(void *) { return nullptr; }
void no_sketch_init() {}

void list(std::vector<UpcallState> &out)
{
    const ObexUpcalls &u = g_obex_up;
    upcall_state(out, "obex.box_inner", u.box_inner, no_box_inner);
    upcall_state(out, "obex.sketch_init", u.sketch_init, no_sketch_init);
}

const bool s_listed = upcall_register(list);

} // namespace

// Constant initialization puts the defaults in place before any dynamic initializer, such as that
// of s_listed, can run.
constinit ObexUpcalls g_obex_up = {
    .box_inner = no_box_inner,
    .sketch_init = no_sketch_init,
};

} // namespace qib
