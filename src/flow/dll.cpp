// Connection nodes: the doubly linked node outlets and inlets keep their connection lists in.
#include <qib/qib_flow.h>

#include "kernel/classes.h"

namespace {
t_messlist *s_dll_class = nullptr;
}

extern "C" {

// next must be null or the head of its list: its back link is overwritten without telling an
// earlier neighbour.
t_dll *dll_new(t_dll *next)
{
    auto *d = reinterpret_cast<t_dll *>(getbytes(sizeof(t_dll)));
    if (!d)
        return nullptr;
    d->d_next = next;
    d->d_prev = nullptr;
    d->d_x1 = nullptr;
    d->d_x2 = nullptr;
    if (next)
        next->d_prev = d;
    return d;
}

// Unlinks only; dll_release gives the memory back. Clearing both links makes a second call do
// nothing.
void dll_free(t_dll *d)
{
    if (!d)
        return;
    if (d->d_prev)
        d->d_prev->d_next = d->d_next;
    if (d->d_next)
        d->d_next->d_prev = d->d_prev;
    d->d_next = d->d_prev = nullptr;
}

void dll_release(t_dll *d)
{
    if (d)
        freebytes(d, sizeof(t_dll));
}

t_dll *dll_relink(t_dll *d, t_dll *next)
{
    // Read before dll_free clears it, so a caller walking the list can go on from the old
    // successor.
    t_dll *old = d->d_next;
    dll_free(d);
    d->d_next = next;
    d->d_prev = nullptr;
    if (next)
        next->d_prev = d;
    return old;
}

t_class *dll_getclass(void)
{
    if (!s_dll_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("dll"), reinterpret_cast<method>(dll_free), sizeof(t_dll), 1, 1);
        c_install(&s_dll_class);
    }
    return s_dll_class ? qib::class_of_table(s_dll_class + 1) : nullptr;
}

} // extern "C"
