// What the timeline asks of its window: drawing, the mouse and keys, scrolling, zoom and the
// track layout. The timeline's data and playing call these and never draw themselves; each is
// called on the main thread only. The editors' drawing and editing methods are added to their
// classes here too.
#pragma once

#include "timeline/tl_records.h"

namespace qib::tl {

// ---- The timeline window (owner messages the timeline passes on) ----
void window_update(t_timeline *x);                                      // "update": the whole window
void window_click(t_timeline *x, t_point pt, long dblclick, long mods); // "click"
void window_scroll(t_timeline *x);                                      // "scroll"
void window_wsize(t_timeline *x, long width, long height);              // "wsize"
void window_cursor(t_timeline *x, t_point pt, long mods, long active);  // "cursor"
void window_idle(t_timeline *x);                                        // "widle"
long window_key(t_timeline *x, long key, long mods, long code);         // "key" in modes 1 and 4
void window_erase_idle(t_timeline *x);                                  // the idle time mark
// Redraws what the flags ask for (the redraw qelem's work; flags as queued by timeline_redraw).
void window_redraw(t_timeline *x, int flags);
void window_draw_status(t_timeline *x);                 // the status line, at once
void window_adjust_scroll(t_timeline *x);               // scroll ranges and values
void window_recalc_tracks(t_timeline *x);               // stacks the tracks, fills their boxes
void window_display(t_timeline *x, long ms, int flags); // shows the data area from ms
void window_zoom(t_timeline *x, long level);            // the zoom level changed (fields already set)
void window_divider(t_timeline *x, long d);             // the divider moved (tl_divider already set)
void window_dolocate(t_timeline *x, long ms);           // after a locate: centres the time
void window_follow(t_timeline *x, long ms);             // while playing: keeps the time shown

// ---- Tracks ----
void track_window_click(t_tltrack *t, t_point pt, long dblclick, long mods); // "t_click"
void track_window_update(t_tltrack *t);                                      // "t_update"
void track_window_cursor(t_tltrack *t, t_point pt, long mods, long active);  // "cursor"
void track_window_idle(t_tltrack *t);                                        // "idle"
long track_window_key(t_tltrack *t, long key, long mods, long code);         // "t_key"
void track_window_activate(t_tltrack *t, long on);                           // "t_activate"
// An event's editor turned on or off (the hilited bit is set by the caller).
void track_window_activate_event(t_tltrack *t, t_event *e, long on);
// The selection frame of an event drawn or taken away.
void track_window_frame(t_tltrack *t, t_event *e, bool on);
// The icon of the actions with no icon of their own.
void action_icon_default(t_rect *r);

// ---- Editors ----
// Called while the class of the named editor ("inumber", "fnumber", "messenger", "marker") is
// built, after its data methods: adds the drawing and editing methods.
void editor_window_methods(const char *editor_class);
struct t_inumber;
// A number event is freed: the number box the window gave it goes too.
void inumber_window_free(t_inumber *x);
void inumber_update(t_event *e, t_rect *clip, long preview);
void fnumber_update(t_event *e, t_rect *clip, long preview);
void messenger_update(t_event *e, t_rect *clip, long preview);
void marker_update(t_event *e, t_rect *clip, long preview);
void marker_icon(t_rect *r);

} // namespace qib::tl
