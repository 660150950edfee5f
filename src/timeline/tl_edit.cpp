// The Edit menu in a timeline window: menu states and the commands, on whole tracks (window
// mode 4), on the target track's events or its name (mode 1), and the two clipboards: the
// timeline's track clipboard and the event clipboard all timelines share.
#include <cstdint>
#include <cstdio>

#include "kernel/live.h"
#include "kernel/method_table.h"
#include "patcher/commands.h"
#include "timeline/timeline.h"
#include "timeline/tl_window.h"

namespace qib::tl {
namespace {

// Routes each Edit command by the timeline's mode: with a track being edited it goes to the target
// track, with tracks selected it works on whole tracks. The track then asks track_menumode whether
// its name, its selected events or one editable event is meant; a single event answers the command
// itself, through track_call. Whole tracks travel as saved lines in tl_selBuffer and are pasted by
// running those lines again, while events use the shared clipboard from track_eventClipboard. The
// menu states and the commands test the same modes, so a change to one has to be matched in the
// other.
bool has_tracks(t_binbuf *b) { return b && binbuf_countatoms(b) > 0; }

// One selected event with the method is enough to enable a menu item; the others are passed over
// when the command runs.
bool any_selected_answers(t_tltrack *t, const char *selector)
{
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (event_selected(e) && event_method(e, selector))
            return true;
    return false;
}

void delete_selected_tracks(t_timeline *x)
{
    for (t_tltrack *t = x->tl_track; t;) {
        // The next track is read first, because timeline_deleteTrack takes this one out of the
        // list.
        t_tltrack *next = t->tr_next;
        if (t->tr_mode == kTrModeSelected)
            timeline_deleteTrack(x, t);
        t = next;
    }
}

void copy_selected_tracks(t_timeline *x, t_binbuf *into)
{
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        if (t->tr_mode == kTrModeSelected)
            track_psave(t, into, gensym("insert"));
}

// The tracks and the timeline change mode together: the commands test the timeline's mode first
// and then pick the tracks whose own mode is kTrModeSelected.
void select_every_track(t_timeline *x)
{
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        track_modeControl(t, kTrModeSelected);
    timeline_modeControl(x, kTlModeTracksSelected);
}

} // namespace

void timeline_chkmenu(t_timeline *x, t_menuinfo *m)
{
    if (!m)
        return;
    window_erase_idle(x);
    m->i_range = 1;
    switch (x->tl_mode) {
    case kTlModeTrackEdit:
        if (x->tl_targetTrack)
            track_chkmenu(x->tl_targetTrack, m);
        break;
    case kTlModeSetTime:
    case kTlModeDragTime:
    case kTlModeNewTrack:
        m->i_save = 1;
        break;
    case kTlModeTracksSelected:
        if (has_tracks(x->tl_selBuffer))
            m->i_paste = 1;
        if (x->tl_targetTrack)
            track_chkmenu(x->tl_targetTrack, m);
        break;
    default:
        m->i_save = 1;
        if (has_tracks(x->tl_selBuffer))
            m->i_paste = 1;
        break;
    }
}

void timeline_cut(t_timeline *x)
{
    if (x->tl_mode == kTlModeTrackEdit && x->tl_targetTrack) {
        track_cut(x->tl_targetTrack);
        timeline_redrawall(x, kRedrawAll);
    } else if (x->tl_mode == kTlModeTracksSelected) {
        // The buffer is emptied first so that old tracks aren't pasted along with the new ones,
        // and the copy has to come before the tracks are deleted.
        binbuf_clear(x->tl_selBuffer);
        copy_selected_tracks(x, x->tl_selBuffer);
        delete_selected_tracks(x);
        timeline_dirty(x);
    }
}

void timeline_copy(t_timeline *x)
{
    if (x->tl_mode == kTlModeTrackEdit && x->tl_targetTrack) {
        track_copy(x->tl_targetTrack);
    } else if (x->tl_mode == kTlModeTracksSelected) {
        binbuf_clear(x->tl_selBuffer);
        copy_selected_tracks(x, x->tl_selBuffer);
    }
}

void timeline_paste(t_timeline *x)
{
    if (x->tl_mode == kTlModeTrackEdit && x->tl_targetTrack)
        track_paste(x->tl_targetTrack);
    else if (x->tl_mode == kTlModeTracksSelected || x->tl_mode == kTlModeIdle)
        timeline_pasteSelection(x, x->tl_selBuffer);
}

void timeline_clr(t_timeline *x)
{
    if (x->tl_mode == kTlModeTrackEdit && x->tl_targetTrack) {
        track_clear(x->tl_targetTrack);
    } else if (x->tl_mode == kTlModeTracksSelected) {
        delete_selected_tracks(x);
        timeline_dirty(x);
    } else if (x->tl_mode == kTlModeSetTime) {
        x->tl_currentTime = 0;
        timeline_redraw(x, kRedrawTime);
    }
}

void timeline_dup(t_timeline *x)
{
    if (x->tl_mode == kTlModeTrackEdit && x->tl_targetTrack) {
        track_dup(x->tl_targetTrack);
    } else if (x->tl_mode == kTlModeTracksSelected) {
        // A buffer of its own carries the copies, so duplicating leaves the track clipboard as it
        // was.
        t_binbuf *b = binbuf_new();
        if (!b)
            return;
        copy_selected_tracks(x, b);
        timeline_pasteSelection(x, b);
        freeobject(b);
    }
}

void timeline_selectall(t_timeline *x)
{
    switch (x->tl_mode) {
    case kTlModeTrackEdit:
        if (x->tl_targetTrack)
            track_selectall(x->tl_targetTrack);
        break;
    case kTlModeTracksSelected:
    case kTlModeIdle:
    case kTlModeSetTime:
    case kTlModeDragTime:
    case kTlModeNewTrack:
        select_every_track(x);
        break;
    default:
        break;
    }
}

void timeline_dialog(t_timeline *x)
{
    if (x->tl_mode == kTlModeTrackEdit) {
        if (x->tl_targetTrack)
            track_dialog(x->tl_targetTrack);
    } else if (x->tl_mode != kTlModeTracksSelected) {
        inspector_open(x, &x->tl_p, x->tl_newobj);
    }
}

void timeline_fixwidth(t_timeline *x)
{
    if (x->tl_targetTrack)
        track_fixwidth(x->tl_targetTrack);
}

void timeline_pasteSelection(t_timeline *x, t_binbuf *b)
{
    if (!has_tracks(b))
        return;
    timeline_evalLines(x, b);
    // Running the lines sends messages, so x is checked again and marked as changed only if it is
    // still a timeline.
    if (is_timeline(x))
        timeline_dirty(x);
}

// ---- The track's half ----

short track_menumode(t_tltrack *t)
{
    // Reduces the stored mode to the one the menu should follow. kTrModeEvent holds only while
    // there is an editable target event; if that event has a "selected" method and sets the flag
    // through it, the event is handled as a whole, as in kTrModeEvents.
    if (t->tr_mode != kTrModeEvent)
        return t->tr_mode;
    t_event *e = t->tr_targetEvent;
    if (!e || !e->e_editable)
        return kTrModeEvents;
    if (method m = event_method(e, "selected")) {
        short flag = 0;
        call_method<void *(t_event *, short *)>(m, e, &flag);
        if (flag)
            return kTrModeEvents;
    }
    return kTrModeEvent;
}

void track_chkmenu(t_tltrack *t, t_menuinfo *m)
{
    m->i_save = 1;
    switch (track_menumode(t)) {
    case kTrModeSelected:
        m->i_cut = m->i_save = m->i_selectall = m->i_dup = m->i_range = 1;
        break;
    case kTrModeName:
        m->i_cut = m->i_paste = 1;
        break;
    case kTrModeEvents:
        m->i_cut = m->i_paste = m->i_dup = m->i_selectall = 1;
        if (any_selected_answers(t, "info"))
            m->i_range = 1;
        if (any_selected_answers(t, "fixwidth"))
            m->i_fixwidth = 1;
        break;
    case kTrModeEvent:
        // A single event being edited sets its own menu states; without a "chkmenu" method only
        // the save item stays on.
        if (t->tr_targetEvent)
            if (method fn = event_method(t->tr_targetEvent, "chkmenu"))
                call_method<void *(t_event *, t_menuinfo *)>(fn, t->tr_targetEvent, m);
        break;
    default:
        break;
    }
}

// Does nothing without a target event or when it lacks the method. The drawing is clipped to the
// track while the event works, and the clip is closed again on the same path.
void track_call(t_tltrack *t, const char *selector)
{
    t_event *e = t->tr_targetEvent;
    if (!e)
        return;
    method m = event_method(e, selector);
    if (!m)
        return;
    t_rect clip;
    track_clipBegin(t, &clip);
    call_method<void *(t_event *)>(m, e);
    track_clipEnd(t);
}

void track_fileMenuChoice(t_tltrack *t, long item)
{
    t_timeline *x = t->tr_parent;
    char name[QIB_MAX_FILENAME_CHARS] = {0};
    short path = 0;
    if (item == 1) {
        t_fourcc type = 0;
        if (open_dialog(name, &path, &type, nullptr, 0) == 0) {
            // Only the file's name is passed on, so its folder has to be the default before the
            // script runs.
            path_setdefault(path, 0);
            timeline_runScript(x, gensym(name));
        }
    } else if (item == 2) {
        std::snprintf(name, sizeof name, "%s",
                      t->tr_name && t->tr_name->s_name[0] ? t->tr_name->s_name : "Untitled");
        short binary = 0;
        if (saveas_dialog(name, &path, &binary) == 0)
            track_writeTemplate(t, name, path);
    }
}

void track_cut(t_tltrack *t)
{
    switch (track_menumode(t)) {
    case kTrModeName:
        if (t->tr_teh) {
            // Emptying the scrap first keeps text from an earlier cut or copy from staying in it.
            te::TESetScrap("");
            te::TECut(t->tr_teh);
        }
        break;
    case kTrModeEvents:
        // Copying must come first, because track_clearSelection frees the events. A track in
        // kTrModeSelected falls to the default, since whole tracks are cut by timeline_cut.
        track_copySelection(t, &track_eventClipboard());
        track_clearSelection(t);
        break;
    case kTrModeEvent:
        track_call(t, "cut");
        break;
    default:
        break;
    }
}

void track_copy(t_tltrack *t)
{
    switch (track_menumode(t)) {
    case kTrModeName:
        if (t->tr_teh) {
            te::TESetScrap("");
            te::TECopy(t->tr_teh);
        }
        break;
    case kTrModeEvents:
        track_copySelection(t, &track_eventClipboard());
        break;
    case kTrModeEvent:
        track_call(t, "copy");
        break;
    default:
        break;
    }
}

void track_paste(t_tltrack *t)
{
    switch (track_menumode(t)) {
    case kTrModeName:
        if (t->tr_teh)
            te::TEPaste(t->tr_teh);
        break;
    case kTrModeEvents: {
        t_timeline *x = t->tr_parent;
        if (t_binbuf *b = track_eventClipboard()) {
            // The first pasted event 10 pixels right of the data area's left edge, all 10 lower.
            const long start = x->tl_displayTime + track_pixToMS(t, 10);
            // track_pasteSelBuffer adds the track's current time to the offset, so the timeline's
            // is taken off here. With a display time of 2000, 10 pixels worth 100 ms and both
            // current times at 500, the offset is 1600 and the first event lands at 2100.
            track_pasteSelBuffer(t, b, start - x->tl_currentTime, 10);
        } else {
            // Before the first event copy there is no event clipboard, and the track clipboard is
            // pasted instead.
            timeline_pasteSelection(x, x->tl_selBuffer);
        }
        break;
    }
    case kTrModeEvent:
        track_call(t, "paste");
        break;
    default:
        break;
    }
}

void track_clear(t_tltrack *t)
{
    switch (track_menumode(t)) {
    case kTrModeSelected:
        // Clearing a selected track empties it of events but keeps the track itself.
        track_selectAllEvents(t);
        track_clearSelection(t);
        break;
    case kTrModeName:
        if (t->tr_teh) {
            te::TESetSelect(0, t->tr_teh->teLength(), t->tr_teh);
            te::TEDelete(t->tr_teh);
        }
        // Only the name needs this here: track_clearSelection marks the timeline itself.
        timeline_dirty(t->tr_parent);
        break;
    case kTrModeEvents:
        track_clearSelection(t);
        break;
    case kTrModeEvent:
        track_call(t, "clear");
        break;
    default:
        break;
    }
}

void track_dup(t_tltrack *t)
{
    switch (track_menumode(t)) {
    case kTrModeEvents:
        track_duplicateSelection(t);
        break;
    case kTrModeEvent:
        track_call(t, "dup");
        break;
    default:
        break;
    }
}

void track_selectall(t_tltrack *t)
{
    switch (track_menumode(t)) {
    case kTrModeSelected:
    case kTrModeEvents:
        track_selectAllEvents(t);
        // The mode follows the selection, so that the next command applies to the events and no
        // longer to the track.
        t->tr_mode = kTrModeEvents;
        break;
    case kTrModeEvent:
        track_call(t, "selectall");
        break;
    default:
        break;
    }
}

void track_dialog(t_tltrack *t)
{
    // Tests the stored mode, not track_menumode, so a target event gets "info" even when the menu
    // treats it as a whole.
    if (t->tr_mode == kTrModeEvent) {
        track_call(t, "info");
        return;
    }
    if (track_menumode(t) == kTrModeEvents)
        track_dialogSelection(t);
}

void track_fixwidth(t_tltrack *t)
{
    if (t->tr_mode != kTrModeEvents && t->tr_mode != kTrModeEvent)
        return;
    t_rect clip;
    // One clip serves the whole loop, as event_fixwidth sets none of its own.
    track_clipBegin(t, &clip);
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (event_selected(e))
            event_fixwidth(e);
    track_clipEnd(t);
}

} // namespace qib::tl
