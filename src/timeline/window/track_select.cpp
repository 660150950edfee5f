// The mouse's side of a track's event list: moving the selected events (and keeping the list
// sorted), and the region of the selected frames a move drags.
// Main thread only.
#include <algorithm>
#include <climits>

#include "kernel/method_table.h"
#include "platform/gfx/region.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"

namespace qib::tl {

using namespace tlw;

// Moves the selected events in two passes. The first erases them at their old place, shifts their
// times and gathers their vertical extent; the second needs that extent to settle dv before it
// lays out and spools any of them.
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
        // The list is sorted by time, so the first selected event is the earliest. Limiting dt by
        // it keeps the spacing of the others: a start of 300 and a dt of -500 make dt -300 for
        // all.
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
    // One limit serves the whole selection, with 2 as the highest top: if the topmost event is at
    // 10, a dv of -20 becomes -8. The outer min and max stop the limit from reversing the
    // direction.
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
    // Sorting waits until both walks along the list are done.
    if (dt != 0)
        track_resortEvents(tr);
    wind_dirty(tr->tr_parent->tl_wind);
}

// Rebuilds the region from nothing on each call, making its handle only the first time. Frames are
// shifted by tr_vOffset vertically and not at all horizontally.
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

} // namespace qib::tl
