// Events and the track's event list: the common event record and its operations, making an
// event from its saved line, the sorted list (insertion, the next event to play, re-sorting,
// deleting), the selection with its target event, the redraw queue, markers and the event
// clipboard (copy, paste, duplicate).
#include <algorithm>
#include <climits>
#include <cstring>

#include "kernel/critical.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "kernel/thread.h"
#include "timeline/timeline.h"
#include "timeline/tl_window.h"

namespace qib::tl {

// Keeps each track's events in a list sorted by start time, with side pointers for the next event
// to play, the newest, the target of editing and the redraw queue; whatever unlinks an event has
// to mend them all. Saved lines arrive in track_event, which lets an editor build the event, and
// event_save writes the matching start of such a line. Copying saves lines with times relative to
// the first selected event, and pasting runs them with the two offsets here set, which track_event
// adds to each line. Rectangles are stored relative to the track and shifted by tr_vOffset for
// window coordinates.
long g_track_offset_t = 0;
short g_track_offset_y = 0;

namespace {

t_symbol *sym_TR() { return gensym("#TR"); }

// Calls a method of the event with its rectangle in window coordinates.
template <typename... A> void call_in_window(t_event *e, method m, A... args)
{
    // The shift applied is kept in off, so the same amount comes off again even if the method
    // changes the track's offset. Changes the method makes to the rectangle survive; with an
    // offset of 100, a top of 20 is seen as 120 and, left alone, returns to 20.
    short off = event_offsetRect(e);
    call_method<void *(t_event *, A...)>(m, e, args...);
    e->e_rect->top = static_cast<short>(e->e_rect->top - off);
    e->e_rect->bottom = static_cast<short>(e->e_rect->bottom - off);
}

long atom_long(const t_atom &a)
{
    if (a.a_type == A_LONG)
        return a.a_w.w_long;
    // Half the range of a long leaves room to add the paste offset to a float value without
    // overflow.
    if (a.a_type == A_FLOAT)
        return static_cast<long>(std::clamp<double>(a.a_w.w_float, LONG_MIN / 2, LONG_MAX / 2));
    return 0;
}

void set_long(t_atom &a, long v)
{
    a.a_type = A_LONG;
    a.a_w.w_long = v;
}

} // namespace

bool event_selected(const t_event *e) { return e->e_box && e->e_box->b_selected; }
void event_setselected(t_event *e, bool on)
{
    if (e->e_box)
        e->e_box->b_selected = on;
}

method event_method(t_event *e, const char *selector) { return zgetfn(&e->e_obj, gensym(selector)); }

// ---- Making an event from its saved line ----

void track_event(t_tltrack *t, t_symbol *, long argc, t_atom *argv)
{
    // dataType editor message start duration top bottom, then the editor's own atoms.
    if (argc < 1 || argv[0].a_type != A_SYM)
        return;
    if (argc < 7) {
        qib_error("track \"%s\": event: %ld atoms, at least 7 expected", t->tr_name->s_name, argc);
        return;
    }
    if (argv[1].a_type != A_SYM || argv[2].a_type != A_SYM) {
        qib_error("track \"%s\": event: bad arguments", t->tr_name->s_name);
        return;
    }
    t_symbol *datatype = argv[0].a_w.w_sym;
    t_symbol *editor = argv[1].a_w.w_sym;
    t_symbol *message = argv[2].a_w.w_sym;
    // The copy drops the data type, so each index is one lower than in argv: 1 is the message, 2
    // the start, 3 the duration, 4 and 5 the top and bottom. Slot 0 held the editor's name and now
    // hands the editor its track.
    std::vector<t_atom> atoms(argv + 1, argv + argc);
    atoms[0].a_type = A_OBJ;
    atoms[0].a_w.w_obj = &t->tr_ob;
    long start = atom_long(atoms[2]) + g_track_offset_t;
    set_long(atoms[2], std::clamp<long>(start, 0, INT32_MAX));
    set_long(atoms[3], std::clamp<long>(atom_long(atoms[3]), 0, INT32_MAX));
    long top = atom_long(atoms[4]) + g_track_offset_y;
    long bottom = atom_long(atoms[5]) + g_track_offset_y;
    // An event above the track is moved down whole, keeping its height: -5 to 15 becomes 0 to 20.
    if (top < 0) {
        bottom -= top;
        top = 0;
    }
    set_long(atoms[4], clamp16(top));
    set_long(atoms[5], clamp16(bottom));

    t_messagelist *reg = messagelist_find(t, message);
    if (!reg) {
        qib_error("track \"%s\" does not know \"%s\"", t->tr_name->s_name, message->s_name);
        return;
    }
    t_editor *ed = reg->ml_type ? editor_find(reg->ml_type, editor) : nullptr;
    if (!ed) {
        // With an unknown editor the type's first one, the last registered, takes the event; a
        // message without a type or editors drops the line silently.
        if (!reg->ml_type || !reg->ml_type->dt_edit)
            return;
        ed = reg->ml_type->dt_edit;
        if (g_qib_debug) {
            qib_error("Editor %s not known, searching for another editor", editor->s_name);
            post("%c Editor %s being used", '\xA5', ed->ed_name->s_name);
        }
    }
    t_timeline *x = t->tr_parent;
    t_rect clip;
    const bool vis = timeline_visible(x);
    if (vis)
        track_clipBegin(t, &clip);
    // Saved and put back because lines can be read while another editor parent is bound.
    t_object *parent = symbol_thing(gensym("#TP"));
    timeline_seteditorparent(x);
    t_event *e =
        ed->ed_newFN ? ed->ed_newFN(datatype, static_cast<long>(atoms.size()), atoms.data()) : nullptr;
    symbol_setthing(gensym("#TP"), parent);
    if (vis)
        track_clipEnd(t);
    if (!e)
        return;
    // The editor returns window coordinates, as event_box makes them, while the list keeps them
    // relative to the track. With an offset of 100, a top of 120 is stored as 20.
    e->e_rect->top = static_cast<short>(e->e_rect->top - t->tr_vOffset);
    e->e_rect->bottom = static_cast<short>(e->e_rect->bottom - t->tr_vOffset);
    e->e_assoc = reg->ml_obj;
    e->e_o = reg->ml_obj ? reg->ml_obj->obj : nullptr;
    e->e_edit = ed;
    // Read lines keep their order: after the events that start at the same time.
    track_appendEvent(t, e);
    // The new event may start before the one now waiting to play, so the play position is found
    // afresh.
    track_locateEvents(t, *t->tr_currentTime);
    timeline_adjustdisplaysize(x, static_cast<long>(e->e_start) + e->e_duration);
}

void timeline_adjustdisplaysize(t_timeline *x, long end)
{
    // Only ever grows, with 100 ms to spare: an end of 5000 on a display size of 4000 gives 5100.
    if (end > x->tl_displaysize)
        x->tl_displaysize = static_cast<int32_t>(std::min<long>(end + 100, INT32_MAX));
}

// ---- The list ----

void track_insertEvent(t_tltrack *t, t_event *e)
{
    // Stops at the first event that doesn't start earlier, so the new one goes before those with
    // the same start. An event read from a line goes after them, through track_appendEvent.
    t_event **p = &t->tr_event;
    while (*p && (*p)->e_start < e->e_start)
        p = &(*p)->e_next;
    e->e_next = *p;
    *p = e;
    t->tr_newestEvent = e;
}

void track_appendEvent(t_tltrack *t, t_event *e)
{
    t_event **p = &t->tr_event;
    while (*p && (*p)->e_start <= e->e_start)
        p = &(*p)->e_next;
    e->e_next = *p;
    *p = e;
    t->tr_newestEvent = e;
}

void track_locateEvents(t_tltrack *t, long time)
{
    t_event *e = t->tr_event;
    // An event starting exactly at the given time is still to be played: with starts 0, 500 and
    // 900 and time 500, the second is next. Past the last event the pointer is null.
    while (e && e->e_start < time)
        e = e->e_next;
    t->tr_nextEvent = e;
    t->tr_located = 1;
}

// Splits the list into selected and other events and merges the two by start time, which works
// only if each half is in order by itself, as when the selected events all moved by the same
// amount. On equal starts the unselected event goes first: selected 50 and 300 with others 100 and
// 300 give 50, 100, the other 300, then the selected 300.
void track_resortEvents(t_tltrack *t)
{
    t_event *sel = nullptr, **sel_tail = &sel;
    t_event *rest = nullptr, **rest_tail = &rest;
    for (t_event *e = t->tr_event; e;) {
        t_event *next = e->e_next;
        e->e_next = nullptr;
        if (event_selected(e)) {
            *sel_tail = e;
            sel_tail = &e->e_next;
        } else {
            *rest_tail = e;
            rest_tail = &e->e_next;
        }
        e = next;
    }
    t_event *head = nullptr, **tail = &head;
    while (sel || rest) {
        t_event **from = !sel ? &rest : !rest ? &sel : (sel->e_start < rest->e_start ? &sel : &rest);
        t_event *e = *from;
        *from = e->e_next;
        e->e_next = nullptr;
        *tail = e;
        tail = &e->e_next;
    }
    t->tr_event = head;
    track_locateEvents(t, *t->tr_currentTime);
}

// Takes the event out of the list and every pointer of the track but doesn't free it;
// track_freeEvent does that.
void track_deleteEvent(t_tltrack *t, t_event *e)
{
    for (t_event **p = &t->tr_event; *p; p = &(*p)->e_next)
        if (*p == e) {
            *p = e->e_next;
            break;
        }
    // Must run before e_next is cleared below, or playing would stop at the deleted event.
    if (t->tr_nextEvent == e)
        t->tr_nextEvent = e->e_next;
    if (t->tr_newestEvent == e)
        t->tr_newestEvent = nullptr;
    if (event_selected(e)) {
        event_setselected(e, false);
        t->tr_selCount = std::max(0, t->tr_selCount - 1);
        track_window_frame(t, e, false);
    }
    track_unspoolEvent(t, e);
    if (t->tr_targetEvent == e)
        t->tr_targetEvent = nullptr;
    e->e_next = nullptr;
    track_redraw(t, kTrackEvents);
}

void track_freeEvent(t_tltrack *t, t_event *e)
{
    // The event's pending ends go first, while it still belongs to the track.
    track_dropEnds(t, e);
    track_deleteEvent(t, e);
    freeobject(e);
}

void track_clearEvents(t_tltrack *t)
{
    t_event *e = t->tr_event;
    // All pointers are emptied before the first event is freed, so the track never shows a
    // half-freed list to code called while freeing.
    t->tr_event = nullptr;
    t->tr_nextEvent = nullptr;
    t->tr_targetEvent = nullptr;
    t->tr_newestEvent = nullptr;
    t->tr_updateList = nullptr;
    t->tr_selCount = 0;
    while (e) {
        t_event *next = e->e_next;
        track_dropEnds(t, e);
        freeobject(e);
        e = next;
    }
}

void track_clearSelection(t_tltrack *t)
{
    for (t_event *e = t->tr_event; e;) {
        t_event *next = e->e_next;
        if (event_selected(e))
            track_freeEvent(t, e);
        e = next;
    }
    t->tr_targetEvent = nullptr;
    t->tr_selCount = 0;
    window_adjust_scroll(t->tr_parent);
    timeline_dirty(t->tr_parent);
}

// ---- Selection ----

void track_activateEvent(t_tltrack *t, t_event *e, long on)
{
    // In a hidden timeline nothing changes, not even the event's active flag.
    if (!e || !timeline_visible(t->tr_parent))
        return;
    if (e->e_box)
        e->e_box->b_hilited = on != 0;
    e->e_active = static_cast<char>(on != 0);
    if (method m = event_method(e, "activate")) {
        t_rect clip;
        track_clipBegin(t, &clip);
        call_in_window(e, m, on);
        track_clipEnd(t);
    }
    track_window_activate_event(t, e, on);
}

// An editable event selected alone becomes the target and is activated. Once a second one joins,
// the target is deactivated and cleared, so commands go to the selection as a whole. A null event
// only drops the present target.
void track_selectEvent(t_tltrack *t, t_event *e)
{
    if (!e) {
        track_selectOneEvent(t, nullptr);
        return;
    }
    if (!event_selected(e)) {
        event_setselected(e, true);
        t->tr_selCount++;
        track_window_frame(t, e, true);
    }
    if (e->e_editable && t->tr_selCount == 1) {
        t->tr_targetEvent = e;
        track_activateEvent(t, e, 1);
    } else if (t->tr_selCount > 1 && t->tr_targetEvent) {
        if (t->tr_targetEvent->e_active)
            track_activateEvent(t, t->tr_targetEvent, 0);
        t->tr_targetEvent = nullptr;
    }
}

void track_selectOneEvent(t_tltrack *t, t_event *e)
{
    t_event *target = t->tr_targetEvent;
    // The old target is deactivated before it is unselected. If other events are still selected
    // the count is above 1, and e becomes the target without being activated.
    if (target && target != e) {
        if (target->e_active)
            track_activateEvent(t, target, 0);
        track_unselectEvent(t, target);
    }
    t->tr_targetEvent = e;
    if (!e)
        return;
    if (!event_selected(e)) {
        event_setselected(e, true);
        t->tr_selCount++;
        track_window_frame(t, e, true);
    }
    if (e->e_editable && t->tr_selCount == 1)
        track_activateEvent(t, e, 1);
}

void track_unselectEvent(t_tltrack *t, t_event *e)
{
    if (!e || !event_selected(e))
        return;
    t->tr_selCount = std::max(0, t->tr_selCount - 1);
    if (t->tr_targetEvent == e)
        t->tr_targetEvent = nullptr;
    // The event is deactivated while it is still marked as selected; the frame and the mark go
    // after that.
    if (e->e_active)
        track_activateEvent(t, e, 0);
    track_window_frame(t, e, false);
    event_setselected(e, false);
}

void track_unselectAllEvents(t_tltrack *t)
{
    t->tr_selCount = 0;
    for (t_event *e = t->tr_event; e; e = e->e_next) {
        if (e->e_active)
            track_activateEvent(t, e, 0);
        if (event_selected(e)) {
            track_window_frame(t, e, false);
            event_setselected(e, false);
        }
    }
    t->tr_targetEvent = nullptr;
}

void track_selectAllEvents(t_tltrack *t)
{
    long n = 0;
    t_event *only = nullptr;
    for (t_event *e = t->tr_event; e; e = e->e_next) {
        ++n;
        only = e;
    }
    // A lone event goes through track_selectEvent so that it can become the active target, as if
    // it had been clicked.
    if (n == 1) {
        track_selectEvent(t, only);
        return;
    }
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (!event_selected(e)) {
            event_setselected(e, true);
            t->tr_selCount++;
            track_window_frame(t, e, true);
        }
    if (t->tr_targetEvent && t->tr_targetEvent->e_active)
        track_activateEvent(t, t->tr_targetEvent, 0);
}

void track_deactivateTarget(t_tltrack *t)
{
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (e->e_box && e->e_box->b_hilited)
            track_activateEvent(t, e, 0);
    t->tr_targetEvent = nullptr;
}

void track_dialogSelection(t_tltrack *t)
{
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (event_selected(e))
            if (method m = event_method(e, "info")) {
                call_method<void *(t_event *)>(m, e);
                track_spoolEvent(t, e);
            }
}

// ---- Redraw queue ----

void track_spoolEvent(t_tltrack *t, t_event *e)
{
    // b_spooled tells that the event is already queued. Linking it twice would overwrite e_upd and
    // could cut off or loop the queue, so a second request is dropped.
    if (!timeline_visible(t->tr_parent) || !e->e_box || e->e_box->b_spooled)
        return;
    e->e_box->b_spooled = 1;
    e->e_upd = t->tr_updateList;
    t->tr_updateList = e;
    track_redraw(t, kTrackEvents);
}

void track_spoolEventLast(t_tltrack *t, t_event *e)
{
    if (!timeline_visible(t->tr_parent) || !e->e_box || e->e_box->b_spooled)
        return;
    e->e_box->b_spooled = 1;
    e->e_upd = nullptr;
    // Goes to the tail, where track_spoolEvent puts its event at the head.
    t_event **p = &t->tr_updateList;
    while (*p)
        p = &(*p)->e_upd;
    *p = e;
    track_redraw(t, kTrackEvents);
}

void track_unspoolEvent(t_tltrack *t, t_event *e)
{
    for (t_event **p = &t->tr_updateList; *p; p = &(*p)->e_upd)
        if (*p == e) {
            *p = e->e_upd;
            break;
        }
    e->e_upd = nullptr;
    if (e->e_box)
        e->e_box->b_spooled = 0;
}

void track_noespool(t_tltrack *t)
{
    for (t_event *e = t->tr_updateList; e;) {
        t_event *next = e->e_upd;
        e->e_upd = nullptr;
        if (e->e_box)
            e->e_box->b_spooled = 0;
        e = next;
    }
    t->tr_updateList = nullptr;
}

// ---- Layout ----

void track_makeEventRect(t_tltrack *t, t_event *e, long dy)
{
    t_rect *r = e->e_rect;
    const long oldw = r->right - r->left;
    r->left = track_MSToPos(t, e->e_start);
    if (e->e_constantWidth) {
        r->right = clamp16(r->left + oldw);
        // A fixed-width event keeps its pixels, so its duration is worked out from the width at
        // the present scale.
        e->e_duration = static_cast<int32_t>(track_pixToMS(t, oldw));
    } else {
        short right = track_MSToPos(t, static_cast<long>(e->e_start) + e->e_duration);
        const long neww = right - r->left;
        // A shrink of one or two pixels counts as rounding and the old width stays: from 50, a new
        // width of 48 remains 50 but 47 is used. Growth is always taken.
        r->right = (neww < oldw && oldw - neww < 3) ? clamp16(r->left + oldw) : right;
    }
    r->top = clamp16(r->top + dy);
    r->bottom = clamp16(r->bottom + dy);
}

// Picks the smallest event under the point, so a small one over a large one can be reached; on
// equal areas a later selected one wins. The walk stops at the first event starting after the
// time, which relies on the sorted list. Right and bottom edges get 2 extra pixels, and pt must be
// relative to the track, like the rectangles.
t_event *track_findEvent(t_tltrack *t, long time, t_point pt)
{
    t_event *found = nullptr;
    long best = 0x7ffffff;
    for (t_event *e = t->tr_event; e && e->e_start <= time; e = e->e_next) {
        if (time > static_cast<long>(e->e_start) + e->e_duration)
            continue;
        const t_rect &r = *e->e_rect;
        if (pt.h < r.left || pt.h >= r.right + 2 || pt.v < r.top || pt.v >= r.bottom + 2)
            continue;
        const long area = static_cast<long>(r.right + 2 - r.left) * (r.bottom + 2 - r.top);
        if (area < best || (area == best && found && event_selected(e))) {
            best = area;
            found = e;
        }
    }
    return found;
}

t_event *track_eventMenu(t_messagelist *reg, t_tltrack *t, t_editor *ed, t_point pt)
{
    if (!ed || !ed->ed_menuFN)
        return nullptr;
    t_timeline *x = t->tr_parent;
    const long time = track_posToMS(t, pt.h);
    // The time is taken from the horizontal position, and the vertical one is made relative to the
    // track before the editor sees it.
    pt.v = static_cast<short>(pt.v - t->tr_vOffset);
    t_rect clip;
    track_clipBegin(t, &clip);
    timeline_setSymbol(x);
    timeline_seteditorparent(x);
    t_event *e = ed->ed_menuFN(
        reg && reg->ml_type ? reg->ml_type->dt_name : nullptr, reg ? reg->ml_name : nullptr, t,
        reg && reg->ml_obj ? reg->ml_obj->obj : nullptr, time, pt, reg ? reg->ml_objName : nullptr);
    timeline_seteditorparent(nullptr);
    timeline_TLEnd(x);
    track_clipEnd(t);
    if (!e)
        return nullptr;
    e->e_rect->top = static_cast<short>(e->e_rect->top - t->tr_vOffset);
    e->e_rect->bottom = static_cast<short>(e->e_rect->bottom - t->tr_vOffset);
    if (reg) {
        e->e_assoc = reg->ml_obj;
        e->e_o = reg->ml_obj ? reg->ml_obj->obj : nullptr;
    }
    e->e_edit = ed;
    // The old selection goes first, so that the count is 1 when track_selectEvent runs and an
    // editable new event becomes the target.
    track_unselectAllEvents(t);
    track_insertEvent(t, e);
    track_eventvis(t, e);
    track_spoolEvent(t, e);
    track_selectEvent(t, e);
    t->tr_mode = e->e_editable ? kTrModeEvent : kTrModeEvents;
    track_locateEvents(t, *t->tr_currentTime);
    timeline_dirty(x);
    return e;
}

// ---- Markers ----

void track_markers(t_tltrack *t, t_outlet *o)
{
    static t_symbol *ps_marker = gensym("marker");
    static t_symbol *ps_append = gensym("append");
    // Markers without a label are passed over; the rest go out in order of time, one "append"
    // each.
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (e->e_message == ps_marker && e->e_label) {
            t_atom a;
            a.a_type = A_SYM;
            a.a_w.w_sym = e->e_label;
            outlet_anything(o, ps_append, 1, &a);
        }
}

long track_search(t_tltrack *t, t_symbol *name)
{
    static t_symbol *ps_marker = gensym("marker");
    // Names are compared as symbols, and with several markers of one name the earliest is used.
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (e->e_message == ps_marker && e->e_label == name) {
            timeline_locate(t->tr_parent, e->e_start);
            return 1;
        }
    return 0;
}

long track_maxTime(t_tltrack *t)
{
    long end = 0;
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (!e->e_next)
            end = static_cast<long>(e->e_start) + e->e_duration;
    return end;
}

// ---- Visibility ----

void track_vis(t_tltrack *t)
{
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (method m = event_method(e, "eventvis"))
            call_in_window(e, m);
}

void track_eventvis(t_tltrack *, t_event *e)
{
    if (method m = event_method(e, "eventvis"))
        call_in_window(e, m);
}

void track_invis(t_tltrack *t)
{
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (method m = event_method(e, "eventinvis"))
            call_in_window(e, m);
}

// ---- The event clipboard ----

t_binbuf *&track_eventClipboard()
{
    // Returned by reference so that track_copySelection can create the buffer in place; it is null
    // until then and is afterwards emptied and reused.
    static t_binbuf *s_buffer = nullptr;
    return s_buffer;
}

void track_copySelection(t_tltrack *t, t_binbuf **buffer)
{
    if (!*buffer)
        *buffer = binbuf_new();
    else
        binbuf_clear(*buffer);
    if (!*buffer)
        return;
    bool first = true;
    for (t_event *e = t->tr_event; e; e = e->e_next) {
        if (!event_selected(e))
            continue;
        // The list is sorted, so the first selected event is the earliest and gives the zero
        // point. Its start is lent to each event only while it saves itself: events at 1000 and
        // 1500 are written as 0 and 500 and keep their real times.
        if (first) {
            t->tr_selBufStartTime = e->e_start;
            first = false;
        }
        if (method m = event_method(e, "psave")) {
            const int32_t start = e->e_start;
            e->e_start = start - t->tr_selBufStartTime;
            call_method<void *(t_event *, t_binbuf *)>(m, e, *buffer);
            e->e_start = start;
        }
    }
}

void track_pasteSelBuffer(t_tltrack *t, t_binbuf *buffer, long offset, long dy)
{
    if (!buffer)
        return;
    track_unselectAllEvents(t);
    // The saved lines begin with #TR, so binding that name to this track is what sends the events
    // here, whichever track they came from.
    t->tr_saveThing = symbol_thing(sym_TR());
    symbol_setthing(sym_TR(), &t->tr_ob);
    // track_event adds these to each line's start, top and bottom. They are global and have to
    // return to 0 after the read, or every event read later would be shifted too.
    g_track_offset_t = offset + *t->tr_currentTime;
    g_track_offset_y = clamp16(dy);
    // The pasted events are the ones the reader adds: remember what was there.
    std::vector<t_event *> before;
    for (t_event *e = t->tr_event; e; e = e->e_next)
        before.push_back(e);
    {
        LockoutGuard lockout;
        binbuf_eval(buffer, 0, nullptr, nullptr);
    }
    g_track_offset_t = 0;
    g_track_offset_y = 0;
    // The old binding returns only if its object still lives after the lines have run; otherwise
    // the name is left empty.
    symbol_setthing(sym_TR(), t->tr_saveThing && is_live_object(t->tr_saveThing) ? t->tr_saveThing : nullptr);
    t->tr_saveThing = nullptr;
    if (!is_track(t))
        return;
    for (t_event *e = t->tr_event; e; e = e->e_next)
        if (std::find(before.begin(), before.end(), e) == before.end()) {
            track_makeEventRect(t, e, 0);
            track_spoolEvent(t, e);
        }
    window_adjust_scroll(t->tr_parent);
    timeline_dirty(t->tr_parent);
}

void track_duplicateSelection(t_tltrack *t)
{
    t_binbuf *b = nullptr;
    track_copySelection(t, &b);
    if (!b)
        return;
    // Taking off the current time cancels what the paste adds. With the first event at 1000, 10
    // pixels worth 50 ms and a current time of 400, the offset is 650 and the copy starts at 1050.
    track_pasteSelBuffer(t, b, track_pixToMS(t, 10) + t->tr_selBufStartTime - *t->tr_currentTime, 10);
    freeobject(b);
}

} // namespace qib::tl

using namespace qib;
using namespace qib::tl;

// ---- The event operations plug-ins call ----

extern "C" {

void event_new(t_event *e, t_tltrack *track, t_symbol *datatype, t_symbol *message, t_symbol *editor,
               t_symbol *label, long start, long duration, long flags, t_box *box)
{
    if (!e)
        return;
    // Clears all but the object header, which must be set up before the call because the method
    // lookups below use it.
    std::memset(reinterpret_cast<char *>(e) + sizeof(t_object), 0, sizeof(t_event) - sizeof(t_object));
    t_smallbox *b = nullptr;
    if (box) {
        b = reinterpret_cast<t_smallbox *>(box);
        box->b_growy = (flags & EVENT_GROWY) != 0;
        box->b_growboth = (flags & EVENT_GROWBOTH) != 0;
        box->b_nogrow = (flags & EVENT_NOGROW) != 0;
        box->b_spooled = 0;
        // The rectangle is the box's own, so moving one moves the other. The box stays the
        // caller's, and e_smallbox at 0 keeps event_free from releasing it.
        e->e_rect = reinterpret_cast<t_rect *>(&box->b_rect);
        e->e_smallbox = 0;
    } else {
        b = reinterpret_cast<t_smallbox *>(getbytes(sizeof(t_smallbox)));
        if (b)
            std::memset(b, 0, sizeof(t_smallbox));
        else
            b = nullptr;
        if (b) {
            b->b_growy = (flags & EVENT_GROWY) != 0;
            b->b_growboth = (flags & EVENT_GROWBOTH) != 0;
            b->b_nogrow = (flags & EVENT_NOGROW) != 0;
            e->e_rect = &b->bx.o_size.o_rect;
            // Marks the small box as the event's property, to be released in event_free.
            e->e_smallbox = 1;
        }
    }
    e->e_box = b;
    if (!e->e_rect) {
        // Without memory for a box the rectangle lives in the event's own scratch field.
        static thread_local t_rect dummy;
        e->e_rect = &dummy;
    }
    e->e_constantWidth = (flags & EVENT_CONSTANTWIDTH) != 0;
    e->e_wantOffset = 0;
    // An event counts as editable if its class answers "click" or "key"; only such an event is
    // activated and edited as a target.
    e->e_editable = zgetfn(&e->e_obj, gensym("click")) || zgetfn(&e->e_obj, gensym("key"));
    e->e_preview = track ? track->tr_preview : 1;
    e->e_track = track;
    e->e_message = message;
    e->e_dataType = datatype;
    e->e_editor = editor;
    e->e_label = label;
    e->e_start = static_cast<int32_t>(std::clamp<long>(start, 0, INT32_MAX));
    e->e_duration = static_cast<int32_t>(std::clamp<long>(duration, 0, INT32_MAX));
    e->e_eventID = 0;
}

void event_box(t_event *e, long top, long bottom)
{
    if (!e || !e->e_track)
        return;
    t_tltrack *t = e->e_track;
    // Sets window coordinates from the event's times and a top and bottom relative to the track.
    // track_event and track_eventMenu take the track's offset off again, so editors can call this
    // while making the event.
    e->e_rect->left = track_MSToPos(t, e->e_start);
    e->e_rect->right = track_MSToPos(t, static_cast<long>(e->e_start) + e->e_duration);
    e->e_rect->top = clamp16(top + t->tr_vOffset);
    e->e_rect->bottom = clamp16(bottom + t->tr_vOffset);
}

void event_save(t_event *e, t_atom *argv)
{
    if (!e || !argv)
        return;
    auto sym = [](t_atom &a, t_symbol *s) {
        a.a_type = A_SYM;
        a.a_w.w_sym = s ? s : gensym("");
    };
    // Fills nine atoms, so argv needs at least that many. The first two address the line to the
    // track's "event" method, the other seven come in the order track_event expects, and an
    // editor's own atoms follow from index 9.
    sym(argv[0], gensym("#TR"));
    sym(argv[1], gensym("event"));
    sym(argv[2], e->e_dataType);
    sym(argv[3], e->e_editor);
    sym(argv[4], e->e_message);
    set_long(argv[5], e->e_start);
    set_long(argv[6], e->e_duration);
    set_long(argv[7], e->e_rect->top);
    set_long(argv[8], e->e_rect->bottom);
}

short event_offsetRect(t_event *e)
{
    if (!e || !e->e_track)
        return 0;
    short off = e->e_track->tr_vOffset;
    e->e_rect->top = static_cast<short>(e->e_rect->top + off);
    e->e_rect->bottom = static_cast<short>(e->e_rect->bottom + off);
    return off;
}

void event_avoidRect(t_event *e, short dialog)
{
    if (!e || !e->e_track)
        return;
    // Works on a copy, so the stored rectangle stays relative to the track.
    t_rect r = *e->e_rect;
    r.top = static_cast<short>(r.top + e->e_track->tr_vOffset);
    r.bottom = static_cast<short>(r.bottom + e->e_track->tr_vOffset);
    patcher_avoidrect(&e->e_track->tr_parent->tl_p, &r, dialog);
}

void event_schedule(t_event *e, method fn, void *thing, void *arg, long delay, long flags)
{
    if (!e || !e->e_track || !fn)
        return;
    linkthing_new(&e->e_track->tr_linkThing, nullptr, e, fn, thing, arg, delay, flags);
}

void event_spool(t_event *e)
{
    if (!e || !e->e_track)
        return;
    // Off the main thread only the flag is set; the main thread's redraw takes the event.
    if (!is_main_thread()) {
        track_redraw(e->e_track, kTrackEvents);
        return;
    }
    track_spoolEvent(e->e_track, e);
}

} // extern "C"

namespace qib::tl {

t_object *event_clock(t_event *e)
{
    t_timeline *x = e->e_track->tr_parent;
    // Null when no clock name is set, when it is ps_, or when nothing is bound to it.
    return x->tl_setclock && x->tl_setclock != ps_ ? symbol_thing(x->tl_setclock) : nullptr;
}

t_patcher *event_patcher(t_event *e) { return &e->e_track->tr_parent->tl_p; }

void event_boxToDuration(t_event *e)
{
    // The reverse of event_box for the right edge: an edge at 2000 ms and a start of 1500 give
    // 500. An edge left of the start gives 0, never a negative duration.
    e->e_duration =
        static_cast<int32_t>(std::max<long>(0, track_posToMS(e->e_track, e->e_rect->right) - e->e_start));
}

bool event_ptInGrow(t_event *e, t_point pt)
{
    if (!e->e_box || e->e_box->b_nogrow)
        return false;
    const t_rect &r = *e->e_rect;
    // With the bottom right corner at 100, 40 the grip covers 98 to 102 across and 37 to 42 down.
    // The point has to be in the same coordinates as the rectangle.
    return pt.h >= r.right - 2 && pt.h <= r.right + 2 && pt.v >= r.bottom - 3 && pt.v <= r.bottom + 2;
}

void event_fixwidth(t_event *e)
{
    post("event_fixwidth");
    track_spoolEvent(e->e_track, e);
    if (method m = event_method(e, "fixwidth"))
        call_in_window(e, m);
}

void event_free(t_event *e)
{
    // Frees only a box that event_new allocated. Clearing both fields makes a second call
    // harmless.
    if (e->e_smallbox && e->e_box)
        freebytes(e->e_box, sizeof(t_smallbox));
    e->e_box = nullptr;
    e->e_smallbox = 0;
}

} // namespace qib::tl
