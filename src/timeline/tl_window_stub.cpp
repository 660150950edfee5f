// The timeline window without its drawing and mouse handling: every call does nothing, so the
// timeline loads, plays, edits and saves with its window drawn blank.
#include "timeline/tl_window.h"

namespace qib::tl {

// Input is dropped here, so clicks, scrolling and resizing leave the timeline's fields unchanged.
void window_update(t_timeline *) {}
void window_click(t_timeline *, t_point, long, long) {}
void window_scroll(t_timeline *) {}
void window_wsize(t_timeline *, long, long) {}
void window_cursor(t_timeline *, t_point, long, long) {}
void window_idle(t_timeline *) {}
// Zero is the answer for every key; track_window_key does the same, which tr_key passes on as a
// null pointer.
long window_key(t_timeline *, long, long, long) { return 0; }
void window_erase_idle(t_timeline *) {}
void window_redraw(t_timeline *, int) {}
void window_draw_status(t_timeline *) {}
void window_adjust_scroll(t_timeline *) {}
void window_recalc_tracks(t_timeline *) {}
void window_display(t_timeline *x, long ms, int)
{
    // The one window call here that changes state. timeline_MSToPos and timeline_posToMS both
    // reckon from tl_displayTime, so it has to follow even with nothing drawn. A time of -5 is
    // stored as 0.
    x->tl_displayTime = static_cast<int32_t>(ms < 0 ? 0 : ms);
}
void window_zoom(t_timeline *, long) {}
void window_divider(t_timeline *, long) {}
void window_dolocate(t_timeline *, long) {}
void window_follow(t_timeline *, long) {}

void track_window_click(t_tltrack *, t_point, long, long) {}
void track_window_update(t_tltrack *) {}
void track_window_cursor(t_tltrack *, t_point, long, long) {}
void track_window_idle(t_tltrack *) {}
long track_window_key(t_tltrack *, long, long, long) { return 0; }
void track_window_activate(t_tltrack *, long) {}
void track_window_activate_event(t_tltrack *, t_event *, long) {}
void track_window_frame(t_tltrack *, t_event *, bool) {}
void action_icon_default(t_rect *) {}

void editor_window_methods(const char *) {}
void inumber_update(t_event *, t_rect *, long) {}
void fnumber_update(t_event *, t_rect *, long) {}
void messenger_update(t_event *, t_rect *, long) {}
void marker_update(t_event *, t_rect *, long) {}
void marker_icon(t_rect *) {}

} // namespace qib::tl

extern "C" {
void track_clipBegin(t_tltrack *, t_rect *clip)
{
    // The caller's rectangle is always filled in, with an empty one, so it never reads unset
    // values; a null pointer is allowed.
    if (clip)
        *clip = t_rect{0, 0, 0, 0};
}
void track_clipEnd(t_tltrack *) {}
// There is no port to switch to, so callers get null.
void *track_setport(t_tltrack *) { return nullptr; }
void track_drawTime(t_tltrack *, long) {}
}
