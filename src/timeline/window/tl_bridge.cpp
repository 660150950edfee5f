// Small services the window code shares: calling an event's editor methods by name through their
// documented prototypes, the track's icon, the clock in ticks, the held modifier keys, and putting
// back the port a drawing routine found. Main thread only.
#include "kernel/method_table.h"
#include "platform/host/host.h"
#include "platform/timer/timesource.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"
#include "toolkit/window_port.h"

namespace qib::tl {

using namespace tlw;

namespace {

method fn_of(t_event *e, const char *sel)
{
    return e ? zgetfn(reinterpret_cast<t_object *>(e), gensym(sel)) : nullptr;
}

} // namespace

long tl_ticks() { return static_cast<long>(time_now_ms() * 60.0 / 1000.0); }

bool host_option_down() { return (host::host().key_map()[58 / 8] >> (58 % 8)) & 1; }

void wind_restoreport(void *port)
{
    if (port)
        port_set(port);
}

void event_call_update(t_event *e, t_rect *clip, long preview)
{
    if (e && e->e_edit && e->e_edit->ed_updateFN)
        e->e_edit->ed_updateFN(e, clip, preview);
}

bool event_call_idle(t_event *e, t_rect *r, short *answer)
{
    method fn = fn_of(e, "idle");
    if (!fn)
        return false;
    *answer = 0;
    // The editor answers through the short: 1 inside its working area, -1 on its frame.
    call_method<void *(t_event *, t_rect *, short *)>(fn, e, r, answer);
    return true;
}

bool event_call_dblclick(t_event *e)
{
    method fn = fn_of(e, "dblclick");
    if (!fn)
        return false;
    call_method<void *(t_event *)>(fn, e);
    return true;
}

bool event_call_describe(t_event *e, char *buf)
{
    method fn = fn_of(e, "describe");
    if (!fn)
        return false;
    call_method<void *(t_event *, char *)>(fn, e, buf);
    return true;
}

void track_clickEventEditor(t_tltrack *tr, t_event *e, t_point pt, long dbl, long modifiers)
{
    method fn = fn_of(e, "click");
    if (!fn)
        return;
    void *old = track_setport(tr);
    t_rect clip{};
    track_clipBegin(tr, &clip);
    short dy = tr->tr_vOffset;
    e->e_rect->top = static_cast<short>(e->e_rect->top + dy);
    e->e_rect->bottom = static_cast<short>(e->e_rect->bottom + dy);
    call_method<void *(t_event *, t_point, long, long)>(fn, e, pt, dbl, modifiers);
    // The editor may have freed the event in its click (its text emptied and deleted).
    if (event_is_live(tr, e)) {
        e->e_rect->top = static_cast<short>(e->e_rect->top - dy);
        e->e_rect->bottom = static_cast<short>(e->e_rect->bottom - dy);
    }
    track_clipEnd(tr);
    wind_restoreport(old);
}

bool event_is_live(t_tltrack *tr, t_event *e)
{
    for (t_event *o = tr ? tr->tr_event : nullptr; o; o = o->e_next)
        if (o == e)
            return true;
    return false;
}

} // namespace qib::tl
