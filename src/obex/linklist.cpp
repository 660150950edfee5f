// The linked list of the object model: a doubly linked list of pointers with its own lock, a
// one-element cache for walking by object, and walks that survive removals made while the lock
// is released around a callback.
#include "obex/linklist.h"

#include <cerrno>
#include <cstdarg>
#include <mutex>

#include "obex/obex.h"

namespace qib {
namespace {

// Keeps untyped pointers in a doubly linked chain of elements, under a mutex per list that is
// skipped while the list is marked read-only. Helpers ending in _locked expect the caller to hold
// a ListLock; the public functions take one where they need it and build on those helpers. Linking
// and unlinking keep head, tail and count in step. Walks that call out register a cursor on the
// list, and unlinking moves it off a departing element, which lets a callback change the list. The
// delete and clear functions free the stored things, while the chuck functions spare them.
t_class *s_class = nullptr;
std::once_flag s_class_once;

// On failure the caller goes on without the lock. holding then stays false, so that ListLock does
// not later release a mutex it never got.
void lock_or_report(t_linklist *x, bool &holding)
{
    int rc = pthread_mutex_lock(&x->lock);
    if (rc == 0) {
        holding = true;
        return;
    }
    // Error-checking mutexes (debug builds) catch a list used again inside its own callback.
    bug("linklist: %p: lock misuse (%d)", static_cast<void *>(x), rc);
    holding = false;
}

t_llelem *new_elem(void *thing)
{
    auto *e = reinterpret_cast<t_llelem *>(getbytes(sizeof(t_llelem)));
    if (!e)
        return nullptr;
    e->thing = thing;
    e->next = nullptr;
    e->prev = nullptr;
    return e;
}

// Overwrites both links of e, so e must not be in a list at this point.
void link_tail(t_linklist *x, t_llelem *e)
{
    e->next = nullptr;
    e->prev = x->tail;
    if (x->tail)
        x->tail->next = e;
    else
        x->head = e;
    x->tail = e;
    x->count.fetch_add(1, std::memory_order_relaxed);
}

void link_before(t_linklist *x, t_llelem *e, t_llelem *before)
{
    e->next = before;
    e->prev = before->prev;
    if (before->prev)
        before->prev->next = e;
    else
        x->head = e;
    before->prev = e;
    x->count.fetch_add(1, std::memory_order_relaxed);
}

void link_head(t_linklist *x, t_llelem *e)
{
    if (x->head)
        link_before(x, e, x->head);
    else
        link_tail(x, e);
}

t_llelem *index_locked(t_linklist *x, long index)
{
    if (index < 0)
        return nullptr;
    t_llelem *e = x->head;
    for (long i = 0; e && i < index; ++i)
        e = e->next;
    return e;
}

// Placement shared by insertindex and insertnodeindex; see the header for the answers.
t_atom_long insert_at_locked(t_linklist *x, t_llelem *e, long index)
{
    long count = x->count.load(std::memory_order_relaxed);
    if (count == 0) {
        link_tail(x, e);
        return 0;
    }
    if (index <= 0) {
        link_head(x, e);
        return 0;
    }
    if (index >= count) {
        link_tail(x, e);
        return static_cast<t_atom_long>(count - 1);
    }
    // Here index lies between 1 and count - 1, so index_locked finds an element. With A B C and
    // index 1, the new element goes before B and becomes number 1 itself.
    link_before(x, e, index_locked(x, index));
    return static_cast<t_atom_long>(index);
}

// The cached element when it holds thing, else the first element that does.
t_llelem *nodeptr_locked(t_linklist *x, void *thing)
{
    if (!thing || !x->head)
        return nullptr;
    // Besides saving a search, the cache tells duplicates apart. In A B A C, stepping on from B
    // caches the second A, so the next step from A gives C; a search from the head would find the
    // first A and give B again.
    if (x->cache && x->cache->thing == thing)
        return x->cache;
    return ll_find_locked(x, [thing](void *t) { return t == thing; });
}

// The cursor lives on the walker's stack and is unlinked before the walk returns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
void add_cursor(t_linklist *x, ListCursor *c)
{
    c->link = x->cursors;
    x->cursors = c;
}
#pragma GCC diagnostic pop

void remove_cursor(t_linklist *x, ListCursor *c)
{
    // Walks can nest or overlap between threads, so the cursor may sit anywhere in the chain.
    // Going by the address of the link handles the first and later ones alike.
    for (ListCursor **p = &x->cursors; *p; p = &(*p)->link)
        if (*p == c) {
            *p = c->link;
            return;
        }
}

// Visits every element with the lock released around visit(thing); an element removed meanwhile
// is skipped, never touched.
template <class Visit> void walk_unlocked(t_linklist *x, Visit visit)
{
    ListLock lock(x);
    ListCursor cursor{x->head, nullptr};
    // A read-only list gets no cursor, because without the lock concurrent walks would be writing
    // the cursor chain together. Nothing may therefore be removed from such a list during a walk.
    if (lock.locks())
        add_cursor(x, &cursor);
    while (t_llelem *e = cursor.next) {
        // The cursor moves on before the lock is released, since visit may free e. In A B C, if
        // the visit to A deletes B, ll_unlink_locked moves the cursor from B to C and the walk
        // continues there. An element appended during the visit to A is reached too; one appended
        // during the visit to the last element is not, as the cursor is already null.
        cursor.next = e->next;
        void *thing = e->thing;
        lock.unlock();
        visit(thing);
        lock.relock();
    }
    // The cursor is a local variable, so leaving it on the chain would give later unlinks a
    // dangling pointer.
    if (lock.locks())
        remove_cursor(x, &cursor);
}

void *ll_methodall_method(t_linklist *x, t_symbol *s, t_ptr_int a1, t_ptr_int a2, t_ptr_int a3, t_ptr_int a4,
                          t_ptr_int a5, t_ptr_int a6, t_ptr_int a7, t_ptr_int a8, t_ptr_int a9, t_ptr_int a10,
                          t_ptr_int a11, t_ptr_int a12, t_ptr_int a13, t_ptr_int a14, t_ptr_int a15)
{
    const t_ptr_int w[15] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
    ll_methodall_w(x, s, 15, w);
    return nullptr;
}

void *ll_methodindex_method(t_linklist *x, long index, t_symbol *s, t_ptr_int a1, t_ptr_int a2, t_ptr_int a3,
                            t_ptr_int a4, t_ptr_int a5, t_ptr_int a6, t_ptr_int a7, t_ptr_int a8,
                            t_ptr_int a9, t_ptr_int a10, t_ptr_int a11, t_ptr_int a12, t_ptr_int a13,
                            t_ptr_int a14)
{
    // The index and the selector use up two of the 16 words, which leaves 14 for arguments.
    const t_ptr_int w[14] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14};
    void *thing = linklist_getindex(x, index);
    return thing ? object_method_w(thing, s, 14, w) : nullptr;
}

void make_class()
{
    t_class *c = class_new("linklist", reinterpret_cast<method>(linklist_new), as_method<linklist_free>(),
                           sizeof(t_linklist), nullptr, ARG_DIRECT, 0);
    if (!c)
        return;
    add_direct<widen<&linklist_chuck>>(c, "chuck");
    add_direct<widen<&linklist_getsize>>(c, "getsize");
    add_direct<widen<&linklist_getindex>>(c, "getindex");
    add_direct<widen<&linklist_objptr2index>>(c, "objptr2index");
    add_direct<widen<&linklist_append>>(c, "append");
    add_direct<widen<&linklist_insertindex>>(c, "insert");
    add_direct<widen<&linklist_deleteindex>>(c, "delete");
    add_direct<widen<&linklist_clear>>(c, "clear");
    add_direct<widen<&linklist_makearray>>(c, "makearray");
    add_direct<widen<&linklist_reverse>>(c, "reverse");
    add_direct<widen<&linklist_rotate>>(c, "rotate");
    add_direct<widen<&linklist_shuffle>>(c, "shuffle");
    add_direct<widen<&linklist_swap>>(c, "swap");
    add_direct<widen<&linklist_findfirst>>(c, "findfirst");
    add_direct<widen<&linklist_findall>>(c, "findall");
    add_direct<&ll_methodall_method>(c, "methodall");
    add_direct<&ll_methodindex_method>(c, "methodindex");
    add_direct<widen<&linklist_sort>>(c, "sort");
    add_direct<widen<&linklist_funall>>(c, "funall");
    add_direct<widen<&linklist_funindex>>(c, "funindex");
    add_direct<widen<&linklist_substitute>>(c, "substitute");
    add_direct<widen<&linklist_prev>>(c, "prev");
    add_direct<widen<&linklist_next>>(c, "next");
    add_direct<widen<&linklist_last>>(c, "last");
    s_class = c;
}

} // namespace

ListLock::ListLock(t_linklist *x) : x_(x)
{
    // The flag is read once and kept for the lock's lifetime, so a walk that releases and retakes
    // the lock behaves the same way throughout, even if the flag changes meanwhile.
    locks_ = x->readonly.load(std::memory_order_acquire) == 0;
    relock();
}

void ListLock::unlock()
{
    if (holding_) {
        holding_ = false;
        pthread_mutex_unlock(&x_->lock);
    }
}

void ListLock::relock()
{
    if (locks_ && !holding_)
        lock_or_report(x_, holding_);
}

void linklist_init() { std::call_once(s_class_once, make_class); }
t_class *linklist_class()
{
    linklist_init();
    return s_class;
}

bool ll_append_locked(t_linklist *x, void *thing)
{
    t_llelem *e = new_elem(thing);
    if (!e)
        return false;
    link_tail(x, e);
    return true;
}

// The caller holds the lock, and e must be linked in x, since the count drops by one without a
// check. The element is not freed; that is left to the caller, usually through ll_free_elem after
// unlocking.
void ll_unlink_locked(t_linklist *x, t_llelem *e)
{
    if (e->prev)
        e->prev->next = e->next;
    else if (x->head == e)
        x->head = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else if (x->tail == e)
        x->tail = e->prev;
    // Walks about to visit e are sent to its successor. This has to happen before e->next is
    // nulled below, or those walks would end early.
    for (ListCursor *c = x->cursors; c; c = c->link)
        if (c->next == e)
            c->next = e->next;
    // nodeptr_locked reads through the cache, so it must not keep pointing to an element that is
    // about to be freed.
    if (x->cache == e)
        x->cache = nullptr;
    e->next = nullptr;
    e->prev = nullptr;
    x->count.fetch_sub(1, std::memory_order_relaxed);
}

void ll_free_elem(t_llelem *e, bool free_thing)
{
    if (free_thing && e->thing)
        freeobject(e->thing);
    freebytes(e, sizeof(t_llelem));
}

void ll_methodall_w(t_linklist *x, t_symbol *s, long n, const t_ptr_int *words)
{
    if (!x)
        return;
    walk_unlocked(x, [&](void *thing) {
        if (thing)
            object_method_w(thing, s, n, words);
    });
}

} // namespace qib

using namespace qib;

extern "C" {

t_linklist *linklist_new(void)
{
    t_class *c = linklist_class();
    if (!c)
        return nullptr;
    auto *x = static_cast<t_linklist *>(object_alloc(c));
    if (!x)
        return nullptr;
    x->count.store(0);
    x->head = x->tail = nullptr;
    x->readonly.store(0);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
#ifndef NDEBUG
    // With this type a second lock by the same thread returns an error, which lock_or_report
    // prints, where a default mutex could hang.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
#endif
    pthread_mutex_init(&x->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    x->cache = nullptr;
    x->cursors = nullptr;
    return x;
}

void linklist_free(t_linklist *x)
{
    if (!x)
        return;
    // Has to come before the mutex is destroyed, because clearing takes the lock.
    linklist_clear(x);
    pthread_mutex_destroy(&x->lock);
}

void linklist_clear(t_linklist *x)
{
    if (!x)
        return;
    t_llelem *chain;
    {
        ListLock lock(x);
        chain = x->head;
        x->head = x->tail = nullptr;
        x->count.store(0, std::memory_order_relaxed);
        x->cache = nullptr;
        // Walks in progress hold pointers into the detached chain. Nulling their cursors ends them
        // after the current visit, before the elements are freed.
        for (ListCursor *c = x->cursors; c; c = c->link)
            c->next = nullptr;
    }
    // Freed after unlocking, so a free method may use the list.
    while (chain) {
        t_llelem *next = chain->next;
        ll_free_elem(chain, true);
        chain = next;
    }
}

void linklist_chuck(t_linklist *x)
{
    if (!x)
        return;
    {
        ListLock lock(x);
        t_llelem *e = x->head;
        while (e) {
            t_llelem *next = e->next;
            // Freeing under the lock is acceptable here because the things are spared, so no free
            // method runs that could call back into the list.
            ll_free_elem(e, false);
            e = next;
        }
        x->head = x->tail = nullptr;
        x->count.store(0, std::memory_order_relaxed);
        x->cache = nullptr;
        for (ListCursor *c = x->cursors; c; c = c->link)
            c->next = nullptr;
    }
    // The list is empty by now, so the clear inside linklist_free finds nothing to free.
    freeobject(x);
}

void linklist_readonly(t_linklist *x, long flag)
{
    if (!x)
        return;
    // Takes the mutex directly because ListLock would skip it on a list that is already read-only.
    // The flag thus changes while no other thread holds the lock.
    pthread_mutex_lock(&x->lock);
    x->readonly.store(flag, std::memory_order_release);
    pthread_mutex_unlock(&x->lock);
}

t_atom_long linklist_getsize(t_linklist *x) { return x ? x->count.load(std::memory_order_relaxed) : 0; }

void *linklist_getindex(t_linklist *x, long index)
{
    if (!x)
        return nullptr;
    ListLock lock(x);
    t_llelem *e = index_locked(x, index);
    return e ? e->thing : nullptr;
}

// The lock is released on return, so the element pointer is good until someone removes that
// element; the caller has to prevent that.
t_llelem *linklist_index2ptr(t_linklist *x, long index)
{
    if (!x)
        return nullptr;
    ListLock lock(x);
    return index_locked(x, index);
}

// p is compared but not read through, so an element that has left the list simply gives -1.
t_atom_long linklist_ptr2index(t_linklist *x, t_llelem *p)
{
    if (!x || !p)
        return -1;
    ListLock lock(x);
    t_atom_long i = 0;
    for (t_llelem *e = x->head; e; e = e->next, ++i)
        if (e == p)
            return i;
    return -1;
}

t_atom_long linklist_objptr2index(t_linklist *x, void *thing)
{
    if (!x || !thing)
        return -1;
    ListLock lock(x);
    t_atom_long i = 0;
    for (t_llelem *e = x->head; e; e = e->next, ++i)
        if (e->thing == thing)
            return i;
    return -1;
}

t_llelem *linklist_objptr2nodeptr(t_linklist *x, void *thing)
{
    if (!x)
        return nullptr;
    ListLock lock(x);
    return nodeptr_locked(x, thing);
}

// An empty list answers -1, but a limit below 1 on a filled list answers 0. With 5 things and a
// limit of 3, the first 3 are copied and the answer is 3.
t_atom_long linklist_makearray(t_linklist *x, void **a, long limit)
{
    if (!x || !a)
        return -1;
    ListLock lock(x);
    if (!x->head)
        return -1;
    if (limit < 1)
        return 0;
    t_atom_long n = 0;
    for (t_llelem *e = x->head; e && n < limit; e = e->next)
        a[n++] = e->thing;
    return n;
}

// The element is allocated before locking to keep the locked part short. The answer is the new
// count, not an index: the first append gives 1.
t_atom_long linklist_append(t_linklist *x, void *thing)
{
    if (!x)
        return -1;
    t_llelem *e = new_elem(thing);
    if (!e)
        return -1;
    ListLock lock(x);
    link_tail(x, e);
    return x->count.load(std::memory_order_relaxed);
}

// The list takes over p, which must not be linked elsewhere. It is later released with freebytes
// as one t_llelem, so it has to come from the matching allocator.
t_atom_long linklist_appendnode(t_linklist *x, t_llelem *p)
{
    if (!x || !p)
        return -1;
    ListLock lock(x);
    link_tail(x, p);
    return x->count.load(std::memory_order_relaxed);
}

t_atom_long linklist_insertindex(t_linklist *x, void *thing, long index)
{
    if (!x)
        return -1;
    t_llelem *e = new_elem(thing);
    if (!e)
        return -1;
    ListLock lock(x);
    return insert_at_locked(x, e, index);
}

t_atom_long linklist_insertnodeindex(t_linklist *x, t_llelem *p, long index)
{
    if (!x || !p)
        return -1;
    ListLock lock(x);
    return insert_at_locked(x, p, index);
}

// before must be an element of this list. That is not checked, and a foreign one would tie two
// chains together.
t_llelem *linklist_insertptr(t_linklist *x, void *thing, t_llelem *before)
{
    if (!x || !before)
        return nullptr;
    t_llelem *e = new_elem(thing);
    if (!e)
        return nullptr;
    ListLock lock(x);
    link_before(x, e, before);
    return e;
}

t_llelem *linklist_insertnodeptr(t_linklist *x, t_llelem *p, t_llelem *before)
{
    if (!x || !p || !before)
        return p;
    ListLock lock(x);
    link_before(x, p, before);
    return p;
}

static t_atom_long remove_index(t_linklist *x, long index, bool free_thing)
{
    if (!x)
        return -1;
    t_llelem *e;
    {
        ListLock lock(x);
        e = index_locked(x, index);
        if (!e)
            return -1;
        ll_unlink_locked(x, e);
    }
    // Freed after unlocking, so the thing's free method may use the list.
    ll_free_elem(e, free_thing);
    return static_cast<t_atom_long>(index);
}

t_atom_long linklist_deleteindex(t_linklist *x, long index) { return remove_index(x, index, true); }
t_atom_long linklist_chuckindex(t_linklist *x, long index) { return remove_index(x, index, false); }

// Answers how many elements remain, so 0 means the last one was taken out and is still a success;
// the callers below test for r >= 0. The element stays allocated and passes to the caller.
t_atom_long linklist_removenode(t_linklist *x, t_llelem *p)
{
    if (!x || !p)
        return -1;
    ListLock lock(x);
    if (!x->head)
        return -1;
    ll_unlink_locked(x, p);
    return x->count.load(std::memory_order_relaxed);
}

t_atom_long linklist_deleteptr(t_linklist *x, t_llelem *p)
{
    t_atom_long r = linklist_removenode(x, p);
    if (r >= 0)
        ll_free_elem(p, true);
    return r;
}

t_atom_long linklist_chuckptr(t_linklist *x, t_llelem *p)
{
    t_atom_long r = linklist_removenode(x, p);
    if (r >= 0) {
        p->thing = nullptr;
        ll_free_elem(p, false);
    }
    return r;
}

void linklist_reverse(t_linklist *x)
{
    if (!x)
        return;
    ListLock lock(x);
    // Once the links are swapped, e->prev holds the old next, so this step still moves towards the
    // old tail. A walk in progress keeps its cursor and follows the new direction: if the visit to
    // A in A B C reverses the list, B comes next and then A again.
    for (t_llelem *e = x->head; e; e = e->prev) {
        t_llelem *t = e->next;
        e->next = e->prev;
        e->prev = t;
    }
    t_llelem *t = x->head;
    x->head = x->tail;
    x->tail = t;
}

void linklist_rotate(t_linklist *x, long n)
{
    if (!x)
        return;
    ListLock lock(x);
    long count = x->count.load(std::memory_order_relaxed);
    // Guards the modulo against zero, and the loops below against a single element, whose missing
    // neighbour they would write through.
    if (count < 2)
        return;
    // The remainder keeps its sign. With 5 elements, 7 becomes 2 and moves the tail to the front
    // twice, while -6 becomes -1 and moves the head to the back once.
    n %= count;
    for (; n > 0; --n) {
        t_llelem *e = x->tail;
        x->tail = e->prev;
        x->tail->next = nullptr;
        e->prev = nullptr;
        e->next = x->head;
        x->head->prev = e;
        x->head = e;
    }
    for (; n < 0; ++n) {
        t_llelem *e = x->head;
        x->head = e->next;
        x->head->prev = nullptr;
        e->next = nullptr;
        e->prev = x->tail;
        x->tail->next = e;
        x->tail = e;
    }
}

void linklist_swap(t_linklist *x, long a, long b)
{
    if (!x)
        return;
    ListLock lock(x);
    t_llelem *ea = index_locked(x, a);
    t_llelem *eb = index_locked(x, b);
    if (!ea || !eb)
        return;
    // The things change places and the elements stay, so an element pointer held elsewhere now
    // leads to the other thing.
    void *t = ea->thing;
    ea->thing = eb->thing;
    eb->thing = t;
}

void linklist_shuffle(t_linklist *x)
{
    if (!x)
        return;
    long count = x->count.load(std::memory_order_relaxed);
    // The lock is taken afresh for each swap, so the list can shrink meanwhile; linklist_swap
    // ignores an index that has gone out of range. The casts to unsigned keep the remainder from
    // being negative.
    for (long i = 0; i < count; ++i)
        linklist_swap(
            x, i,
            static_cast<long>(static_cast<unsigned long>(rerand()) % static_cast<unsigned long>(count)));
}

// Insertion sort: elements move one by one into a new chain, each placed before the first one for
// which cmp answers 0. A nonzero answer thus means that the first argument stays ahead. With a
// less-than cmp, 3 1 2 grows as 3, then 1 3, then 1 2 3. Such a cmp puts equal things in reverse
// order; less-or-equal keeps their order. Time grows with the square of the length, and cmp runs
// under the lock, so it must not use the list.
void linklist_sort(t_linklist *x, t_cmpfn cmp)
{
    if (!x || !cmp)
        return;
    ListLock lock(x);
    t_llelem *head = nullptr, *tail = nullptr;
    t_llelem *e = x->head;
    while (e) {
        t_llelem *next = e->next;
        t_llelem *at = head;
        while (at && cmp(at->thing, e->thing))
            at = at->next;
        if (at) {
            e->next = at;
            e->prev = at->prev;
            if (at->prev)
                at->prev->next = e;
            else
                head = e;
            at->prev = e;
        } else {
            e->next = nullptr;
            e->prev = tail;
            if (tail)
                tail->next = e;
            else
                head = e;
            tail = e;
        }
        e = next;
    }
    x->head = head;
    x->tail = tail;
}

// Null things are passed over but still counted, so the answer is the true index in the list.
t_atom_long linklist_findfirst(t_linklist *x, void **out, t_cmpfn cmp, void *arg)
{
    if (out)
        *out = nullptr;
    if (!x || !out || !cmp)
        return -1;
    ListLock lock(x);
    t_atom_long i = 0;
    for (t_llelem *e = x->head; e; e = e->next, ++i)
        if (e->thing && cmp(e->thing, arg)) {
            *out = e->thing;
            return i;
        }
    return -1;
}

// The result list is made at the first match, so *out stays null when nothing matches. Its things
// are also still in x, so dispose of it with linklist_chuck; freeing or clearing it would free
// things that x holds.
void linklist_findall(t_linklist *x, t_linklist **out, t_cmpfn cmp, void *arg)
{
    if (out)
        *out = nullptr;
    if (!x || !out || !cmp)
        return;
    ListLock lock(x);
    for (t_llelem *e = x->head; e; e = e->next)
        if (e->thing && cmp(e->thing, arg)) {
            if (!*out && !(*out = linklist_new()))
                return;
            linklist_append(*out, e->thing);
        }
}

void linklist_funall(t_linklist *x, t_llfun fn, void *arg)
{
    if (!x || !fn)
        return;
    // Unlike ll_methodall_w, this passes null things on, so fn has to accept them. Its return
    // value is dropped.
    walk_unlocked(x, [&](void *thing) { fn(thing, arg); });
}

void *linklist_funindex(t_linklist *x, long index, t_llfun fn, void *arg)
{
    if (!x || !fn)
        return nullptr;
    void *thing;
    {
        ListLock lock(x);
        t_llelem *e = index_locked(x, index);
        if (!e)
            return nullptr;
        thing = e->thing;
    }
    // Called after unlocking, so fn may use the list; the caller must see to it that the thing
    // stays alive meanwhile.
    return fn(thing, arg);
}

void linklist_methodall_n(t_linklist *x, t_symbol *s, long n, ...)
{
    t_ptr_int w[kMethodWords] = {};
    va_list ap;
    va_start(ap, n);
    long taken = words_from_va(w, n, ap);
    va_end(ap);
    ll_methodall_w(x, s, taken, w);
}

void *linklist_methodindex_n(t_linklist *x, long index, t_symbol *s, long n, ...)
{
    t_ptr_int w[kMethodWords] = {};
    va_list ap;
    va_start(ap, n);
    long taken = words_from_va(w, n, ap);
    va_end(ap);
    // A null thing and an index out of range look the same here, and both give a null answer
    // without a call.
    void *thing = linklist_getindex(x, index);
    return thing ? object_method_w(thing, s, taken, w) : nullptr;
}

// The uncounted forms, taking all 16 words (see object_method).
void(linklist_methodall)(t_linklist *x, t_symbol *s, ...)
{
    t_ptr_int w[kMethodWords] = {};
    va_list ap;
    va_start(ap, s);
    long taken = words_from_va(w, kMethodWords, ap);
    va_end(ap);
    ll_methodall_w(x, s, taken, w);
}

void *(linklist_methodindex)(t_linklist *x, long index, t_symbol *s, ...)
{
    t_ptr_int w[kMethodWords] = {};
    va_list ap;
    va_start(ap, s);
    long taken = words_from_va(w, kMethodWords, ap);
    va_end(ap);
    void *thing = linklist_getindex(x, index);
    return thing ? object_method_w(thing, s, taken, w) : nullptr;
}

// Changes one element, the cached one if it holds old and otherwise the first match. The old thing
// is not freed, and the answer is 0 whether or not a match was found.
t_atom_long linklist_substitute(t_linklist *x, void *old, void *thing)
{
    if (!x)
        return 0;
    ListLock lock(x);
    if (t_llelem *e = nodeptr_locked(x, old))
        e->thing = thing;
    return 0;
}

t_atom_long linklist_next(t_linklist *x, void *thing, void **out)
{
    if (out)
        *out = nullptr;
    if (!x || !out)
        return 0;
    ListLock lock(x);
    if (t_llelem *e = nodeptr_locked(x, thing)) {
        // Caching the neighbour makes a whole walk cheap: in A B C, asking after A gives B and
        // caches it, so asking after B needs no search. At the end both cache and *out become
        // null, which looks the same as asking after a thing that is not in the list.
        x->cache = e->next;
        if (e->next)
            *out = e->next->thing;
    }
    return 0;
}

t_atom_long linklist_prev(t_linklist *x, void *thing, void **out)
{
    if (out)
        *out = nullptr;
    if (!x || !out)
        return 0;
    ListLock lock(x);
    if (t_llelem *e = nodeptr_locked(x, thing)) {
        x->cache = e->prev;
        if (e->prev)
            *out = e->prev->thing;
    }
    return 0;
}

t_atom_long linklist_last(t_linklist *x, void **out)
{
    if (out)
        *out = nullptr;
    if (!x || !out)
        return 0;
    ListLock lock(x);
    // Caching the tail lets a backward walk with linklist_prev start without a search, and from
    // the right element when the last thing occurs twice.
    x->cache = x->tail;
    if (x->tail)
        *out = x->tail->thing;
    return 0;
}

void linklist_print(t_linklist *x)
{
    if (!x)
        return;
    ListLock lock(x);
    post("linklist: %lx", static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(x)));
    post("head: %lx", static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(x->head)));
    post("tail: %lx", static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(x->tail)));
    post("count: %d", static_cast<int>(x->count.load()));
    post("readonly: %d", static_cast<int>(x->readonly.load()));
    int i = 0;
    // Prints the addresses of the elements, not of the things they hold.
    for (t_llelem *e = x->head; e; e = e->next, ++i)
        post("index[%d]: %lx", i, static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(e)));
}

} // extern "C"
