// Singly linked lists of pointers: the pvar list of each patcher, and a small list type for
// plug-ins. A list is a pointer to its first node; nodes come from the small-block pool.
#include <new>

#include <qib/qib_script.h>

#include "kernel/pool.h"

namespace {

t_sll *node_new(void *thing, t_sll *next)
{
    void *mem = qib::pool_new(sizeof(t_sll));
    if (!mem)
        return nullptr;
    return new (mem) t_sll{thing, next};
}

void node_free(t_sll *n) { qib::pool_delete(n, sizeof(t_sll)); }

} // namespace

extern "C" {

t_sll *sll_prepend(t_sll *list, void *thing)
{
    t_sll *n = node_new(thing, list);
    return n ? n : list;
}

t_sll *sll_append(t_sll *list, void *thing)
{
    t_sll *n = node_new(thing, nullptr);
    if (!n)
        return list;
    if (!list)
        return n;
    t_sll *last = list;
    while (last->s_next)
        last = last->s_next;
    last->s_next = n;
    return list;
}

long sll_return(t_sll *list, sll_fn fn, void *a, void *b)
{
    if (!fn)
        return 0;
    // The next node is read first: fn may take its own node out of the list.
    for (t_sll *n = list; n;) {
        t_sll *next = n->s_next;
        if (long r = fn(n->s_thing, a, b))
            return r;
        n = next;
    }
    return 0;
}

t_sll *sll_delete(t_sll *list, sll_fn fn, void *a, void **thing)
{
    if (thing)
        *thing = nullptr;
    if (!fn)
        return list;
    for (t_sll **pp = &list; *pp; pp = &(*pp)->s_next) {
        t_sll *n = *pp;
        if (fn(n->s_thing, a, nullptr)) {
            if (thing)
                *thing = n->s_thing;
            *pp = n->s_next;
            node_free(n);
            break;
        }
    }
    return list;
}

t_sll *sll_deletething(t_sll *list, void *thing, long *found)
{
    if (found)
        *found = 0;
    for (t_sll **pp = &list; *pp; pp = &(*pp)->s_next) {
        t_sll *n = *pp;
        if (n->s_thing == thing) {
            *pp = n->s_next;
            node_free(n);
            if (found)
                *found = 1;
            break;
        }
    }
    return list;
}

void sll_clear(t_sll *list, sll_fn fn, void *a)
{
    while (list) {
        t_sll *next = list->s_next;
        if (fn)
            fn(list->s_thing, a, nullptr);
        node_free(list);
        list = next;
    }
}

} // extern "C"
