// Where the timeline hands its window work to the window side: the owner messages, the redraw
// pass, the layout, the display moves, and a track's keys, cursor, idle time and activation.
// Main thread only.
#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/method_table.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"
#include "toolkit/textedit.h"

namespace qib::tl {

using namespace tlw;

namespace {

constexpr long kShift = 0x200;

// Runs fn with the window's port current and puts the former port back. When the window is not
// visible fn does not run at all, so code after the call must not count on its effects.
template <typename F> void in_port(t_timeline *x, F fn)
{
    if (!timeline_visible(x))
        return;
    void *old = wind_setport(x->tl_wind);
    fn();
    wind_restoreport(old);
}

// Backspace and the four arrow keys: the keys that act on a whole event rather than its text when
// track_key finds the event wholly selected.
bool editing_key(long key) { return key == 8 || (key >= 28 && key <= 31); }

} // namespace

// ---- The window ----

void window_update(t_timeline *x) { timeline_update(x); }
void window_click(t_timeline *x, t_point pt, long dblclick, long mods)
{
    timeline_click(x, pt, dblclick, mods);
}
void window_scroll(t_timeline *x) { timeline_scroll(x); }
void window_wsize(t_timeline *x, long, long) { timeline_wsize(x); }
void window_cursor(t_timeline *x, t_point pt, long mods, long) { timeline_cursor(x, pt, 0, mods); }
void window_idle(t_timeline *) {}

// Keys go to the target track alone; 0 tells the caller that nobody took the key.
long window_key(t_timeline *x, long key, long mods, long code)
{
    return x->tl_targetTrack ? track_key(x->tl_targetTrack, key, mods, code) : 0;
}

void window_erase_idle(t_timeline *x)
{
    in_port(x, [&] { timeline_eraseIdle(x); });
}

void window_redraw(t_timeline *x, int flags)
{
    // The flags are merged in before the visibility test inside in_port, so a request made while
    // the window is hidden stays recorded in tl_updflags.
    x->tl_updflags.fetch_or(static_cast<int16_t>(flags));
    in_port(x, [&] { timeline_draw(x); });
}

void window_draw_status(t_timeline *x) { timeline_postUpdate(x); }
void window_adjust_scroll(t_timeline *x) { timeline_adjustScroll(x); }
void window_recalc_tracks(t_timeline *x) { timeline_stackTracks(x); }
void window_display(t_timeline *x, long ms, int) { timeline_display(x, ms); }

void window_zoom(t_timeline *x, long level)
{
    // The shown level has to be read before timeline_zoom changes it, because the handle redraw
    // needs both the old and the new position. The new one is read back from tl_zoomLevel, not
    // taken from the argument.
    long old = timeline_shownZoom(x);
    timeline_zoom(x, level);
    timeline_redrawZoomHandle(x, old, x->tl_zoomLevel);
}

void window_divider(t_timeline *x, long) { timeline_dividerMoved(x); }

// Puts ms in the middle of the view by starting half a page earlier, but never before zero. With a
// page of 4000, a time of 10000 starts the display at 8000 and a time of 1000 starts it at 0.
void window_dolocate(t_timeline *x, long ms)
{
    long start = std::max(0L, ms - x->tl_pageScroll / 2);
    timeline_displayNow(x, start + x->tl_timeOffset, 0x40E);
}

void window_follow(t_timeline *x, long ms)
{
    // While playing, the display keeps the time in view: a page on when it runs off the right.
    if (!x->tl_autoPlayScroll || !timeline_visible(x))
        return;
    // The view includes its start but not its end. From 2000 with a page of 4000, the time 5999
    // changes nothing, while 6000 makes the display start at 6000; a time before 2000 moves it
    // too.
    long end = x->tl_displayTime + x->tl_pageScroll;
    if (ms < x->tl_displayTime || ms >= end)
        timeline_displayNow(x, ms + x->tl_timeOffset, 0x406);
}

// ---- Tracks ----

void track_window_click(t_tltrack *t, t_point pt, long dblclick, long mods)
{
    track_click(t, pt, dblclick, mods);
}

void track_window_update(t_tltrack *t)
{
    in_port(t->tr_parent, [&] { track_update(t); });
}

void track_window_cursor(t_tltrack *t, t_point pt, long mods, long active)
{
    track_cursor(t, pt, mods, active);
}
void track_window_idle(t_tltrack *t) { track_idle(t); }
long track_window_key(t_tltrack *t, long key, long mods, long code) { return track_key(t, key, mods, code); }

void track_window_activate(t_tltrack *t, long on)
{
    // The header and the frames follow whether the track is the target.
    track_redraw(t, on ? 0x028 : 0xF3F);
}

void track_window_activate_event(t_tltrack *, t_event *, long) {}

// A frame appears only on an active track in edit mode 0, but is removed without conditions, so it
// can still be taken away after the track has left that state.
void track_window_frame(t_tltrack *t, t_event *e, bool on)
{
    if (on) {
        if (t->tr_active && t->tr_editMode == 0)
            track_showEventSelected(t, e);
    } else {
        track_unshowEventSelected(t, e);
    }
}

void action_icon_default(t_rect *r)
{
    if (!r)
        return;
    PenGuard guard;
    gfx::PenNormal();
    fore_black();
    gfx::Rect g = mkrect(r->left + 2, r->top + 2, r->right - 2, r->bottom - 2);
    gfx::FrameRect(&g);
    line(g.left + 3, g.top + 4, g.right - 4, g.top + 4);
    line(g.left + 3, g.top + 7, g.right - 4, g.top + 7);
}

void editor_window_methods(const char *editor_class)
{
    // A null class name becomes an empty string, which matches no editor and registers nothing.
    // Each pair of classes shares one set of window methods.
    std::string name = editor_class ? editor_class : "";
    if (name == "inumber" || name == "fnumber")
        inumber_window_methods();
    else if (name == "messenger" || name == "marker")
        messenger_window_methods();
}

// ---- A track's keys, cursor and idle time ----

te::Record *track_namerecord(t_tltrack *t)
{
    // The text record is made on first use, and only while some port is current, so callers must
    // be ready for null. The font settings come before TENew because a new record takes its text
    // style from the port.
    if (!t->tr_teh && gfx::GetQDPort()) {
        gfx::Rect r = mkrect(22, 20, 170, 35);
        gfx::TextFont(3);
        gfx::TextSize(9);
        gfx::TextFace(0);
        t->tr_teh = te::TENew(r, r);
        const char *name = t->tr_name ? t->tr_name->s_name : "";
        te::TESetText(name, static_cast<int32_t>(std::strlen(name)), t->tr_teh);
        t->tr_nameInited = 1;
    }
    return t->tr_teh;
}

// Ends whatever the track was editing. An open name edit is closed on the way, and only
// kTrModeSelected survives; every other mode becomes kTrModeIdle.
void track_deactivate(t_tltrack *t)
{
    track_unselectAllEvents(t);
    if (t->tr_mode == kTrModeName) {
        t->tr_mode = kTrModeIdle;
        track_disableNameEdit(t);
    }
    if (t->tr_mode != kTrModeSelected)
        t->tr_mode = kTrModeIdle;
}

// Sends a key where the track's mode says: to the name text, to the target event's editor, or to
// the selected events as a whole. Returns 1 when the key was taken and 0 when the caller may use
// it.
long track_key(t_tltrack *t, long key, long mods, long code)
{
    t_timeline *x = t->tr_parent;
    switch (t->tr_mode) {
    case kTrModeName: {
        te::Record *te = t->tr_teh;
        // Return and Enter finish the name, while Escape selects all of its text. Any other key is
        // typed into the record and marks the timeline changed.
        if (key == 13 || key == 3) {
            track_modeControl(t, kTrModeIdle);
        } else if (key == 27) {
            if (te)
                te::TESetSelect(0, te::kMaxText, te);
        } else if (te) {
            in_port(x, [&] { te::TEKey(static_cast<unsigned char>(key), te); });
            timeline_dirty(x);
        }
        // While a name is being edited every key counts as taken, even without a text record, so
        // typing never reaches the events.
        return 1;
    }
    case kTrModeEvent: {
        t_event *e = t->tr_targetEvent;
        if (!e)
            return 0;
        // Stays 0 if the event has no "selected" method, and then its editor gets every key. With
        // whole set, backspace falls through to the next case and clears the selection, while a
        // letter still goes to the editor.
        short whole = 0;
        if (method m = event_method(e, "selected"))
            call_method<void *(t_event *, short *)>(m, e, &whole);
        if (!(whole && editing_key(key))) {
            method m = event_method(e, "key");
            if (!m)
                return 0;
            in_port(x, [&] {
                t_rect clip{};
                track_clipBegin(t, &clip);
                // The editor works with the rectangle shifted by dy. Taking dy off afterwards,
                // instead of restoring a saved copy, keeps any change of size the editor made.
                short dy = event_offsetRect(e);
                call_method<void *(t_event *, long, long, long)>(m, e, key, mods, code);
                // A key may delete the event it went to (backspace in an empty text).
                if (event_is_live(t, e) && t->tr_targetEvent == e) {
                    e->e_rect->top = static_cast<short>(e->e_rect->top - dy);
                    e->e_rect->bottom = static_cast<short>(e->e_rect->bottom - dy);
                }
                // The clip is ended even when the key deleted the event, since track_clipBegin has
                // already run.
                track_clipEnd(t);
            });
            return 1;
        }
        [[fallthrough]];
    }
    // The up and down keys pass a step of one row and no time; left and right pass the time that
    // one pixel is worth at the current scale.
    case kTrModeEvents:
        if (key == 8)
            track_clearSelection(t);
        else if (key == 30)
            track_moveEvents(t, 0, -1, 1);
        else if (key == 31)
            track_moveEvents(t, 0, 1, 1);
        else if (key == 28)
            track_moveEvents(t, track_pixToMS(t, -1), 0, 0);
        else if (key == 29)
            track_moveEvents(t, track_pixToMS(t, 1), 0, 0);
        else
            return 0;
        return 1;
    default:
        return 0;
    }
    (void)kShift;
}

// The first match wins: an inactive track gets the arrow, then come an event's grow corner, the
// name being edited and the target event's own cursor, with the arrow again for the rest.
void track_cursor(t_tltrack *t, t_point pt, long mods, long)
{
    if (!t->tr_active) {
        wind_setcursor(1);
        return;
    }
    // Events are kept in track coordinates while pt belongs to the window. With a vertical offset
    // of 51, row 70 in the window is row 19 in the track.
    t_point local = tpt(pt.h, pt.v - t->tr_vOffset);
    t_event *e = track_findEvent(t, track_posToMS(t, pt.h), local);
    if (e && t->tr_editMode != 2 && event_ptInGrow(e, local)) {
        wind_setcursor(10); // the diagonal grow cursor
        return;
    }
    if (t->tr_mode == kTrModeName) {
        wind_setcursor(in_rect(pt, t->tr_nameBox) ? 3 : 1);
        return;
    }
    t_event *target = t->tr_targetEvent;
    if (t->tr_mode == kTrModeEvent && target && t->tr_selCount == 1) {
        // A copy is shifted into window coordinates for comparing with pt, so the event's own
        // rectangle stays as it was.
        gfx::Rect r = grect(*target->e_rect);
        r.top = static_cast<int16_t>(r.top + t->tr_vOffset);
        r.bottom = static_cast<int16_t>(r.bottom + t->tr_vOffset);
        if (pt.h >= r.left && pt.h < r.right && pt.v >= r.top && pt.v < r.bottom) {
            if (method m = event_method(target, "cursor")) {
                in_port(t->tr_parent, [&] {
                    t_rect clip{};
                    track_clipBegin(t, &clip);
                    short dy = event_offsetRect(target);
                    call_method<void *(t_event *, t_point, long, long)>(m, target, pt, 0, mods);
                    target->e_rect->top = static_cast<short>(target->e_rect->top - dy);
                    target->e_rect->bottom = static_cast<short>(target->e_rect->bottom - dy);
                    track_clipEnd(t);
                });
                // The event's method has had its chance to choose the cursor; going on would set
                // the arrow over it.
                return;
            }
        }
    }
    wind_setcursor(1);
}

void track_idle(t_tltrack *t)
{
    t_timeline *x = t->tr_parent;
    if (!timeline_visible(x))
        return;
    if (t->tr_mode == kTrModeEvents) {
        track_showAllEventsSelected(t);
    } else if (t->tr_mode == kTrModeEvent) {
        t_event *target = t->tr_targetEvent;
        if (target)
            track_showEventSelected(t, target);
        // Steps through 0 to 7 and wraps, 7 + 1 = 8 masking to 0. It moves on after the frame is
        // drawn, so the next idle call finds a new index.
        g_track_pen_index = static_cast<short>((g_track_pen_index + 1) & 7);
        // An event gets idle time only when it is the sole selected one.
        if (target && t->tr_selCount == 1)
            if (method m = event_method(target, "idle"))
                in_port(x, [&] {
                    t_rect clip{};
                    track_clipBegin(t, &clip);
                    short dy = event_offsetRect(target);
                    short answer = 0;
                    call_method<void *(t_event *, t_rect *, short *)>(m, target, target->e_rect, &answer);
                    target->e_rect->top = static_cast<short>(target->e_rect->top - dy);
                    target->e_rect->bottom = static_cast<short>(target->e_rect->bottom - dy);
                    track_clipEnd(t);
                });
    } else if (t->tr_mode == kTrModeName && t->tr_teh) {
        // TEIdle is what keeps the caret blinking, so it has to be called again and again while
        // the name is edited.
        in_port(x, [&] { te::TEIdle(t->tr_teh, static_cast<uint32_t>(tl_ticks())); });
    }
}

void track_playEventNow(t_tltrack *t, t_event *e)
{
    // The start goes to the event's objects now; the end follows after its duration.
    for (t_olist *o = e->e_assoc; o; o = o->next)
        if (o->obj) {
            // The start function is optional for an object, and the event's own "eventStart"
            // method follows it either way.
            if (o->start)
                call_method<void *(t_object *, t_symbol *)>(o->start, o->obj, e->e_message);
            if (method m = event_method(e, "eventStart"))
                call_method<void *(t_event *, t_object *)>(m, e, o->obj);
        }
    // The callback captures nothing, as it must to become a plain function pointer, and works from
    // the event it is handed. It walks the list again when it runs, so the end goes to the objects
    // attached at that time.
    event_schedule(e, reinterpret_cast<method>(+[](t_event *ev, void *, void *) {
                       for (t_olist *o = ev->e_assoc; o; o = o->next)
                           if (o->obj && o->end)
                               call_method<void *(t_object *, t_symbol *)>(o->end, o->obj, ev->e_message);
                   }),
                   t, nullptr, e->e_duration, 0);
}

} // namespace qib::tl

// ---- The drawing calls plug-ins reach ----
using namespace qib::tl;

extern "C" {
// These wrappers have C linkage, so their names are exported unmangled and must stay as they are
// for plug-ins to find them.
void track_clipBegin(t_tltrack *t, t_rect *clip) { track_clip_begin(t, clip); }
void track_clipEnd(t_tltrack *t) { track_clip_end(t); }
void *track_setport(t_tltrack *t) { return track_set_port(t); }
void track_drawTime(t_tltrack *t, long ms) { track_draw_time(t, ms); }
}
