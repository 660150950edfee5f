// Kernel-internal side of the linked list: its layout and the operations other object-model
// units run while they already hold a list's lock.
#pragma once

#include <atomic>
#include <pthread.h>

#include <qib/qib_obex.h>

namespace qib {

// A funall/methodall walk in progress: removals move `next` on when they take its element.
struct ListCursor {
    t_llelem *next;
    ListCursor *link;
};

} // namespace qib

struct _linklist {
    t_object ob;
    std::atomic<t_atom_long> count; // read without the lock by linklist_getsize
    t_llelem *head;
    t_llelem *tail;
    std::atomic<long> readonly; // nonzero: no operation locks
    pthread_mutex_t lock;
    t_llelem *cache; // the element last reached by next/prev/last; only touched under the lock
    qib::ListCursor *cursors;
    bool made_as_dict; // made by dict_new: a dictionary holding it as a value frees it
};

namespace qib {

// Makes the "linklist" class if it does not exist yet. Any thread.
void linklist_init();
t_class *linklist_class();

// Holds a list's lock for its lifetime unless the list was read-only when it was taken.
class ListLock {
public:
    explicit ListLock(t_linklist *x);
    ~ListLock() { unlock(); }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;
    void unlock();
    void relock();
    bool locks() const { return locks_; }

private:
    t_linklist *x_;
    bool locks_ = false; // whether this guard takes the lock at all
    bool holding_ = false;
};

// Under the lock: the first element whose thing satisfies pred, or null.
template <class Pred> t_llelem *ll_find_locked(t_linklist *x, Pred pred)
{
    for (t_llelem *e = x->head; e; e = e->next)
        if (pred(e->thing))
            return e;
    return nullptr;
}
// Under the lock: append a new element; false when it could not be made.
bool ll_append_locked(t_linklist *x, void *thing);
// Under the lock: take an element out of the list (cache and walks in progress are kept valid).
void ll_unlink_locked(t_linklist *x, t_llelem *e);
// Gives an element back; frees its thing when asked.
void ll_free_elem(t_llelem *e, bool free_thing);
// Sends s with the words to every non-null thing, the lock released around each send.
void ll_methodall_w(t_linklist *x, t_symbol *s, long n, const t_ptr_int *words);

} // namespace qib
