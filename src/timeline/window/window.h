// The timeline window: layout, redraws, drawing, scrolling, clicks and drags, the track drawing
// and mouse handling, the selection and the pop-up menus. Functions keep the names they are known
// by in the timeline; all are main-thread only unless their comment says otherwise.
#pragma once

#include <string>
#include <vector>

#include "platform/gfx/region.h"
#include "timeline/editors/editors.h"
#include "timeline/timeline.h"
#include "timeline/tl_window.h"
#include "timeline/window/tl_pictures.h"

namespace qib::tl {

// ---- Shared services (tl_bridge.cpp) ----
long tl_ticks();         // the 60 Hz tick count of the program's clock
bool host_option_down(); // the option key is held
void wind_restoreport(void *port);
// The region of the selected frames a move drags (the track keeps it as a plain pointer).
inline gfx::RgnHandle &sel_rgn(t_tltrack *t) { return reinterpret_cast<gfx::RgnHandle &>(t->tr_selRgn); }
inline bool event_hilited(const t_event *e) { return e->e_box && e->e_box->b_hilited; }
inline bool event_spooled(const t_event *e) { return e->e_box && e->e_box->b_spooled; }
inline int event_mark(const t_event *e) { return e->e_box ? static_cast<int>(e->e_box->b_undo) : 0; }
inline void event_setmark(t_event *e, int m)
{
    if (e->e_box)
        e->e_box->b_undo = static_cast<unsigned>(m & 3);
}
inline bool event_growboth(const t_event *e) { return e->e_box && e->e_box->b_growboth; }
void event_call_update(t_event *e, t_rect *clip, long preview);
bool event_call_idle(t_event *e, t_rect *r, short *answer);
bool event_call_dblclick(t_event *e);
bool event_call_describe(t_event *e, char *buf);
void track_clickEventEditor(t_tltrack *tr, t_event *e, t_point pt, long dbl, long modifiers);
bool event_is_live(t_tltrack *tr, t_event *e);
// Plays an event now: its start at once, its end after its duration (command-click).
void track_playEventNow(t_tltrack *tr, t_event *e);
// 7.103's track calls the window side owns: keys, the cursor, idle time, deactivation.
long track_key(t_tltrack *tr, long key, long modifiers, long code);
void track_cursor(t_tltrack *tr, t_point pt, long modifiers, long active);
void track_idle(t_tltrack *tr);
void track_deactivate(t_tltrack *tr);
// The name editing record, made when missing (with the window's port current).
te::Record *track_namerecord(t_tltrack *tr);

// ---- Layout (tl_layout.cpp) ----
void recalculateTrackBoxes(t_timeline *tl, t_tltrack *tr);
// Stacks the tracks from the first one shown (the timeline has numbered them).
void timeline_stackTracks(t_timeline *tl);
void timeline_collapse(t_timeline *tl, long selected_only);
void timeline_expand(t_timeline *tl, long selected_only);

// ---- Scrolling (tl_scroll.cpp) ----
long timeline_visibletrackcount(t_timeline *tl);
long timeline_trackOverflow(t_timeline *tl);
void timeline_adjustScroll(t_timeline *tl);
// Shifts the event area's pixels for a new display start; answers the clip to put back (the
// caller disposes of it), or null when nothing was copied.
gfx::RgnHandle timeline_scrollDisplay(t_timeline *tl, long newstart, long oldstart);

// ---- Redraws (tl_redraw.cpp). The flag setters: any thread. ----
void timeline_qelemSet(t_timeline *tl, long flags);
void timeline_spoolTrack(t_timeline *tl, t_tltrack *tr, long trflags, long tlflags);
void timeline_spoolTracks(t_timeline *tl, void *ignored, long trflags, long tlflags);
void timeline_unspoolTrack(t_timeline *tl, t_tltrack *tr);
void timeline_unspoolTracks(t_timeline *tl);
void timeline_notspool(t_timeline *tl);
void timeline_updateTracks(t_timeline *tl);
void timeline_draw(t_timeline *tl);
void timeline_qfn(t_timeline *tl);
void timeline_drawImmediate(t_timeline *tl, long trflags, long tlflags);
void timeline_update(t_timeline *tl);
void timeline_display(t_timeline *tl, long when);
void timeline_displayNow(t_timeline *tl, long when, long tlflags);
long timeline_displaystart(t_timeline *tl);
long timeline_displayend(t_timeline *tl);
void timeline_offsettotime(t_timeline *tl);
void timeline_divider(t_timeline *tl, long value);
// The divider moved (tl_divider set): the ruler strip and every track are drawn again.
void timeline_dividerMoved(t_timeline *tl);
// The zoom level the window was last laid out at (4 before any change).
long timeline_shownZoom(const t_timeline *tl);
void timeline_wsize(t_timeline *tl);
void timeline_scroll(t_timeline *tl);
void timeline_zoom(t_timeline *tl, long level);
void timeline_postUpdate(t_timeline *tl);
void timeline_drawZoomRuler(t_timeline *tl);
void timeline_drawZoomAt(t_timeline *tl, long level);
void timeline_drawZoomHandle(t_timeline *tl);
void timeline_redrawZoomHandle(t_timeline *tl, long oldlevel, long newlevel);
void timeline_cursor(t_timeline *tl, t_point pt, long extra, long modifiers);

// ---- Window drawing (tl_draw.cpp), into the current port ----
void timeline_drawBackground(t_timeline *tl);
void timeline_drawDivider(t_timeline *tl);
void timeline_drawTransport(t_timeline *tl);
void timeline_drawNewTrackMenu(t_timeline *tl);
void timeline_drawTimeDisplay(t_timeline *tl, long ms);
void timeline_drawTime(t_timeline *tl, long ms);
void timeline_drawDragTime(t_timeline *tl, long a, long b);
void timeline_drawDragParam(t_timeline *tl, const char *text);
void timeline_eraseDragTime(t_timeline *tl);
void timeline_drawRuler(t_timeline *tl);
void timeline_rulerwithin(t_timeline *tl, long from, long to);
void timeline_drawRulerNumbers(t_timeline *tl);
void timeline_drawTimeHandle(t_timeline *tl, long x);
void timeline_eraseTimeHandle(t_timeline *tl, long width);
void timeline_drawTimeBar(t_timeline *tl, long ms);
void timeline_redrawTimeBar(t_timeline *tl, long ms);
void timeline_drawTimeSelection(t_timeline *tl);
void timeline_eraseTimeSelection(t_timeline *tl);
void timeline_redrawTimeSelection(t_timeline *tl);
void timeline_drawTimeSelEnds(t_timeline *tl, const gfx::Rect &r, bool left, bool right);
void timeline_eraseDataBottom(t_timeline *tl);
void timeline_timeXor(t_timeline *tl, long x);
void timeline_drawIdle(t_timeline *tl, t_point pt);
void timeline_eraseIdle(t_timeline *tl);

// ---- Clicks (tl_click.cpp) ----
extern t_rect g_timeline_box;
extern char g_timeline_scrolling;
void timeline_click(t_timeline *tl, t_point pt, long dbl, long modifiers);
void timeline_clickTimeStrip(t_timeline *tl, t_point pt, long modifiers);
long timeline_clickInTrack(t_timeline *tl, t_point pt, t_tltrack **answer, long *index);
void timeline_clickTrack(t_timeline *tl, t_point pt, long dbl, long modifiers);
// The track becomes the one target and the only selected track.
void timeline_targetTrackOnly(t_timeline *tl, t_tltrack *tr);
void timeline_noTarget(t_timeline *tl, t_tltrack *tr);
void timeline_button(t_timeline *tl, t_point pt, const t_rect *r, int which);
void timeline_doDisplayMenu(t_timeline *tl, long menu, long item);
void timeline_displayMenuPopUp(t_timeline *tl);
void timeline_clickClockMenu(t_timeline *tl);
void timeline_newTrackPopUp(t_timeline *tl);
// Drag with autoscroll: fn(tl, point, time, rectangle, operation 1..5).
void timeline_autoscroll(t_timeline *tl, t_point pt, method fn);
void timeline_autoscrollStart(t_point pt);
void timeline_autoerase(t_timeline *tl, method fn);
void timeline_screenFit(t_timeline *tl, t_rect *r);

// ---- Track drawing (track_draw.cpp) ----
// The four plug-ins reach as track_setport, track_clipBegin, track_clipEnd and track_drawTime.
void *track_set_port(t_tltrack *tr);
void track_clip_begin(t_tltrack *tr, t_rect *answer);
void track_clip_end(t_tltrack *tr);
void track_draw_time(t_tltrack *tr, long ms);
extern long g_track_update_start, g_track_update_end;
extern short g_track_pen_index;
void track_timeClipBegin(t_tltrack *tr);
void track_timeClipEnd(t_tltrack *tr);
void track_drawDragParam(t_tltrack *tr, const char *text);
void track_eraseDragTime(t_tltrack *tr);
void FrameXorGrayRect(const t_rect *r);
void myDrawGrayRgn(gfx::RgnHandle rgn);
void ReCalcNameBox(te::Record *te, const t_rect *r);
void track_drawNumber(t_tltrack *tr);
void track_drawActionIcon(t_tltrack *tr);
void track_drawName(t_tltrack *tr);
void track_drawMute(t_tltrack *tr);
void track_drawPreview(t_tltrack *tr);
void track_drawSolo(t_tltrack *tr);
void track_drawBottomDivider(t_tltrack *tr);
void track_eraseAction(t_tltrack *tr);
void track_hilite(t_tltrack *tr);
void track_unhilite(t_tltrack *tr);
void track_drawEvent(t_tltrack *tr, t_event *e, t_rect *clip, long preview);
// Lays an event out from its times for drawing (a fixed-width event only moves).
void track_layoutEvent(t_tltrack *tr, t_event *e);
void track_drawAllData(t_tltrack *tr);
void track_redrawEvents(t_tltrack *tr);
void track_showEventSelected(t_tltrack *tr, t_event *e);
void track_unshowEventSelected(t_tltrack *tr, t_event *e);
void track_showAllEventsSelected(t_tltrack *tr);
void track_eraseEvent(t_tltrack *tr, t_event *e);
void track_invalidateRect(t_tltrack *tr, t_event *e);
void track_calcTimeMask(t_tltrack *tr);
void track_update(t_tltrack *tr);

// ---- Track mouse (track_mouse.cpp) ----
extern char g_track_timeline_holding;
void track_click(t_tltrack *tr, t_point pt, long dbl, long modifiers);
void track_clickName(t_tltrack *tr, t_point pt, long selectall, long modifiers);
void track_clickIcon(t_tltrack *tr, t_point pt, long dbl);
// The action icon's menu, shown once the button has been held for 11 ticks.
void track_fileMenu(t_tltrack *tr, t_point pt);
void track_clickEdit(t_tltrack *tr, t_point pt, long dbl, long modifiers);
long track_ptOutsideEvent(t_tltrack *tr, t_point pt, t_event *e);
void track_dragMove(t_tltrack *tr, t_point pt);
void track_dragStretch(t_tltrack *tr, t_event *e, t_point pt);
void track_dragSelect(t_tltrack *tr, t_point pt, long modifiers);
void track_selectInBox(t_tltrack *tr, const t_rect *box, long toggle);
void track_markSelectedEvents(t_tltrack *tr);
void track_unmarkSelectedEvents(t_tltrack *tr);
void track_fixEventTime(t_tltrack *tr, t_event *e);

// ---- Moving the selection (track_select.cpp) ----
void track_moveEvents(t_tltrack *tr, long dt, long dv, long clampVertical);
void track_selRgn(t_tltrack *tr);

// ---- Editors' window methods (editor_number.cpp, editor_message.cpp) ----
void inumber_window_methods();
void messenger_window_methods();
void messenger_fixwidth_guts(t_event *e);
extern char g_qib_autowidth;

// ---- Modes and pop-up menus (track_popup.cpp) ----
std::string track_modeText(t_tltrack *tr, short mode);
void track_eventList(t_tltrack *tr, t_point pt);
void track_popup(t_tltrack *tr, t_point pt);

} // namespace qib::tl
