// Per-window idle and cursor tasks.
#include <qib/qib_kernel.h>

#include <algorithm>

#include "kernel/method_table.h"
#include "toolkit/syswindow.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"

using namespace qib;

namespace qib {

// Scans the windows in order and answers the first live one tied to this owner. A null owner is
// refused up front, since it would otherwise match a window whose w_assoc is null.
t_wind *wind_of_owner(const void *owner)
{
    if (!owner)
        return nullptr;
    size_t it = 0;
    for (t_wind *w = syswindow_first(it); w; w = syswindow_next(it))
        if (wind_is_live(w) && w->w_assoc == owner)
            return w;
    return nullptr;
}

void wind_runidletasks(t_wind *w)
{
    if (!w || !w->w_idletasklist)
        return;
    // Working from a copy also lets a task install another: the push_back may move the list's
    // storage, and the newcomer first runs on the next pass.
    std::vector<t_idletask *> tasks = *w->w_idletasklist; // a task may remove itself
    for (t_idletask *t : tasks)
        if (t->i_flags & 1)
            call_method<void(void *)>(t->i_fun, t->i_arg);
}

void wind_runcursortasks(t_wind *w, t_point pt)
{
    if (!w || !w->w_idletasklist)
        return;
    std::vector<t_idletask *> tasks = *w->w_idletasklist;
    // Bit 2 selects cursor tasks and bit 1 idle tasks, so flags of 3 put a task in both passes.
    // Here the function also receives the point.
    for (t_idletask *t : tasks)
        if (t->i_flags & 2)
            call_method<void(void *, t_point)>(t->i_fun, t->i_arg, pt);
}

// Clearing the pointer makes a second call harmless and lets a later install start a fresh list.
void wind_freeidletasks(t_wind *w)
{
    if (!w || !w->w_idletasklist)
        return;
    for (t_idletask *t : *w->w_idletasklist)
        delete t;
    delete w->w_idletasklist;
    w->w_idletasklist = nullptr;
}

} // namespace qib

extern "C" {

// The list owns the task; the result is the handle for wind_removeidletask. Duplicates are not
// checked, so the same function installed twice runs twice per pass.
t_idletask *wind_installidletask(t_wind *w, method fun, void *arg, long flags)
{
    if (!w)
        return nullptr;
    if (!w->w_idletasklist)
        w->w_idletasklist = new std::vector<t_idletask *>;
    auto *t = new t_idletask{};
    t->i_fun = fun;
    t->i_arg = arg;
    t->i_flags = static_cast<int32_t>(flags);
    w->w_idletasklist->push_back(t);
    return t;
}

// The handle is only compared until it is found in this window's list, so null or another window's
// task gives -1 without being dereferenced.
short wind_removeidletask(t_wind *w, t_idletask *task)
{
    if (!w || !w->w_idletasklist)
        return -1;
    auto &v = *w->w_idletasklist;
    auto it = std::find(v.begin(), v.end(), task);
    if (it == v.end())
        return -1;
    delete *it;
    v.erase(it);
    return 0;
}

t_idletask *patcher_installidletask(void *patcher, method fun, void *arg, long flags)
{
    t_wind *w = wind_of_owner(patcher);
    return w ? wind_installidletask(w, fun, arg, flags) : nullptr;
}

short patcher_removeidletask(void *patcher, t_idletask *task)
{
    t_wind *w = wind_of_owner(patcher);
    return w ? wind_removeidletask(w, task) : -1;
}

} // extern "C"
