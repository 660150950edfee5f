// The mouse's side of a track's event list: the event under the mouse, moving the selected
// events (and keeping the list sorted), and the region of the selected frames a move drags.
// Main thread only.
#include <algorithm>
#include <climits>

#include "kernel/method_table.h"
#include "platform/gfx/region.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"

namespace qib::tl {

using namespace tlw;

t_event *track_findEvent(t_tltrack *tr, long t, t_point pt)
{
    if (!tr || !tr->tr_event || t < tr->tr_event->e_start)
        return nullptr;
    t_event *best = nullptr;
    long best_area = 0x7ffffff;
    for (t_event *e = tr->tr_event; e && e->e_start <= t; e = e->e_next) {
        if (t > e->e_start + e->e_duration)
            continue;
        gfx::Rect r = grect(*e->e_rect);
        r.right = static_cast<int16_t>(r.right + 2);
        r.bottom = static_cast<int16_t>(r.bottom + 2);
        if (pt.h < r.left || pt.h >= r.right || pt.v < r.top || pt.v >= r.bottom)
            continue;
        long area = static_cast<long>(r.width()) * r.height();
        if (area < best_area || (area == best_area && best && event_selected(e))) {
            best = e;
            best_area = area;
        }
    }
    return best;
}

void track_moveEvents(t_tltrack *tr, long dt, long dv, long clampVertical)
{
    if (!tr || (dt == 0 && dv == 0))
        return;
    bool first = true;
    int largest_bottom = INT_MIN, smallest_top = INT_MAX;
    for (t_event *e = tr->tr_event; e; e = e->e_next) {
        if (!event_selected(e))
            continue;
        track_eraseEvent(tr, e);
        track_unshowEventSelected(tr, e);
        if (first) {
            if (e->e_start + dt < 0)
                dt = -e->e_start;
            first = false;
        }
        e->e_start = std::clamp<long>(e->e_start + dt, 0, LONG_MAX / 2);
        largest_bottom = std::max<int>(largest_bottom, e->e_rect->bottom);
        smallest_top = std::min<int>(smallest_top, e->e_rect->top);
    }
    if (first)
        return;
    if (clampVertical) {
        if (dv < 0)
            dv = std::min(0L, std::max(dv, static_cast<long>(2 - smallest_top)));
        else if (dv > 0)
            dv = std::max(0L, std::min(dv, static_cast<long>(tr->tr_height - largest_bottom)));
    }
    for (t_event *e = tr->tr_event; e; e = e->e_next) {
        if (!event_selected(e))
            continue;
        track_makeEventRect(tr, e, std::clamp(dv, -32768L, 32767L));
        track_spoolEventLast(tr, e);
    }
    if (dt != 0)
        track_resortEvents(tr);
    wind_dirty(tr->tr_parent->tl_wind);
}

void track_selRgn(t_tltrack *tr)
{
    if (!tr)
        return;
    if (!sel_rgn(tr))
        sel_rgn(tr) = gfx::NewRgn();
    gfx::SetEmptyRgn(sel_rgn(tr));
    gfx::RgnHandle one = gfx::NewRgn(), inner = gfx::NewRgn();
    for (t_event *e = tr->tr_event; e; e = e->e_next) {
        if (!event_selected(e))
            continue;
        gfx::Rect r = grect(*e->e_rect);
        r.top = static_cast<int16_t>(r.top + tr->tr_vOffset);
        r.bottom = static_cast<int16_t>(r.bottom + tr->tr_vOffset);
        gfx::RectRgn(one, &r);
        gfx::UnionRgn(sel_rgn(tr), one, sel_rgn(tr));
    }
    gfx::DisposeRgn(one);
    gfx::DisposeRgn(inner);
}

void track_eventvis(t_tltrack *tr, t_event *e)
{
    if (!tr || !e)
        return;
    if (method m = event_method(e, "eventvis")) {
        short dy = event_offsetRect(e);
        call_method<void *(t_event *)>(m, e);
        e->e_rect->top = static_cast<short>(e->e_rect->top - dy);
        e->e_rect->bottom = static_cast<short>(e->e_rect->bottom - dy);
    }
}

} // namespace qib::tl
