// The timeline's calls inside the kernel: the object and its class, files, tracks, events and
// their lists, actions and registrations, playing, editing commands and time conversions.
// Main thread only unless a line says otherwise.
#pragma once

#include <vector>

#include "timeline/tl_records.h"

extern "C" {
// What the patcher asks of the timeline.
bool istimeline(void *x);
void timeline_gettitle(void *timeline, void *atombuf);
long timeline_eachdo(long (*fn)(t_timeline *, void *), void *arg);
long timeline_classupdate(t_timeline *x, t_symbol *name);
}

namespace qib::tl {

// ---- Redraw flags (timeline_redraw) ----
enum : int {
    kRedrawTracks = 0x2,    // the tracks
    kRedrawTime = 0x8,      // the current-time display
    kRedrawAll = 0x40,      // the layout: every track from scratch
    kRedrawRuler = 0x80,    // the ruler
    kRedrawDisplay = 0x400, // the display start moved
};
// Track redraw flags.
enum : int {
    kTrackName = 0x2,
    kTrackEvents = 0x40,
    kTrackMute = 0x100,
    kTrackAll = 0x7fff,
};

// ---- The object (timeline.cpp) ----
void timeline_init_once();
// Makes "timeline" a box name of the "#N" registry.
void timeline_register();
// Every timeline takes again the action patchers read from a file just saved.
void timeline_classupdate_all(t_symbol *name);
// Every live timeline, oldest first.
const std::vector<t_timeline *> &timeline_all();
t_messlist *timeline_class();
// Registers the timeline's messages with the class being built (tl_owner.cpp).
void timeline_add_methods();
// "front": shows the window, or brings it forward.
void timeline_front(t_timeline *x);
bool is_timeline(const void *x);
bool is_track(const void *x);
void timeline_setSymbol(t_timeline *x);
void timeline_TLEnd(t_timeline *x);
void timeline_seteditorparent(t_timeline *x);
void timeline_post(t_timeline *x, const char *text);
short timeline_modeControl(t_timeline *x, short mode);
void timeline_playModeControl(t_timeline *x, short mode);
t_object *timeline_subpatcher(t_timeline *x, long n);
void timeline_pupdate(t_timeline *x, void *, t_patcher *p);
// Queues a redraw of the window (any thread: off the main thread only the flags are kept).
void timeline_redraw(t_timeline *x, int flags);
void track_redraw(t_tltrack *t, int flags);
// Every track queued for a full redraw, with the timeline's flags.
void timeline_redrawall(t_timeline *x, int flags);
void timeline_dirty(t_timeline *x);
bool timeline_visible(const t_timeline *x);
// The layout's defaults of a new timeline.
void initialiseTimelineGraphics(t_timeline *x);
// Sets the zoom fields of a level (1..10).
void timeline_setzoom(t_timeline *x, long level);
long timeline_tf2int(t_timeline *x);
void timeline_timeFormat(t_timeline *x, long format, long units);
// Numbers the tracks and counts them, then lets the window stack them.
void timeline_recalcTrackBoxes(t_timeline *x);

// ---- Files (tl_file.cpp) ----
void timeline_doread(t_timeline *x, t_symbol *name, long quiet);
long timeline_saveto(t_timeline *x, const char *name, short vol);
void timeline_dowrite(t_timeline *x, t_symbol *name);
void timeline_psave(t_timeline *x, t_binbuf *b);
void timeline_saveLayout(t_timeline *x, t_binbuf *b);
// The lines of a timeline file: the whole timeline, or in mode 4 the selected tracks' lines.
void timeline_filelines(t_timeline *x, t_binbuf *b, t_symbol *name);
t_binbuf *timeline_getScript(t_timeline *x, t_symbol *name, short *vol);
void timeline_runScript(t_timeline *x, t_symbol *name);
long timeline_saveTemplate(t_timeline *x, const char *name, short vol);
void track_psave(t_tltrack *t, t_binbuf *b, t_symbol *where);
void track_saveLayout(t_tltrack *t, t_binbuf *b);
void track_saveEvents(t_tltrack *t, t_binbuf *b);
void track_save(t_tltrack *t, t_binbuf *b);
void track_saveTemplate(t_tltrack *t, t_binbuf *b);
void timeline_saveSelection(t_timeline *x, t_binbuf *b);
// Evaluates lines with "#TL" bound to x and the ten "#0".."#9" arguments.
void timeline_evalLines(t_timeline *x, t_binbuf *b);

// ---- Tracks (tl_track.cpp) ----
t_messlist *track_class();
t_tltrack *track_new(t_timeline *x, t_symbol *action, t_symbol *name, short vol);
void timeline_insertNewTrack(t_timeline *x, t_symbol *where, t_symbol *action, t_symbol *name);
void timeline_appendTrack(t_timeline *x, t_tltrack *t);
void timeline_insertTrack(t_timeline *x, t_tltrack *after, t_tltrack *t);
void timeline_deleteTrack(t_timeline *x, t_tltrack *t);
void timeline_clear(t_timeline *x);
t_tltrack *timeline_getNthTrack(t_timeline *x, long n);
// Asks for a patcher or external file, registers it as an action and inserts a track of it.
void timeline_insertAnyActionTrack(t_timeline *x);
// The tracks' data area in the window.
t_rect timeline_trackRect(t_timeline *x);
void timeline_targetTrack(t_timeline *x, t_tltrack *t);
long timeline_selectedTrackCount(t_timeline *x);
void timeline_unhiliteAll(t_timeline *x);
void timeline_domute(t_timeline *x, long n, long flag);
void timeline_vis(t_timeline *x);
void timeline_invis(t_timeline *x);
// Sets the track's mode and posts its status text; answers the previous mode (the window side).
short track_modeControl(t_tltrack *t, short mode);
void track_reloadAction(t_tltrack *t);
bool track_actionDirty(t_tltrack *t);
void track_height(t_tltrack *t, long h);
void track_activate(t_tltrack *t, long flag);
void track_tempSelect(t_tltrack *t);
void track_restoreSelect(t_tltrack *t);
void track_disableNameEdit(t_tltrack *t);

// ---- Events and their lists (tl_events.cpp) ----
void track_event(t_tltrack *t, t_symbol *, long argc, t_atom *argv);
void track_insertEvent(t_tltrack *t, t_event *e);
// The reader's insertion: after the events of equal start, so saved order is kept.
void track_appendEvent(t_tltrack *t, t_event *e);
void track_locateEvents(t_tltrack *t, long time);
void track_resortEvents(t_tltrack *t);
void track_deleteEvent(t_tltrack *t, t_event *e);
void track_freeEvent(t_tltrack *t, t_event *e);
void track_clearEvents(t_tltrack *t);
void track_clearSelection(t_tltrack *t);
void track_selectEvent(t_tltrack *t, t_event *e);
void track_selectOneEvent(t_tltrack *t, t_event *e);
void track_unselectEvent(t_tltrack *t, t_event *e);
void track_unselectAllEvents(t_tltrack *t);
void track_selectAllEvents(t_tltrack *t);
void track_activateEvent(t_tltrack *t, t_event *e, long on);
void track_deactivateTarget(t_tltrack *t);
void track_dialogSelection(t_tltrack *t);
void track_spoolEvent(t_tltrack *t, t_event *e);
void track_spoolEventLast(t_tltrack *t, t_event *e);
void track_unspoolEvent(t_tltrack *t, t_event *e);
void track_noespool(t_tltrack *t);
void track_copySelection(t_tltrack *t, t_binbuf **buffer);
void track_pasteSelBuffer(t_tltrack *t, t_binbuf *buffer, long offset, long dy);
void track_duplicateSelection(t_tltrack *t);
void track_makeEventRect(t_tltrack *t, t_event *e, long dy);
// The event under a point relative to the track's top, at a time; null when none.
t_event *track_findEvent(t_tltrack *t, long time, t_point pt);
// The add-event menu's maker: an event of the registration (or none) with the editor, at a
// point in window coordinates. The event made, or null.
t_event *track_eventMenu(t_messagelist *reg, t_tltrack *t, t_editor *ed, t_point pt);
void track_markers(t_tltrack *t, t_outlet *o);
long track_search(t_tltrack *t, t_symbol *name);
void track_vis(t_tltrack *t);
void track_eventvis(t_tltrack *t, t_event *e);
void track_invis(t_tltrack *t);
long track_maxTime(t_tltrack *t);
t_object *event_clock(t_event *e);
t_patcher *event_patcher(t_event *e);
void event_boxToDuration(t_event *e);
bool event_ptInGrow(t_event *e, t_point pt);
void event_fixwidth(t_event *e);
// Editors call it from their free function: gives back a small box made by event_new.
void event_free(t_event *e);
bool event_selected(const t_event *e);
void event_setselected(t_event *e, bool on);
method event_method(t_event *e, const char *selector);
void timeline_adjustdisplaysize(t_timeline *x, long end);
// The event clipboard all timelines share.
t_binbuf *&track_eventClipboard();
// Offsets added to the events read while a paste is in progress.
extern long g_track_offset_t;
extern short g_track_offset_y;

// ---- Actions, data types and editors (tl_actions.cpp) ----
void timeline_init();
t_action *action_search(t_symbol *name, short *vol);
// file: the name of the action's file when it differs from the action's (a suffix found).
t_action *action_register(t_symbol *name, short vol, short type, const char *file = nullptr);
t_action *action_find(t_symbol *name, short *vol);
t_object *action_new(t_timeline *x, t_tltrack *t, t_symbol *name, short vol);
void action_free(t_object *o);
long track_actionSave(t_tltrack *t);
void timeline_checkActionDir();
// The first entry of the action registry (entries follow through ac_next).
const t_action *action_first();
t_datatype *dataType_find(t_symbol *name);
t_editor *editor_find(t_datatype *dt, t_symbol *name);
// The built-in editors (editors/*.cpp), set up at the first action.
void builtin_editors_init();

// ---- Message registrations (tl_messages.cpp) ----
t_messagelist *messagelist_find(t_tltrack *t, t_symbol *message);
void messagelist_free(t_messagelist *l);

// ---- Playing (tl_play.cpp) ----
t_messlist *linkthing_class();
void timeline_play(t_timeline *x);
void timeline_loop(t_timeline *x);
void timeline_stop(t_timeline *x);
void timeline_locate(t_timeline *x, long time);
void timeline_clock(t_timeline *x, t_symbol *s);
void timeline_markers(t_timeline *x, long n);
void timeline_search(t_timeline *x, t_symbol *s);
void timeline_clockFn(t_timeline *x);
void timeline_playEvents(t_timeline *x);
long timeline_maxTime(t_timeline *x);
void track_locate(t_tltrack *t, long time);
void track_flush(t_tltrack *t);
void track_stop(t_tltrack *t);
t_linkthing *linkthing_new(t_linkthing *head, void *, void *who, method fn, void *thing, void *arg,
                           long delay, long flags);
void linkthing_whimper(t_linkthing *l);
// Frees the pending end clocks of an event without calling them.
void track_dropEnds(t_tltrack *t, t_event *e);
void linkthing_freeall(t_tltrack *t);

// ---- Editing commands (tl_edit.cpp) ----
void timeline_chkmenu(t_timeline *x, t_menuinfo *m);
void timeline_cut(t_timeline *x);
void timeline_copy(t_timeline *x);
void timeline_paste(t_timeline *x);
void timeline_clr(t_timeline *x);
void timeline_dup(t_timeline *x);
void timeline_selectall(t_timeline *x);
void timeline_dialog(t_timeline *x);
void timeline_fixwidth(t_timeline *x);
void timeline_pasteSelection(t_timeline *x, t_binbuf *b);
short track_menumode(t_tltrack *t);
void track_chkmenu(t_tltrack *t, t_menuinfo *m);
void track_cut(t_tltrack *t);
void track_copy(t_tltrack *t);
void track_paste(t_tltrack *t);
void track_clear(t_tltrack *t);
void track_dup(t_tltrack *t);
void track_selectall(t_tltrack *t);
void track_dialog(t_tltrack *t);
void track_fixwidth(t_tltrack *t);
void track_call(t_tltrack *t, const char *selector);
// The action icon's menu, once an item is chosen: 1 runs a template chosen in an Open dialog,
// 2 saves the track as a template chosen in a Save As dialog.
void track_fileMenuChoice(t_tltrack *t, long item);
// Writes one track's template (its "newTrack" line, layout and "TREnd"); answers the write's result.
long track_writeTemplate(t_tltrack *t, const char *name, short vol);
// The status line's description of a zoom level.
const char *timeline_zoomInfo(long level);

// ---- Time conversions (tl_time.cpp) ----
long timeline_MSToPix(const t_timeline *x, long ms);
long timeline_MSToPos(const t_timeline *x, long ms);
long timeline_posToMS(const t_timeline *x, long pos);
long timeline_pixToMS(const t_timeline *x, long pix);
short track_MSToPos(const t_tltrack *t, long ms);
long track_pixToMS(const t_tltrack *t, long pix);
struct FrameTime {
    long hours, minutes, seconds, frames;
};
FrameTime mSecToFPS(long ms, long fps);
long mSecToBeat(long ms, long bpm);
// Writes ms in the timeline's format; answers the length written (text holds at least 32).
long mSecsToTimeFormat(const t_timeline *x, long ms, char *text);
// A 32-bit value held to the 16 bits of a position.
short clamp16(long v);

} // namespace qib::tl
