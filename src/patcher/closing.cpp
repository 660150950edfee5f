// Closing patchers. A close sends closebang to the patcher and then to the patchers inside it, in
// the order the walker reaches them (each patcher before its own subpatchers, boxes from the
// head), and then frees the patcher, whose freeing sends freebang inner patchers first. So every
// closebang of a close comes before its first freebang.
//
// The queue of low-priority calls runs after each closebang, so what a closebang defers still
// finds its patcher. Anything may happen there, this patcher's own close included, so every step
// after it checks again what is still alive.
#include "patcher/screen.h"
#include "patcher/closing.h"

#include <vector>

#include "patcher/box.h"
#include "patcher/lines.h"
#include "flow/qelem.h"
#include "kernel/live.h"

namespace qib {

namespace {

// Stops the walk at an object that never answers null.
constexpr long kMaxSubpatchers = 4096;

bool is_document(t_patcher *p) { return !p->p_vnewobj && !p->p_parent && !p->p_freed; }

long closebang_one(t_patcher *p, void *arg)
{
    if (!ispatcher(p))
        return 0;
    p->p_closebanged = 1;
    patcher_closebang(p);
    if (*static_cast<bool *>(arg))
        sched_dequeue();
    return 0;
}

} // namespace

long patcher_eachsub(t_patcher *p, long (*fn)(t_patcher *sub, void *arg), void *arg)
{
    if (!ispatcher(p))
        return 0;
    // The function may change the box list: walk a copy and skip what has gone meanwhile.
    std::vector<t_box *> boxes;
    for (t_box *b = p->p_box; b; b = b->b_next)
        boxes.push_back(b);
    for (t_box *b : boxes) {
        if (!live_contains(b) || !b->b_firstin)
            continue;
        t_object *o = b->b_firstin;
        long index = 0;
        while (t_patcher *sub = object_subpatcher(o, &index, nullptr)) {
            if (sub == p || !ispatcher(sub))
                continue;
            if (fn(sub, arg) || patcher_eachsub(sub, fn, arg))
                return 1;
            if (!live_contains(b) || b->b_firstin != o)
                break;
        }
    }
    return 0;
}

void patcher_closebang_tree(t_patcher *p, bool run_queue)
{
    if (!ispatcher(p))
        return;
    closebang_one(p, &run_queue);
    patcher_eachsub(p, closebang_one, &run_queue);
}

void patcher_close(t_patcher *p)
{
    if (!ispatcher(p) || p->p_closebanged || p->p_freed)
        return;
    patcher_closebang_tree(p, true);
    if (!ispatcher(p))
        return;
    // A patcher in a box goes with its box, which would otherwise keep pointing at it.
    t_box *holder = p->p_vnewobj;
    if (holder && live_contains(holder) && holder->b_firstin == &p->p_ob)
        freeobject(holder);
    else
        freeobject(p);
}

void patcher_closeall()
{
    for (;;) {
        t_patcher *next = nullptr;
        for (t_patcher *p : patcher_window_owners()) {
            if (ispatcher(p) && p->p_wind && is_document(p) && !p->p_closebanged) {
                next = p;
                break;
            }
        }
        if (!next)
            return;
        patcher_close(next);
    }
}

} // namespace qib

extern "C" t_patcher *object_subpatcher(t_object *o, long *index, void *arg)
{
    static t_symbol *ps_subpatcher = gensym("subpatcher");
    if (!o || !index || !qib::live_contains(o))
        return nullptr;
    method m = zgetfn(o, ps_subpatcher);
    if (!m || *index >= qib::kMaxSubpatchers)
        return nullptr;
    auto *sub =
        static_cast<t_patcher *>(reinterpret_cast<void *(*)(void *, long, void *)>(m)(o, *index, arg));
    ++*index;
    return sub;
}
