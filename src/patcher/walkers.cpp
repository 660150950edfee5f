// Loadbang: each patcher gets it at most once per event pass, preset boxes first, then the other
// boxes from the newest to the oldest; a box that does not answer passes it to its object, so a
// subpatcher is reached through its box.
#include "patcher/lines.h"
#include "patcher/upcalls.h"
#include "patcher/patcher.h"
#include "kernel/live.h"
#include "kernel/method_table.h"

namespace qib {

namespace {

using Fn = void *(*)(void *);

method answers(void *o, t_symbol *sel) { return o && live_contains(o) ? zgetfn(o, sel) : nullptr; }

} // namespace

void *patcher_loadbang(t_patcher *p)
{
    static t_symbol *ps_loadbang = gensym("loadbang");
    static t_symbol *ps_preset = gensym("preset");
    if (!ispatcher(p))
        return nullptr;
    auto serial = static_cast<signed char>(evnum_get() & 0x7F);
    // -1 is "never loadbanged": serial 0 must not look like a pass that already happened.
    if (p->p_loadbanged == serial)
        return nullptr;
    p->p_loadbanged = serial;
    std::vector<t_box *> boxes;
    for (t_box *b = p->p_box; b; b = b->b_next)
        boxes.push_back(b);
    auto is_preset = [&](t_box *b) {
        return b->b_firstin && live_contains(b->b_firstin) && ob_name(b->b_firstin) == ps_preset;
    };
    for (t_box *b : boxes)
        if (is_preset(b) && live_contains(b))
            if (method m = answers(b->b_firstin, ps_loadbang))
                reinterpret_cast<Fn>(m)(b->b_firstin);
    for (t_box *b : boxes) {
        if (!live_contains(b) || is_preset(b))
            continue;
        if (method m = answers(b, ps_loadbang))
            reinterpret_cast<Fn>(m)(b);
        else if (b->b_firstin != &b->b_ob)
            if (method m2 = answers(b->b_firstin, ps_loadbang))
                reinterpret_cast<Fn>(m2)(b->b_firstin);
    }
    return nullptr;
}

void patcher_freebang(t_patcher *p)
{
    static t_symbol *ps_freebang = gensym("freebang");
    static t_symbol *ps_subpatcher = gensym("subpatcher");
    if (!ispatcher(p) || p->p_freebanged)
        return;
    p->p_freebanged = 1;
    std::vector<t_object *> objs;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_firstin && b->b_firstin != &b->b_ob && live_contains(b->b_firstin))
            objs.push_back(b->b_firstin);
    // Inner patchers first, depth first.
    for (t_object *o : objs)
        if (method m = zgetfn(o, ps_subpatcher))
            for (long i = 0; i < 64; ++i) {
                auto *sub =
                    static_cast<t_patcher *>(call_method<void *(void *, long, void *)>(m, o, i, nullptr));
                if (!sub)
                    break;
                if (sub != p)
                    patcher_freebang(sub);
            }
    for (t_object *o : objs)
        if (live_contains(o))
            if (method m = zgetfn(o, ps_freebang))
                reinterpret_cast<Fn>(m)(o);
}

void patcher_closebang(t_patcher *p)
{
    if (!ispatcher(p))
        return;
    t_class *cb = g_patcher_up.closebang_class();
    if (!cb)
        return;
    std::vector<t_object *> objs;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_firstin && live_contains(b->b_firstin) && ob_class(b->b_firstin) == cb)
            objs.push_back(b->b_firstin);
    for (t_object *o : objs)
        if (live_contains(o))
            typedmess(o, ps_bang, 0, nullptr);
}

void patcher_eachobject(void *patcher, void (*fn)(t_object *obj, void *arg), void *arg)
{
    auto *p = static_cast<t_patcher *>(patcher);
    if (!ispatcher(p))
        return;
    std::vector<t_object *> objs;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_firstin)
            objs.push_back(b->b_firstin);
    for (t_object *o : objs)
        fn(o, arg);
}

} // namespace qib
