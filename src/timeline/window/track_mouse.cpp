// Clicks a track receives: in its header (the number selects it, the name starts editing, the
// icon opens the action or its file menu, the mute icon toggles) and in its event area (select,
// move, resize or play events, hand the click to the event's editor, draw a selection box, or
// offer the add-event menu when the mouse is held still on empty space). Every drag runs in the
// window's drag loop. Main thread only.
#include <algorithm>
#include <cstdio>

#include "platform/gfx/region.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"
#include "toolkit/drag.h"
#include "toolkit/menus_system.h"
#include "toolkit/textedit.h"

namespace qib::tl {

using namespace tlw;

// Turns a press in a track into a selection, an edit, a message or a drag. track_click picks the
// target track and the area hit, and track_clickEdit decides what a press on an event or on empty
// space means. Each event-area drag stores its state in the statics below, sets a track mode and
// passes a callback to qib_drag. While the button is down, that callback lets timeline_autoscroll
// drive an operation function. On release it removes the xor outline, commits the result, and
// settles the track in mode 3 or 4.
char g_track_timeline_holding = 0;

namespace {

constexpr long kCmd = 0x100, kShift = 0x200, kOption = 0x800;

// The operation functions receive the timeline but not the track, so the drag leaves it here. Null
// means that no event-area drag is running, and they then do nothing.
t_tltrack *s_track = nullptr;
t_event *s_stretch = nullptr;
bool s_box_shift = false;
t_point s_box_origin{};
// Tick count at the press on empty space; -1 once the add-event menu has been offered for it.
long s_box_ticks = 0;
// Set once the pointer has left the hold zone and the box may have been drawn; the release then
// knows whether there is an xor frame to remove.
bool s_moved_box = false;

short clamp_v(t_tltrack *tr, int v)
{
    // Both ends are allowed: a track at 51 with height 60 gives rows 51 to 111.
    return static_cast<short>(std::clamp<int>(v, tr->tr_vOffset, tr->tr_vOffset + tr->tr_height));
}

gfx::Rect window_rect(t_tltrack *tr, t_event *e)
{
    gfx::Rect r = grect(*e->e_rect);
    r.top = static_cast<int16_t>(r.top + tr->tr_vOffset);
    r.bottom = static_cast<int16_t>(r.bottom + tr->tr_vOffset);
    return r;
}

// True when the one selected event can go on being edited. The drags end in mode 4 in that case
// and in mode 3 otherwise.
bool only_editable_target(t_tltrack *tr)
{
    return tr->tr_targetEvent && tr->tr_targetEvent->e_editable && tr->tr_selCount == 1 &&
           tr->tr_editMode == 0;
}

void draw_sel_outline(t_tltrack *tr)
{
    if (!sel_rgn(tr))
        return;
    // A copy is shifted, so the track's region stays where the drag began and tr_selDelta remains
    // measured from there.
    gfx::RgnHandle r = gfx::NewRgn();
    gfx::CopyRgn(sel_rgn(tr), r);
    gfx::OffsetRgn(r, tr->tr_selDelta.h, tr->tr_selDelta.v);
    myDrawGrayRgn(r);
    gfx::DisposeRgn(r);
}

// Shows the times at the left and right edges of the whole selection's bounding box at its dragged
// position, not those of a single event.
void show_region_times(t_tltrack *tr)
{
    if (!sel_rgn(tr))
        return;
    gfx::Rect b;
    gfx::GetRegionBounds(sel_rgn(tr), &b);
    long a = track_posToMS(tr, b.left + tr->tr_selDelta.h);
    long z = track_posToMS(tr, b.right + tr->tr_selDelta.h);
    timeline_drawDragTime(tr->tr_parent, a, z);
}

// ---- Moving the selection ----

long drag_move_op(t_timeline *tl, t_point pt, long, t_rect *r, long op)
{
    t_tltrack *tr = s_track;
    if (!tr)
        return 0;
    // Operations 2 and 3 both xor the outline, so one takes away what the other drew as long as
    // tr_selDelta is unchanged between them. Operation 4 is where the delta changes, so the old
    // outline must be gone before it runs.
    switch (op) {
    case 1:
        if (r)
            *r = trect(mkrect(0, 0, 0, 0));
        break;
    case 2:
    case 3:
        draw_sel_outline(tr);
        break;
    case 4: {
        gfx::Rect b{};
        if (sel_rgn(tr))
            gfx::GetRegionBounds(sel_rgn(tr), &b);
        int zero_x = timeline_MSToPos(tl, 0);
        // Keeps the selection's left edge from passing time 0. With that edge at 120 and time 0 at
        // 100, a pull of 50 pixels to the left is cut to 20. Vertically the pointer is held within
        // the track.
        int dh = std::max(zero_x - b.left, pt.h - tr->tr_mouseDown.h);
        int y = clamp_v(tr, pt.v);
        tr->tr_selDelta = tpt(dh, y - tr->tr_mouseDown.v);
        if (r)
            *r = trect(mkrect(0, 0, 0, 0));
        break;
    }
    case 5:
        show_region_times(tr);
        break;
    default:
        break;
    }
    return 0;
}

void do_drag_move(t_tltrack *tr, t_point pt, long button)
{
    t_timeline *tl = tr->tr_parent;
    if (button) {
        timeline_autoscroll(tl, pt, reinterpret_cast<method>(drag_move_op));
        return;
    }
    timeline_eraseDragTime(tl);
    // Xors away the last outline, so tr_selDelta must not be touched before this point.
    draw_sel_outline(tr);
    // A release left of time 0 counts as time 0.
    long t = track_posToMS(tr, std::max<int>(pt.h, timeline_MSToPos(tl, 0)));
    int dv = tr->tr_selDelta.v;
    // A press and release without movement moves nothing. A purely vertical move skips the scroll
    // bar update, since no time changed.
    if (t != tr->tr_downTime || dv != 0) {
        track_moveEvents(tr, t - tr->tr_downTime, dv, 0);
        track_locateEvents(tr, tl->tl_currentTime);
        if (t != tr->tr_downTime)
            timeline_adjustScroll(tl);
    }
    if (sel_rgn(tr)) {
        gfx::DisposeRgn(sel_rgn(tr));
        // Cleared so that later outline and readout calls see that there is no region, instead of
        // using a disposed one.
        sel_rgn(tr) = nullptr;
    }
    track_modeControl(tr, only_editable_target(tr) ? 4 : 3);
    s_track = nullptr;
}

void drag_move_method(void *arg, t_point pt, long button)
{
    do_drag_move(static_cast<t_tltrack *>(arg), pt, button);
}

// ---- Resizing an event ----

long drag_stretch_op(t_timeline *tl, t_point pt, long, t_rect *r, long op)
{
    t_event *e = s_stretch;
    t_tltrack *tr = s_track;
    if (!e || !tr)
        return 0;
    gfx::Rect w = window_rect(tr, e);
    // The band runs from the event's top left corner to tr_prevDown. It is computed before the
    // switch, so operations 2, 3 and 5 use the corner that operation 4 last stored.
    gfx::Rect band = mkrect(w.left, w.top, tr->tr_prevDown.h, tr->tr_prevDown.v);
    switch (op) {
    case 1:
        if (r)
            *r = trect(band);
        break;
    case 2:
    case 3: {
        t_rect b = trect(band);
        FrameXorGrayRect(&b);
        break;
    }
    case 4: {
        bool growboth = event_growboth(e);
        // An event that cannot grow in both directions keeps its bottom edge, whatever the
        // pointer's height.
        tr->tr_prevDown = tpt(pt.h, growboth ? pt.v : w.bottom);
        if (r)
            *r = trect(mkrect(w.left, w.top, tr->tr_prevDown.h, tr->tr_prevDown.v));
        break;
    }
    case 5: {
        long a = track_posToMS(tr, band.left), z = track_posToMS(tr, band.right);
        // With the option key down the readout gives the duration, otherwise the start and end
        // times. At most 63 characters of duration plus the 4 of the prefix fit in text.
        if (host_option_down()) {
            char dur[64] = "", text[80];
            mSecsToTimeFormat(tl, z - a, dur);
            std::snprintf(text, sizeof text, "Dur %s", dur);
            timeline_drawDragParam(tl, text);
        } else {
            timeline_drawDragTime(tl, a, z);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

void do_drag_stretch(t_tltrack *tr, t_point pt, long button)
{
    t_timeline *tl = tr->tr_parent;
    t_event *e = s_stretch;
    if (!e)
        return;
    if (button) {
        timeline_autoscroll(tl, pt, reinterpret_cast<method>(drag_stretch_op));
        return;
    }
    gfx::Rect w = window_rect(tr, e);
    t_rect band = trect(mkrect(w.left, w.top, tr->tr_prevDown.h, tr->tr_prevDown.v));
    FrameXorGrayRect(&band);
    // The old frame and the old picture have to go while e_rect still describes them. The new
    // edges are set only after that.
    track_unshowEventSelected(tr, e);
    track_eraseEvent(tr, e);
    // A resized event stays at least 2 pixels wide: with its left edge at 100, a release at 90
    // gives a right edge of 102. The height below has the same minimum, with the pointer first
    // made relative to the track.
    e->e_rect->right = static_cast<short>(std::max<int>(e->e_rect->left + 2, pt.h));
    if (event_growboth(e))
        e->e_rect->bottom = static_cast<short>(std::max<int>(e->e_rect->top + 2, pt.v - tr->tr_vOffset));
    // The duration follows from the new width, so this has to come after the right edge is set.
    track_fixEventTime(tr, e);
    track_spoolEventLast(tr, e);
    wind_dirty(tl->tl_wind);
    timeline_eraseDragTime(tl);
    track_modeControl(tr, only_editable_target(tr) ? 4 : 3);
    s_stretch = nullptr;
    s_track = nullptr;
}

void drag_stretch_method(void *arg, t_point pt, long button)
{
    do_drag_stretch(static_cast<t_tltrack *>(arg), pt, button);
}

// ---- The selection box ----

long drag_select_op(t_timeline *tl, t_point pt, long, t_rect *r, long op)
{
    t_tltrack *tr = s_track;
    if (!tr)
        return 0;
    switch (op) {
    case 1:
        if (r)
            *r = trect(mkrect(0, 0, 0, 0));
        break;
    case 2:
        FrameXorGrayRect(&tr->tr_selectionBox);
        break;
    case 3:
        // Selection is worked out again for the present box at each of these steps, so events
        // change state while the box is still being dragged.
        track_selectInBox(tr, &tr->tr_selectionBox, s_box_shift);
        FrameXorGrayRect(&tr->tr_selectionBox);
        break;
    case 4: {
        // The anchor is kept as a time and converted anew, so it stays on the same moment when the
        // display scrolls during the drag.
        int x0 = timeline_MSToPos(tl, tr->tr_selStart);
        int y0 = tr->tr_mouseDown.v;
        int y1 = clamp_v(tr, pt.v);
        tr->tr_selEnd = track_posToMS(tr, pt.h);
        // The smaller and larger coordinates are sorted out here, so dragging left or up gives a
        // proper rectangle too.
        tr->tr_selectionBox = trect(
            mkrect(std::min<int>(x0, pt.h), std::min(y0, y1), std::max<int>(x0, pt.h), std::max(y0, y1)));
        if (r)
            *r = trect(mkrect(0, 0, 0, 0));
        break;
    }
    case 5:
        if (!g_track_timeline_holding)
            timeline_drawDragTime(tl, track_posToMS(tr, tr->tr_selectionBox.left),
                                  track_posToMS(tr, tr->tr_selectionBox.right));
        break;
    default:
        break;
    }
    return 0;
}

void end_select_box(t_tltrack *tr)
{
    t_timeline *tl = tr->tr_parent;
    timeline_eraseDragTime(tl);
    // Without movement no box was drawn, and an xor here would draw one instead of removing it.
    if (s_moved_box)
        FrameXorGrayRect(&tr->tr_selectionBox);
    track_modeControl(tr, only_editable_target(tr) ? 4 : 3);
    track_unmarkSelectedEvents(tr);
    g_track_timeline_holding = 0;
    s_track = nullptr;
}

void do_drag_select(t_tltrack *tr, t_point pt, long button)
{
    t_timeline *tl = tr->tr_parent;
    if (!button) {
        end_select_box(tr);
        return;
    }
    if (g_track_timeline_holding) {
        int dx = pt.h - s_box_origin.h, dy = pt.v - s_box_origin.v;
        // Up to 3 pixels either way still counts as holding. From a press at (200, 100), a pointer
        // at (203, 97) is held still and one at (204, 100) starts the box.
        bool near = dx >= -3 && dx <= 3 && dy >= -3 && dy <= 3;
        if (near) {
            if (s_box_ticks >= 0 && tl_ticks() - s_box_ticks > 25) {
                // Held still: the add-event menu instead of a box.
                s_box_ticks = -1;
                g_track_timeline_holding = 0;
                // The drag is ended and s_track cleared before the menu opens, so the box
                // operation finds no track to work on while the menu is up.
                qib_enddrag();
                track_unmarkSelectedEvents(tr);
                s_track = nullptr;
                track_modeControl(tr, 5);
                track_popup(tr, pt);
                return;
            }
            return;
        }
        // Leaving the zone once settles the matter: coming back to the starting point does not
        // bring up the menu in the same drag.
        g_track_timeline_holding = 0;
    }
    s_moved_box = true;
    timeline_autoscroll(tl, pt, reinterpret_cast<method>(drag_select_op));
}

void drag_select_method(void *arg, t_point pt, long button)
{
    do_drag_select(static_cast<t_tltrack *>(arg), pt, button);
}

} // namespace

// Derives the duration from the pixel width, so it is as coarse as the current zoom. The start
// time is not touched.
void track_fixEventTime(t_tltrack *tr, t_event *e)
{
    if (tr && e)
        e->e_duration = track_pixToMS(tr, e->e_rect->right - e->e_rect->left);
}

// Bit 0 of the mark remembers which events were selected when a shift drag began.
// track_selectInBox toggles against that memory, and the marks are cleared when the drag ends.
void track_markSelectedEvents(t_tltrack *tr)
{
    for (t_event *e = tr->tr_event; e; e = e->e_next)
        event_setmark(e, event_selected(e) ? 1 : 0);
}

void track_unmarkSelectedEvents(t_tltrack *tr)
{
    for (t_event *e = tr->tr_event; e; e = e->e_next)
        event_setmark(e, 0);
}

void track_selectInBox(t_tltrack *tr, const t_rect *box, long toggle)
{
    if (!tr || !box)
        return;
    gfx::Rect b = grect(*box);
    // The box arrives in window coordinates and the event rectangles are relative to the track, so
    // the box is moved to match them.
    b.top = static_cast<int16_t>(b.top - tr->tr_vOffset);
    b.bottom = static_cast<int16_t>(b.bottom - tr->tr_vOffset);
    for (t_event *e = tr->tr_event; e; e = e->e_next) {
        gfx::Rect r = grect(*e->e_rect), meet;
        // A box of no area still meets the events it crosses.
        gfx::Rect bb = b;
        if (bb.right == bb.left)
            ++bb.right;
        if (bb.bottom == bb.top)
            ++bb.bottom;
        bool inside = gfx::SectRect(&bb, &r, &meet);
        bool want;
        if (!toggle) {
            want = inside;
        } else {
            // Working from the mark and not from the present selection lets the box grow and
            // shrink without flipping an event at each step. An event selected at the start has
            // mark 1; inside the box it is unselected with mark 3, and when the box leaves it is
            // selected again with mark 1.
            int mark = event_mark(e);
            bool was = mark & 1;
            if (inside) {
                want = !was;
                if (was)
                    event_setmark(e, mark | 2);
            } else {
                want = was;
                event_setmark(e, mark & 1);
            }
        }
        // Only a real change is passed on, so repeated calls with the same box do no selection
        // work.
        if (want && !event_selected(e))
            track_selectEvent(tr, e);
        else if (!want && event_selected(e))
            track_unselectEvent(tr, e);
    }
}

// Tells whether a press on an event being edited should move it instead of going to its editor.
// The event is asked first: 1 means inside and -1 outside. Without such an answer, the press
// counts as outside when it is within one pixel of an edge.
long track_ptOutsideEvent(t_tltrack *tr, t_point pt, t_event *e)
{
    gfx::Rect w = window_rect(tr, e);
    short answer = 0;
    t_rect tw = trect(w);
    if (event_call_idle(e, &tw, &answer)) {
        if (answer == 1)
            return 0;
        if (answer == -1)
            return 1;
    }
    auto near = [](int a, int b) { return a - b >= -1 && a - b <= 1; };
    // The right and bottom edges are exclusive, hence the -1. For rows 60 to 80 the border covers
    // rows 59 to 61 and 78 to 80.
    return near(pt.v, w.top) || near(pt.v, w.bottom - 1) || near(pt.h, w.left) || near(pt.h, w.right - 1);
}

// The caller must have set tr_downTime and tr_mouseDown, because both the drag distance and the
// final time shift are measured from them.
void track_dragMove(t_tltrack *tr, t_point pt)
{
    t_timeline *tl = tr->tr_parent;
    track_selRgn(tr);
    tr->tr_selDelta = tpt(0, 0);
    // This first outline is the one that the next xor takes away, so the delta has to be zero
    // before it is drawn.
    draw_sel_outline(tr);
    gfx::Rect b{};
    if (sel_rgn(tr))
        gfx::GetRegionBounds(sel_rgn(tr), &b);
    tr->tr_selDown = tpt(pt.h - b.left, pt.v - b.top);
    show_region_times(tr);
    track_modeControl(tr, 6);
    // Set before qib_drag starts, because the operation functions depend on it; the same holds for
    // s_stretch in track_dragStretch.
    s_track = tr;
    g_timeline_box = trect(mkrect(0, 0, 0, 0));
    timeline_autoscrollStart(pt);
    wind_noworrymove(1);
    drag_hysteresis(pt, 2);
    qib_drag(reinterpret_cast<method>(drag_move_method), tr, pt);
    (void)tl;
}

void track_dragStretch(t_tltrack *tr, t_event *e, t_point pt)
{
    gfx::Rect w = window_rect(tr, e);
    short v = event_growboth(e) ? pt.v : w.bottom;
    // This corner and the band drawn from it must agree, since the drag erases the band by
    // recomputing it from tr_prevDown.
    tr->tr_prevDown = tpt(pt.h, v);
    t_rect band = trect(mkrect(w.left, w.top, pt.h, v));
    FrameXorGrayRect(&band);
    track_modeControl(tr, 8);
    s_track = tr;
    s_stretch = e;
    g_timeline_box = trect(w);
    timeline_autoscrollStart(pt);
    wind_noworrymove(1);
    drag_hysteresis(pt, 2);
    qib_drag(reinterpret_cast<method>(drag_stretch_method), tr, pt);
}

void track_dragSelect(t_tltrack *tr, t_point pt, long modifiers)
{
    t_timeline *tl = tr->tr_parent;
    s_box_shift = (modifiers & kShift) != 0;
    s_box_ticks = tl_ticks();
    s_box_origin = pt;
    s_moved_box = false;
    g_track_timeline_holding = 1;
    // With shift the present selection is remembered and toggled; without it the selection is
    // emptied and the box starts afresh.
    if (s_box_shift)
        track_markSelectedEvents(tr);
    else
        track_unselectAllEvents(tr);
    long t = track_posToMS(tr, pt.h);
    tr->tr_selStart = tr->tr_selEnd = t;
    // The box starts with no area, so the first xor that should remove it has no pixels to change.
    // There is no drag_hysteresis call here: do_drag_select applies its own 3 pixel limit.
    tr->tr_selectionBox = trect(mkrect(pt.h, pt.v, pt.h, pt.v));
    timeline_drawDragTime(tl, t, t);
    track_modeControl(tr, 7);
    s_track = tr;
    g_timeline_box = trect(mkrect(0, 0, 0, 0));
    timeline_autoscrollStart(pt);
    wind_noworrymove(1);
    qib_drag(reinterpret_cast<method>(drag_select_method), tr, pt);
}

void track_clickName(t_tltrack *tr, t_point pt, long selectall, long modifiers)
{
    if (!tr || !tr->tr_active || tr->tr_editMode == 2)
        return;
    te::Record *te = track_namerecord(tr);
    if (!te)
        return;
    ReCalcNameBox(te, &tr->tr_textPane);
    gfx::Rect frame = grect(tr->tr_textPane);
    gfx::InsetRect(&frame, -2, -2);
    // The first press starts editing with a copy of the name, fully selected, so typing replaces
    // it. Later presses place the insertion point, or extend the selection with shift, unless the
    // caller asks to select everything again.
    if (tr->tr_mode != 2) {
        track_modeControl(tr, 2);
        {
            PenGuard guard;
            fore_black();
            gfx::FrameRect(&frame);
        }
        const char *name = tr->tr_name ? tr->tr_name->s_name : "";
        int n = 0;
        while (name[n])
            ++n;
        te::TESetText(name, n, te);
        te::TESetSelect(0, te::kMaxText, te);
    } else if (selectall) {
        PenGuard guard;
        fore_black();
        gfx::FrameRect(&frame);
        te::TESetSelect(0, te::kMaxText, te);
    } else {
        te::TEClick(gpt(pt), (modifiers & kShift) != 0, te, static_cast<uint32_t>(tl_ticks()), 30);
    }
    gfx::Rect pane = grect(tr->tr_textPane);
    {
        PenGuard guard;
        back_white();
        gfx::EraseRect(&pane);
        // The record is redrawn over an erased pane, because the text, the selection or the box
        // may have changed above.
        te::TEUpdate(&pane, te);
    }
    te::TEActivate(te);
}

namespace {

t_tltrack *s_menu_track = nullptr;
long s_menu_ticks = 0;
bool s_menu_shown = false;

void show_file_menu(t_tltrack *tr)
{
    t_timeline *tl = tr->tr_parent;
    t_menu m = sysmenu_new(4201, "Template");
    sysmenu_appenditem(m, "Run Template\xC9");
    sysmenu_appenditem(m, "Save Track as Template\xC9");
    short font = 3, size = 10;
    sysmenu_setfont(m, &font, &size);
    t_wind *w = tl->tl_wind;
    long r = sysmenu_popup(m, static_cast<short>(w->w_y1 + tr->tr_actionIconBox.top),
                           static_cast<short>(w->w_x1 + tr->tr_actionIconBox.right + 1), 1);
    sysmenu_setfont(m, &font, &size);
    sysmenu_dispose(m);
    // The low 16 bits hold the chosen item, counted from 1; 0 means that nothing was chosen.
    short item = static_cast<short>(r & 0xFFFF);
    if (item >= 1)
        track_fileMenuChoice(tr, item);
}

void file_menu_drag(t_tltrack *tr, t_point, long button)
{
    if (!button) {
        s_menu_track = nullptr;
        return;
    }
    // The menu opens once the button has been held for 11 ticks; an earlier release does nothing.
    // The flag keeps a late callback from opening it twice, and the drag is ended before the menu
    // takes over the mouse.
    if (!s_menu_shown && tl_ticks() - s_menu_ticks >= 11) {
        s_menu_shown = true;
        qib_enddrag();
        s_menu_track = nullptr;
        show_file_menu(tr);
    }
}

void file_menu_method(void *arg, t_point pt, long button)
{
    file_menu_drag(static_cast<t_tltrack *>(arg), pt, button);
}

} // namespace

void track_fileMenu(t_tltrack *tr, t_point pt)
{
    s_menu_track = tr;
    s_menu_ticks = tl_ticks();
    s_menu_shown = false;
    wind_noworrymove(1);
    qib_drag(reinterpret_cast<method>(file_menu_method), tr, pt);
}

void track_clickIcon(t_tltrack *tr, t_point pt, long dbl)
{
    if (dbl) {
        typedmess(&tr->tr_ob, gensym("open"), 0, nullptr);
        return;
    }
    track_fileMenu(tr, pt);
}

void track_clickEdit(t_tltrack *tr, t_point pt, long dbl, long modifiers)
{
    t_timeline *tl = tr->tr_parent;
    short v = clamp_v(tr, pt.v);
    // The row is held within the track here, so later vertical distances start from a point inside
    // it. Hit testing uses the same point relative to the track's top.
    tr->tr_prevDown = tr->tr_mouseDown = tpt(pt.h, v);
    long t = track_posToMS(tr, pt.h);
    t_point local = tpt(pt.h, v - tr->tr_vOffset);
    t_event *e = track_findEvent(tr, t, local);
    if (e) {
        if (modifiers & kCmd) {
            track_playEventNow(tr, e);
            return;
        }
        // Tested before any selection logic, so resizing an event leaves the selection as it was.
        if (tr->tr_editMode != 2 && event_ptInGrow(e, local)) {
            track_dragStretch(tr, e, pt);
            return;
        }
        if (e == tr->tr_targetEvent) {
            if (tr->tr_mode == 4) {
                // In mode 4 a press on the border closes the event's editor and moves the event,
                // while a press inside belongs to the editor. If the edit mode is not 0, an inside
                // press is swallowed.
                if (track_ptOutsideEvent(tr, pt, e)) {
                    tr->tr_downTime = t;
                    tr->tr_mouseDown = tpt(pt.h, v);
                    track_modeControl(tr, 4);
                    track_activateEvent(tr, e, 0);
                    track_dragMove(tr, pt);
                } else if (tr->tr_editMode == 0) {
                    track_modeControl(tr, 4);
                    track_clickEventEditor(tr, e, pt, dbl, modifiers);
                }
                return;
            }
            // Opens the event for editing but does not return: the same double click goes on to
            // the selection code below.
            if (e->e_editable && dbl && tr->tr_editMode == 0) {
                track_modeControl(tr, 4);
                track_activateEvent(tr, e, 1);
            }
        }
        tr->tr_downTime = t;
        tr->tr_mouseDown = tpt(pt.h, v);
        if (event_selected(e)) {
            if (modifiers & kShift) {
                track_unselectEvent(tr, e);
                return;
            }
            // A double click that the event handles itself ends here; otherwise it starts a move
            // like a single press.
            if (dbl && event_call_dblclick(e))
                return;
            track_dragMove(tr, pt);
            return;
        }
        if (modifiers & kShift) {
            // Adding a second event ends the editing of the first, since mode 4 is meant for a
            // single selected event.
            if (e->e_editable && tr->tr_selCount == 1 && tr->tr_mode == 4) {
                track_modeControl(tr, 4);
                if (tr->tr_targetEvent)
                    track_activateEvent(tr, tr->tr_targetEvent, 0);
            }
            track_selectEvent(tr, e);
        } else {
            // An unselected event replaces the selection before the drag, so the move carries it
            // alone.
            track_unselectAllEvents(tr);
            track_selectEvent(tr, e);
        }
        track_dragMove(tr, pt);
        return;
    }
    if (modifiers & kOption) {
        track_modeControl(tr, 5);
        track_popup(tr, tpt(pt.h, v));
        return;
    }
    if (dbl) {
        track_modeControl(tr, 1);
        return;
    }
    // Reached by a plain press on empty space. It becomes a selection box if the pointer moves and
    // the add-event menu if it stays still.
    track_dragSelect(tr, tpt(pt.h, v), modifiers);
    (void)tl;
}

void track_click(t_tltrack *tr, t_point pt, long dbl, long modifiers)
{
    if (!tr)
        return;
    t_timeline *tl = tr->tr_parent;
    // Handled before the track is made the target below, because a shift press here calls
    // timeline_noTarget instead.
    if (in_rect(pt, tr->tr_numberBox)) {
        if (modifiers & kShift)
            timeline_noTarget(tl, tr);
        else
            timeline_targetTrackOnly(tl, tr);
        track_modeControl(tr, 1);
        return;
    }
    if (tl->tl_targetTrack != tr)
        timeline_targetTrackOnly(tl, tr);
    if (in_rect(pt, tr->tr_nameBox)) {
        track_clickName(tr, pt, 0, modifiers);
    } else if (in_rect(pt, tr->tr_actionIconBox)) {
        track_clickIcon(tr, pt, dbl);
    } else if (tl->tl_showMute && in_rect(pt, tr->tr_padlockBox)) {
        // Sends the opposite of the present state as a "mute" message to the track's own object
        // instead of setting the field here.
        t_atom a;
        atom_setlong(&a, tr->tr_mute ? 0 : 1);
        typedmess(&tr->tr_ob, gensym("mute"), 1, &a);
    } else if (pt.h > tl->tl_divider && tr->tr_editMode != 2) {
        track_clickEdit(tr, pt, dbl, modifiers);
    } else {
        // Takes what is left: header presses that hit no active box, and event-area presses while
        // the edit mode is 2.
        track_eventList(tr, pt);
    }
}

} // namespace qib::tl
