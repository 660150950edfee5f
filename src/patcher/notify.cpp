// The notification list between inspected objects and the [thisobject] boxes that watch them.
// Entries are removed before their dependent hears of a free, so a dependent that frees things
// in its "notify" never meets a half-removed entry.
#include "patcher/notify.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "kernel/method_table.h"
#include <qib/qib_flow.h>

#include "kernel/live.h"
#include "kernel/thread.h"

namespace qib {
namespace {

struct Entry {
    void *owner;
    t_object *dependent;
};

// Newest first.
std::vector<Entry> &entries()
{
    static std::vector<Entry> v;
    return v;
}

// Entries that have a dependent: while there are none, a change reported from another thread
// costs nothing.
std::atomic<long> s_watched{0};

void recount()
{
    long n = 0;
    for (const Entry &e : entries())
        n += e.dependent != nullptr;
    s_watched.store(n, std::memory_order_relaxed);
}

Entry *find(void *owner)
{
    for (Entry &e : entries())
        if (e.owner == owner)
            return &e;
    return nullptr;
}

void tell(t_object *dependent, void *what)
{
    static t_symbol *ps_notify = gensym("notify");
    if (!dependent || !live_contains(dependent))
        return;
    if (method m = zgetfn(dependent, ps_notify))
        call_method<void *(void *, void *)>(m, dependent, what);
}

// notify_update from another thread, run on the main thread: the owner is looked up again, so an
// object freed in between is not told of.
void update_later(void *, t_symbol *, short argc, t_atom *argv)
{
    if (argc == 1 && argv[0].a_type == A_OBJ)
        notify_update(argv[0].a_w.w_obj);
}

} // namespace

void notify_newauto(void *owner)
{
    if (owner && !find(owner))
        entries().insert(entries().begin(), Entry{owner, nullptr});
}

void notify_replace(void *old_owner, void *new_owner)
{
    if (Entry *e = find(old_owner))
        e->owner = new_owner;
    else
        notify_newauto(new_owner);
}

t_object *notify_dependent(void *owner)
{
    Entry *e = find(owner);
    return e ? e->dependent : nullptr;
}

long notify_count() { return static_cast<long>(entries().size()); }

} // namespace qib

using namespace qib;

extern "C" {

long notify_new(void) { return 0; }

void notify_enlist(void *dependent, void *owner)
{
    if (Entry *e = find(owner)) {
        e->dependent = static_cast<t_object *>(dependent);
        recount();
    }
}

void notify_update(void *owner)
{
    if (!owner)
        return;
    if (!is_main_thread()) {
        if (s_watched.load(std::memory_order_relaxed) == 0)
            return;
        t_atom a;
        a.a_type = A_OBJ;
        a.a_w.w_obj = static_cast<t_object *>(owner);
        defer_low(nullptr, reinterpret_cast<method>(update_later), nullptr, 1, &a);
        return;
    }
    if (Entry *e = find(owner); e && e->dependent)
        tell(e->dependent, nullptr);
}

void notify_free(void *owner)
{
    if (!owner)
        return;
    auto &v = entries();
    auto it = std::find_if(v.begin(), v.end(), [&](const Entry &e) { return e.owner == owner; });
    if (it == v.end())
        return;
    t_object *dependent = it->dependent;
    v.erase(it);
    recount();
    tell(dependent, owner);
}

} // extern "C"
