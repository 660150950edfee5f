// Calling a window owner's methods by name. A missing method is skipped (null from zgetfn); the
// call goes through the method's documented prototype (see include/qib/qib_window.h).
#pragma once

#include <qib/qib_kernel.h>

#include "kernel/method_table.h"
#include "toolkit/window.h"

namespace qib {

inline t_object *wind_owner(const t_wind *w)
{
    return w && w->w_assoc && is_live_object(w->w_assoc) ? w->w_assoc : nullptr;
}

// Whether the window's owner is a patcher: patcher windows' titles lose brackets and suffixes,
// and the Window menu names other owners' classes.
inline bool wind_owner_is_patcher(const t_wind *w)
{
    t_object *owner = wind_owner(w);
    return owner && ob_name(owner) == gensym("patcher");
}

// The window on screen whose owner is `owner` (a patcher's own window), or null.
t_wind *wind_of_owner(const void *owner);

template <typename... A> void *owner_call(method fn, t_object *owner, A... args)
{
    return call_method<void *(t_object *, A...)>(fn, owner, args...);
}

// Sends `sel` with `args` when the owner has the method; answers whether it was sent. The
// method's answer goes to *result when asked.
template <typename... A> bool wind_send(const t_wind *w, const char *sel, void **result, A... args)
{
    t_object *owner = wind_owner(w);
    if (!owner)
        return false;
    method fn = zgetfn(owner, gensym(sel));
    if (!fn)
        return false;
    void *r = owner_call(fn, owner, args...);
    if (result)
        *result = r;
    return true;
}

} // namespace qib
