// Clicks in the timeline window: the scroll bars, the transport buttons, the pop-up buttons, the
// play-position handle and the time-selection bar, the divider, the zoom control, the boundaries
// between tracks and the tracks themselves; the drag with autoscroll that the time-selection and
// track drags share; the display, clock and new-track pop-up menus. Main thread only.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/gfx/region.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"
#include "toolkit/drag.h"
#include "toolkit/menus_system.h"

namespace qib::tl {

using namespace tlw;

// Routes a press by its position to one handler, which either acts at once or prepares drag state
// and hands qib_drag a callback. The callbacks take a non-zero button as the mouse still held and
// zero as the release, where temporary lines come off and the result is committed. Drag state
// lives in the file-level variables below and in timeline fields such as tl_oldXor and
// tl_saveMode, so it must be set before qib_drag is called. The selection drag also goes through
// timeline_autoscroll, which calls back into a drawing function with numbered operations.
t_rect g_timeline_box{};
char g_timeline_scrolling = 0;

namespace {

constexpr long kCmd = 0x100, kShift = 0x200, kOption = 0x800;

// One drag at a time.
t_point s_prev{};
// True while the divider drag has a line on screen at s_prev.h, which must be drawn once more to
// remove it.
bool s_line_drawn = false;
// Zoom level last applied by the drag; timeline_click seeds it from the timeline, so only a change
// of level triggers a zoom.
long s_shown_level = 0;
bool s_autoscroll = false;
t_tltrack *s_height_track = nullptr;
// Vertical position of the height drag's line; -1 means none has been drawn yet.
short s_height_line = -1;
long s_handle_time = 0;
long s_last_scroll = -1000; // tick of the last autoscroll step

long time_at(t_timeline *tl, int x) { return timeline_posToMS(tl, x); }

// A grey exclusive-or line, drawn twice to remove it.
void xor_line(int h1, int v1, int h2, int v2)
{
    PenGuard guard;
    gfx::PenNormal();
    // In exclusive-or mode a second identical line restores the pixels below, so callers must
    // remember the exact coordinates they last drew.
    gfx::PenMode(gfx::patXor);
    gfx::PenPat(&gfx::kGrayPat);
    fore_black();
    line(h1, v1, h2, v2);
}

// ---- Transport buttons ----

void press_action(t_timeline *tl, int k)
{
    switch (k) {
    case kPlay:
        timeline_play(tl);
        break;
    case kLoop:
        timeline_loop(tl);
        break;
    case kStop:
        timeline_stop(tl);
        break;
    case kAhead:
        timeline_locate(tl, tl->tl_currentTime + tl->tl_msPerMaj);
        break;
    case kGoEnd:
        timeline_locate(tl, tl->tl_maxTime);
        break;
    case kBack:
        // Stepping back stops at zero: from 400 with a major division of 1000, the result is 0 and
        // not -600.
        timeline_locate(tl, std::max(0L, static_cast<long>(tl->tl_currentTime - tl->tl_msPerMaj)));
        break;
    case kGoStart:
        timeline_locate(tl, 0);
        break;
    default:
        break;
    }
}

// Drag callback for a pressed transport button. The action has already run in timeline_button, so
// held moves do nothing and only the release redraws.
void button_drag(t_timeline *tl, t_point, long button)
{
    if (button)
        return;
    // The release: the transport picture comes back under the pressed button.
    void *old = wind_setport(tl->tl_wind);
    // ClipRect below replaces the port's clip, so the present one is copied into a region owned
    // here, put back after the drawing and then disposed of.
    gfx::RgnHandle saved = gfx::NewRgn();
    gfx::GetClip(saved);
    gfx::Rect r = grect(tl->tl_whatToInvert);
    gfx::ClipRect(&r);
    timeline_drawTransport(tl);
    gfx::SetClip(saved);
    gfx::DisposeRgn(saved);
    if (old)
        wind_restoreport(old);
}

// ---- Play-position drag ----

long drag_time(t_timeline *tl, int &x)
{
    // x is also an output. When the point maps to time 0 and the view already starts at 0, x snaps
    // to the divider, so time_drag doesn't take it for a position past the left edge and try to
    // scroll.
    long t = time_at(tl, x);
    if (t == 0 && tl->tl_displayTime == 0)
        x = tl->tl_divider;
    return t;
}

// Takes a start time counted without tl_timeOffset, limits it to zero or more, and only then adds
// the offset. A start of -500 therefore shows the timeline from the offset itself.
void scroll_display_to(t_timeline *tl, long start, long flags)
{
    timeline_displayNow(tl, std::max(0L, start) + tl->tl_timeOffset, flags);
}

// Drags the play position. While held, a point past either edge scrolls by one major division and
// a point between them moves the line; the release removes the line, restores the mode and sets
// the position.
void time_drag(t_timeline *tl, t_point pt, long button)
{
    int x = pt.h;
    long t = drag_time(tl, x);
    int W = win_width(tl);
    if (button) {
        if (x < tl->tl_divider) {
            timeline_drawTimeDisplay(tl, tl->tl_displayTime - tl->tl_msPerMaj);
            // The old line has to come off before the view scrolls, because drawing it again only
            // cancels it over the same pixels. Setting tl_oldXor to kNone then records that no
            // line is up.
            if (tl->tl_oldXor != kNone)
                timeline_timeXor(tl, tl->tl_oldXor);
            tl->tl_oldXor = kNone;
            if (tl->tl_displayTime > 0)
                scroll_display_to(tl, tl->tl_displayTime - tl->tl_msPerMaj, 0x402);
            timeline_eraseTimeHandle(tl, 0);
        } else if (x > W - 15) {
            timeline_drawTimeDisplay(tl, t);
            if (tl->tl_oldXor != kNone)
                timeline_timeXor(tl, tl->tl_oldXor);
            tl->tl_oldXor = kNone;
            scroll_display_to(tl, tl->tl_displayTime + tl->tl_msPerMaj, 0x402);
            timeline_eraseTimeHandle(tl, 0);
        } else if (x != tl->tl_oldXor) {
            // Reached only when x differs from the line's position, so a still mouse causes no
            // redrawing here.
            timeline_drawTimeDisplay(tl, t);
            if (tl->tl_oldXor != kNone)
                timeline_timeXor(tl, tl->tl_oldXor);
            timeline_timeXor(tl, x);
            // Remembers where the line was drawn, so that the next move or the release can remove
            // it at the same place.
            tl->tl_oldXor = static_cast<short>(x);
            timeline_redrawTimeBar(tl, t);
        }
        s_handle_time = t;
        return;
    }
    if (tl->tl_oldXor != kNone)
        timeline_timeXor(tl, tl->tl_oldXor);
    tl->tl_oldXor = kNone;
    timeline_eraseTimeHandle(tl, 0);
    timeline_modeControl(tl, tl->tl_saveMode);
    // A release past an edge counts as one on that edge. With a width of 600, a release at 700
    // uses the time at 585.
    if (x < tl->tl_divider || x > W - 15)
        t = time_at(tl, std::clamp(x, static_cast<int>(tl->tl_divider), W - 15));
    timeline_locate(tl, t + tl->tl_timeOffset);
    // If the new time isn't left of the view and the pointer is within the window's width, only
    // the time readout and bar are redrawn; otherwise the timeline is displayed from t.
    if (t >= tl->tl_displayTime && pt.h <= W) {
        timeline_drawTimeDisplay(tl, tl->tl_currentTime);
        timeline_drawTimeBar(tl, tl->tl_currentTime);
    } else {
        timeline_display(tl, t);
    }
}

void time_drag_method(void *arg, t_point pt, long button)
{
    time_drag(static_cast<t_timeline *>(arg), pt, button);
}

// Starts a play-position drag, or with kCmd held locates and plays at once without dragging. In
// play mode 7 the click is ignored.
void click_time_handle(t_timeline *tl, t_point pt, long modifiers)
{
    if (tl->tl_playMode == 7)
        return;
    if (modifiers & kCmd) {
        timeline_locate(tl, time_at(tl, pt.h) + tl->tl_timeOffset);
        timeline_play(tl);
        return;
    }
    timeline_eraseIdle(tl);
    timeline_eraseTimeHandle(tl, 0);
    // The clickable zone begins a few pixels left of the divider, so x is brought back to the
    // divider before the line is drawn.
    int x = std::max<int>(pt.h, tl->tl_divider);
    timeline_timeXor(tl, x);
    timeline_drawTimeHandle(tl, x);
    // Must hold the position of the line just drawn, since the first time_drag call uses it to
    // remove that line.
    tl->tl_oldXor = static_cast<short>(x);
    // The value returned here is given back to timeline_modeControl when time_drag sees the
    // release.
    tl->tl_saveMode = timeline_modeControl(tl, 3);
    wind_noworrymove(1);
    qib_drag(reinterpret_cast<method>(time_drag_method), tl, pt);
}

// ---- Time-selection drag ----

long time_select(t_timeline *tl, t_point, long t, t_rect *r, long op)
{
    // During a drag, tl_timeSelectionBegin is the fixed edge and tl_timeSelectionEnd the moving
    // one, so Begin may be the later time. Sorting them into a and b lets the drawing work in both
    // directions.
    long a = std::min(tl->tl_timeSelectionBegin, tl->tl_timeSelectionEnd);
    long b = std::max(tl->tl_timeSelectionBegin, tl->tl_timeSelectionEnd);
    int d = tl->tl_divider;
    gfx::Rect bar = mkrect(timeline_MSToPos(tl, a), 43, timeline_MSToPos(tl, b), 51);
    // Operations requested by timeline_autoscroll: 1 reports the bar's rectangle, 2 erases a
    // rectangle, 3 paints one, 4 moves the dragged edge to t and reports the new rectangle, and 5
    // shows the selection's times. Operations 2 and 3 skip a rectangle whose right isn't greater
    // than its left.
    switch (op) {
    case 1:
        if (r)
            *r = trect(bar);
        break;
    case 2:
        if (r && r->right > r->left)
            erase_in(20, r->left, r->top, r->right, r->bottom);
        break;
    case 3:
        if (r && r->right > r->left) {
            gfx::Rect g = grect(*r);
            PenGuard guard;
            if (tl->tl_inColor) {
                fore_index(32);
                gfx::PaintRect(&g);
                // An end is drawn only where the selection really ends within view. With the
                // divider at 100 and a bar from 80 to 200, timeline_screenFit cuts the left to
                // 101, which no longer equals bar.left, so no left end appears. A selection
                // starting at time 0 gets its left end regardless of that cut.
                bool left = a == 0 || bar.left > d;
                bool right = bar.right < data_right(tl);
                timeline_drawTimeSelEnds(tl, g, (left && g.left == bar.left) || a == 0, right);
            } else {
                fore_black();
                gfx::FillRect(&g, &gfx::kGrayPat);
            }
        }
        break;
    case 4:
        // The edge changes first and a and b are worked out again, because the values computed at
        // the top describe the selection before this move.
        tl->tl_timeSelectionEnd = std::max(0L, t);
        a = std::min(tl->tl_timeSelectionBegin, tl->tl_timeSelectionEnd);
        b = std::max(tl->tl_timeSelectionBegin, tl->tl_timeSelectionEnd);
        if (r)
            *r = trect(mkrect(timeline_MSToPos(tl, a), 43, timeline_MSToPos(tl, b), 51));
        break;
    case 5:
        timeline_drawDragTime(tl, tl->tl_timeSelectionBegin, tl->tl_timeSelectionEnd);
        break;
    default:
        break;
    }
    return 0;
}

// While held, each call passes through timeline_autoscroll with time_select doing the drawing. The
// release sets the final range and restores the mode saved in click_selection.
void selection_drag(t_timeline *tl, t_point pt, long button)
{
    if (button) {
        g_timeline_scrolling = 1;
        timeline_autoscroll(tl, pt, reinterpret_cast<method>(time_select));
        return;
    }
    long t = std::max(0L, time_at(tl, pt.h));
    long fixed = tl->tl_timeSelectionBegin;
    // Puts the two edges back in ascending order. With the fixed edge at 4000 and a release at
    // 1500, the selection becomes 1500 to 4000.
    tl->tl_timeSelectionBegin = std::min(t, fixed);
    tl->tl_timeSelectionEnd = std::max(t, fixed);
    g_timeline_scrolling = 0;
    // A non-zero tl_loopTo follows the new end of the selection, but an empty selection leaves it
    // as it was.
    if (tl->tl_loopTo != 0 && tl->tl_timeSelectionEnd > tl->tl_timeSelectionBegin)
        tl->tl_loopTo = tl->tl_timeSelectionEnd;
    timeline_modeControl(tl, tl->tl_saveMode);
    timeline_redrawTimeSelection(tl);
}

void selection_drag_method(void *arg, t_point pt, long button)
{
    selection_drag(static_cast<t_timeline *>(arg), pt, button);
}

// Starts a new selection at the click, or with kShift adjusts the present one. Either way Begin
// becomes the edge that stays and End the one that follows the mouse.
void click_selection(t_timeline *tl, t_point pt, long modifiers)
{
    tl->tl_saveMode = timeline_modeControl(tl, 6);
    long t = std::max(0L, time_at(tl, pt.h));
    // Called while the fields still hold the old selection, before the code below overwrites them.
    timeline_eraseTimeSelection(tl);
    if (!(modifiers & kShift)) {
        tl->tl_timeSelectionBegin = tl->tl_timeSelectionEnd = t;
    } else if (tl->tl_timeSelectionBegin == tl->tl_timeSelectionEnd) {
        tl->tl_timeSelectionBegin = tl->tl_timeSelectionEnd = t;
    } else {
        long begin = tl->tl_timeSelectionBegin, end = tl->tl_timeSelectionEnd;
        // The edge nearer the click is the one to move. For 1000 to 3000 the middle is 2000: a
        // click at 1400 swaps the roles, giving Begin 3000 and End 1400, while a click at 2500
        // keeps Begin at 1000. A click exactly in the middle moves the later edge.
        if (t < begin + (end - begin) / 2) {
            tl->tl_timeSelectionBegin = end;
            tl->tl_timeSelectionEnd = t;
        } else {
            tl->tl_timeSelectionEnd = t;
        }
    }
    timeline_drawDragTime(tl, tl->tl_timeSelectionBegin, t);
    timeline_drawTimeSelection(tl);
    timeline_autoscrollStart(pt);
    // Clears the rectangle left by an earlier drag, which timeline_autoscroll would otherwise pass
    // to operation 5 on the first move.
    g_timeline_box = trect(mkrect(0, 0, 0, 0));
    wind_noworrymove(1);
    qib_drag(reinterpret_cast<method>(selection_drag_method), tl, pt);
}

// ---- Divider drag ----

void divider_drag(t_timeline *tl, t_point pt, long button)
{
    // The divider can't be dragged left of 102; the line shown and the final position both use
    // this limit.
    int x = std::max<int>(pt.h, 102);
    int H = win_height(tl);
    if (button) {
        // Redraws only when x has changed or no line is up yet. The old line is removed first, and
        // s_prev.h then takes the limited x, not the raw mouse position.
        if (x != s_prev.h || !s_line_drawn) {
            if (s_line_drawn)
                xor_line(s_prev.h, 32, s_prev.h, H - 15);
            xor_line(x, 32, x, H - 15);
            s_line_drawn = true;
            s_prev.h = static_cast<short>(x);
        }
        return;
    }
    if (s_line_drawn)
        xor_line(s_prev.h, 32, s_prev.h, H - 15);
    s_line_drawn = false;
    if (x != tl->tl_divider)
        timeline_divider(tl, x);
}

void divider_drag_method(void *arg, t_point pt, long button)
{
    divider_drag(static_cast<t_timeline *>(arg), pt, button);
}

// ---- Track height drag ----

void height_drag(t_timeline *tl, t_point pt, long button)
{
    // Set by timeline_clickTrack before the drag and cleared on release; a call without a track
    // does nothing.
    t_tltrack *tr = s_height_track;
    if (!tr)
        return;
    int top = tr->tr_vOffset;
    // Keeps the track at least 21 pixels high. With its top at 100 and the mouse at 105, y becomes
    // 121 and the new height 21.
    int y = std::max<int>(pt.v, top + 21);
    int W = win_width(tl);
    if (button) {
        if (y != s_height_line) {
            if (s_height_line > top + 20)
                xor_line(0, s_height_line, W - 15, s_height_line);
            xor_line(0, y, W - 15, y);
            s_height_line = static_cast<short>(y);
            tl->tl_mouseDown = tpt(pt.h, y);
        }
        return;
    }
    if (s_height_line > top + 20)
        xor_line(0, s_height_line, W - 15, s_height_line);
    s_height_line = -1;
    s_height_track = nullptr;
    track_height(tr, y - top);
    // Copied from tr_height after track_height has run, so it takes the height the track actually
    // has then, not the one asked for.
    tr->tr_expandedHeight = tr->tr_height;
}

void height_drag_method(void *arg, t_point pt, long button)
{
    height_drag(static_cast<t_timeline *>(arg), pt, button);
}

// ---- Zoom control ----

long zoom_level_at(int x)
{
    // Maps a horizontal position to a level from 10 at the left to 1 at the right, through bands
    // that widen from 3 to 9 pixels. Positions outside 9 to 64 count as the nearest end; 30 falls
    // in the 26 to 32 band and gives 5.
    x = std::clamp(x, 9, 64);
    if (x <= 9)
        return 10;
    if (x <= 12)
        return 9;
    if (x <= 15)
        return 8;
    if (x <= 20)
        return 7;
    if (x <= 25)
        return 6;
    if (x <= 32)
        return 5;
    if (x <= 39)
        return 4;
    if (x <= 48)
        return 3;
    if (x <= 57)
        return 2;
    return 1;
}

// Applies the zoom live while the mouse is held, so the release has nothing left to do.
// timeline_click also calls it directly, so a plain press already changes the level.
void zoom_drag(t_timeline *tl, t_point pt, long button)
{
    if (!button)
        return;
    long level = zoom_level_at(pt.h);
    if (level == s_shown_level)
        return;
    long old = s_shown_level;
    s_shown_level = level;
    timeline_zoom(tl, level);
    timeline_redrawZoomHandle(tl, old, level);
}

void zoom_drag_method(void *arg, t_point pt, long button)
{
    zoom_drag(static_cast<t_timeline *>(arg), pt, button);
}

// ---- Pop-up menus ----

t_point global_of(t_timeline *tl, int h, int v) { return tpt(tl->tl_wind->w_x1 + h, tl->tl_wind->w_y1 + v); }

// Shows a menu at a global point with the given item as the starting one. The result is split by
// the callers into a menu number in the upper 16 bits and an item number in the lower 16.
long popup(t_menu m, t_point global, short item)
{
    short font = 3, size = 10;
    sysmenu_setfont(m, &font, &size);
    long r = sysmenu_popup(m, global.v, global.h, item);
    // Receives the same two variables as the first call, so anything that call stored in them is
    // handed back here.
    sysmenu_setfont(m, &font, &size);
    return r;
}

void time_format_choice(t_timeline *tl, long item)
{
    switch (item) {
    case 1:
        timeline_timeFormat(tl, 0, 0);
        break;
    case 2:
        timeline_timeFormat(tl, 1, 0);
        break;
    case 3:
        timeline_timeFormat(tl, 2, 24);
        break;
    case 4:
        timeline_timeFormat(tl, 2, 25);
        break;
    case 5:
        timeline_timeFormat(tl, 2, 30);
        break;
    default:
        break;
    }
}

} // namespace

// Carries out a choice from the display menu. Menu 142 is the time-format submenu and has its own
// numbering, so it's separated before the item is looked at. Item 1 of the main menu holds that
// submenu and has no action.
void timeline_doDisplayMenu(t_timeline *tl, long menu, long item)
{
    if (!tl)
        return;
    if (menu == 142) {
        time_format_choice(tl, item);
        return;
    }
    switch (item) {
    case 2:
        timeline_collapse(tl, 1);
        break;
    case 3:
        timeline_collapse(tl, 0);
        break;
    case 4:
        timeline_expand(tl, 1);
        break;
    case 5:
        timeline_expand(tl, 0);
        break;
    case 6:
        tl->tl_showMute = !tl->tl_showMute;
        timeline_spoolTracks(tl, nullptr, 0xF1F, 0x040);
        break;
    case 7:
        tl->tl_autoPlayScroll = !tl->tl_autoPlayScroll;
        break;
    default:
        break;
    }
}

void timeline_displayMenuPopUp(t_timeline *tl)
{
    t_menu m = sysmenu_getnew(4200);
    if (!m)
        return;
    t_menu sub = sysmenu_getnew(142);
    // Without the submenu the rest of the menu still works, so a failure here doesn't end the
    // function.
    if (sub) {
        sysmenu_insertsubmenu(sub);
        sysmenu_assignsubmenu(m, 1, sub);
        long fmt = timeline_tf2int(tl);
        sysmenu_checkitem(sub, static_cast<short>(fmt), 1);
    }
    // Items 2 and 4 act on the selected tracks and need at least one selected; items 3 and 5 only
    // need the timeline to have a track.
    bool any_selected = timeline_selectedTrackCount(tl) > 0;
    sysmenu_setitem(m, 2, any_selected);
    sysmenu_setitem(m, 4, any_selected);
    sysmenu_setitem(m, 3, tl->tl_track != nullptr);
    sysmenu_setitem(m, 5, tl->tl_track != nullptr);
    sysmenu_checkitem(m, 6, tl->tl_showMute != 0);
    sysmenu_checkitem(m, 7, tl->tl_autoPlayScroll != 0);
    long r = popup(m, global_of(tl, tl->tl_timePane.left, tl->tl_timePane.top), 1);
    // For example, 9306115 is 142 * 65536 + 3, which means item 3 of the submenu; zero means no
    // choice was made.
    if (r)
        timeline_doDisplayMenu(tl, (r >> 16) & 0xFFFF, r & 0xFFFF);
    if (sub) {
        sysmenu_delete(142);
        sysmenu_dispose(sub);
    }
    sysmenu_dispose(m);
}

void timeline_clickClockMenu(t_timeline *tl)
{
    std::vector<t_symbol *> names;
    {
        // Names and modes, two atoms a source, at most 49 sources.
        t_atom list[100];
        // Counts atoms, not sources: it goes in as the room in the list and bounds the loop
        // afterwards. The i + 1 < n test leaves out a name without its second atom.
        long n = 100;
        setclock_listclocks(&n, list);
        for (long i = 0; i + 1 < n && names.size() < 49; i += 2)
            if (list[i].a_type == A_SYM)
                names.push_back(list[i].a_w.w_sym);
    }
    // With no source listed, no menu appears at all, not even the Internal item.
    if (names.empty())
        return;
    t_menu m = sysmenu_new(3096, "Clock");
    sysmenu_appenditem(m, "Internal");
    sysmenu_appendseparator(m);
    // Item 1 is Internal and item 2 the separator, so names[i] is item i + 3. Internal stays
    // marked unless the timeline's clock is in the list and its symbol has an object bound to it.
    short marked = 1;
    for (size_t i = 0; i < names.size(); ++i) {
        sysmenu_appenditem(m, names[i]->s_name);
        if (tl->tl_setclock == names[i] && names[i]->s_thing)
            marked = static_cast<short>(i + 3);
    }
    sysmenu_checkitem(m, marked, 1);
    gfx::Rect box = clock_box();
    gfx::InsetRect(&box, -2, -2);
    // Inverted again once the menu closes, which restores the pixels; box must not change between
    // the two calls.
    gfx::InvertRect(&box);
    long r = popup(m, global_of(tl, box.right, box.top), marked);
    gfx::InvertRect(&box);
    short item = static_cast<short>(r & 0xFFFF);
    if (item == 1)
        timeline_clock(tl, gensym(""));
    else if (item >= 3 && static_cast<size_t>(item - 3) < names.size())
        timeline_clock(tl, names[static_cast<size_t>(item - 3)]);
    sysmenu_dispose(m);
}

// Builds the menu from the action list, built-in actions first, and inserts a track for the chosen
// one. The last item leads to timeline_insertAnyActionTrack.
void timeline_newTrackPopUp(t_timeline *tl)
{
    timeline_checkActionDir();
    t_menu m = sysmenu_new(3096, "New Track");
    // Mirrors the menu line by line, with nullptr for a separator, so item k is items[k - 1]. The
    // final item isn't stored: with two built-in actions and one other, items has 5 entries and a
    // choice of 6 falls outside it, which selects the last branch. Anything appended to the menu
    // above that item needs its entry here too.
    std::vector<t_symbol *> items;
    std::vector<t_symbol *> builtin, others;
    for (const t_action *a = action_first(); a; a = a->ac_next)
        (a->ac_type == kActionBuiltIn ? builtin : others).push_back(a->ac_name);
    for (t_symbol *s : builtin) {
        sysmenu_appenditem(m, s->s_name);
        items.push_back(s);
    }
    sysmenu_appendseparator(m);
    items.push_back(nullptr);
    for (t_symbol *s : others) {
        sysmenu_appenditem(m, s->s_name);
        items.push_back(s);
    }
    if (!others.empty()) {
        sysmenu_appendseparator(m);
        items.push_back(nullptr);
    }
    sysmenu_appenditem(m, "Other\xC9");
    if (tl->tl_targetTrack) {
        char text[80];
        std::snprintf(text, sizeof text, "Track Will Be Inserted After Track %ld",
                      static_cast<long>(tl->tl_targetTrack->tr_number + 1));
        timeline_post(tl, text);
    }
    long r = popup(m, global_of(tl, tl->tl_menuPane.left, tl->tl_menuPane.top), 1);
    sysmenu_dispose(m);
    short item = static_cast<short>(r & 0xFFFF);
    if (item < 1)
        return;
    timeline_modeControl(tl, 5);
    if (static_cast<size_t>(item) <= items.size()) {
        t_symbol *name = items[static_cast<size_t>(item - 1)];
        if (!name)
            return;
        timeline_insertNewTrack(tl, gensym("insert"), name, name);
    } else {
        timeline_insertAnyActionTrack(tl);
    }
    timeline_drawImmediate(tl, 0xFFFF, 0xFFFF);
    if (tl->tl_targetTrack)
        track_clickName(tl->tl_targetTrack, tpt(0, 0), 1, 0);
}

// Finds what lies under a point: 1 for a track's lower boundary, 2 for the part left of the
// divider, 4 for the part from the divider on, and 3 for no track. On 3 the track answer is
// nullptr but index is left unchanged, so the caller must initialise it.
long timeline_clickInTrack(t_timeline *tl, t_point pt, t_tltrack **answer, long *index)
{
    if (answer)
        *answer = nullptr;
    long n = 0;
    t_tltrack *tr = tl ? tl->tl_track : nullptr;
    // Tracks before tl_firstTrack are passed over without testing their position, but still
    // counted, so index is a place in the whole list.
    for (; tr && n < tl->tl_firstTrack; tr = tr->tr_next)
        ++n;
    for (; tr; tr = tr->tr_next, ++n) {
        int y0 = tr->tr_vOffset, h = tr->tr_height;
        // With y0 at 100 and a height of 50, the track covers 102 to 151. Rows 149 to 151 are the
        // boundary, tested before the divider, so a height drag can start on either side of it.
        if (pt.v > y0 + 1 && pt.v <= y0 + h + 1) {
            if (answer)
                *answer = tr;
            if (index)
                *index = n;
            if (pt.v >= y0 + h - 1)
                return 1;
            if (pt.h < tl->tl_divider)
                return 2;
            return 4;
        }
    }
    return 3;
}

// Makes tr the target and clears the selection of the other tracks. Passing nullptr exempts none,
// which is how a click on empty space deselects them.
void timeline_targetTrackOnly(t_timeline *tl, t_tltrack *tr)
{
    if (!tl)
        return;
    timeline_targetTrack(tl, tr);
    // Every other selected track loses its highlight.
    for (t_tltrack *t = tl->tl_track; t; t = t->tr_next)
        if (t != tr && t->tr_mode == kTrModeSelected) {
            t->tr_mode = kTrModeIdle;
            t->tr_high = 0;
            track_redraw(t, 0xF1F);
        }
}

// Replaces the target without touching other selected tracks. The old target is deactivated while
// tl_targetTrack still names it, and is left alone if it's also the new one.
void timeline_noTarget(t_timeline *tl, t_tltrack *tr)
{
    if (!tl)
        return;
    t_tltrack *old = tl->tl_targetTrack;
    if (old && old != tr)
        track_deactivate(old);
    tl->tl_targetTrack = tr;
}

void timeline_clickTrack(t_timeline *tl, t_point pt, long dbl, long modifiers)
{
    t_tltrack *tr = nullptr;
    long index = 0;
    long part = timeline_clickInTrack(tl, pt, &tr, &index);
    switch (part) {
    case 3:
        timeline_targetTrackOnly(tl, nullptr);
        timeline_modeControl(tl, 0);
        break;
    case 4:
        timeline_targetTrackOnly(tl, tr);
        track_click(tr, pt, dbl, modifiers);
        break;
    case 2:
        track_click(tr, pt, dbl, modifiers);
        break;
    case 1:
        timeline_modeControl(tl, 0);
        timeline_targetTrackOnly(tl, tr);
        s_height_track = tr;
        s_height_line = -1;
        // Called once as if the mouse were held, so the line appears at the press; the track and
        // the -1 marker must be set before this.
        height_drag(tl, pt, 1);
        drag_hysteresis(pt, 2);
        qib_drag(reinterpret_cast<method>(height_drag_method), tl, pt);
        break;
    default:
        break;
    }
}

// The action runs on the press, and the drag that follows only keeps the button inverted until
// release.
void timeline_button(t_timeline *tl, t_point pt, const t_rect *r, int which)
{
    press_action(tl, which);
    // The action may have closed the window, in which case there is nothing to invert or drag in.
    if (!wind_is_live(tl->tl_wind))
        return;
    // Kept in the timeline because button_drag needs the rectangle at release, after the caller's
    // r has gone out of scope.
    tl->tl_whatToInvert = *r;
    gfx::Rect g = grect(*r);
    gfx::InvertRect(&g);
    qib_drag(reinterpret_cast<method>(button_drag), tl, pt);
}

// Tests the areas in order and stops at the first hit, so an earlier area wins where two overlap.
void timeline_clickTimeStrip(t_timeline *tl, t_point pt, long modifiers)
{
    if (in_rect(pt, tl->tl_menuPane)) {
        timeline_newTrackPopUp(tl);
        return;
    }
    if (in_rect(pt, tl->tl_timePane)) {
        timeline_displayMenuPopUp(tl);
        return;
    }
    static constexpr int kOrder[] = {kPlay, kLoop, kStop, kAhead, kGoEnd, kBack, kGoStart};
    for (int k : kOrder) {
        t_rect r = trect(transport_box(k));
        if (in_rect(pt, r)) {
            timeline_button(tl, pt, &r, k);
            return;
        }
    }
    // The handle's zone starts just left of the divider, so a handle standing at the divider can
    // still be caught: with the divider at 120, clicks from 117 count.
    if (pt.h > tl->tl_divider - 4 && pt.v >= 36 && pt.v <= 40) {
        click_time_handle(tl, pt, modifiers);
        return;
    }
    if (pt.h > tl->tl_divider && pt.v >= 42 && pt.v <= 50) {
        click_selection(tl, pt, modifiers);
        return;
    }
    if (in_rect(pt, trect(clock_box())))
        timeline_clickClockMenu(tl);
}

// Entry point for a press. Scroll bars come first, then the top strip, the divider, the zoom
// control and finally the tracks; because the strip is tested before the divider, the divider
// can't be dragged from within the strip.
void timeline_click(t_timeline *tl, t_point pt, long dbl, long modifiers)
{
    if (!tl || !tl->tl_wind)
        return;
    void *old = wind_setport(tl->tl_wind);
    timeline_eraseIdle(tl);
    if (wind_defaultscroll(tl->tl_wind, pt, (modifiers & kOption) ? 0 : -1)) {
        if (old)
            wind_restoreport(old);
        return;
    }
    tl->tl_mouseDown = pt;
    int W = win_width(tl), H = win_height(tl);
    if (pt.h >= 0 && pt.h < W - 15 && pt.v >= 0 && pt.v < 51) {
        timeline_clickTimeStrip(tl, pt, modifiers);
    } else if (pt.h >= tl->tl_divider - 1 && pt.h <= tl->tl_divider + 1 && pt.v < H - 15) {
        timeline_targetTrackOnly(tl, nullptr);
        timeline_modeControl(tl, 0);
        s_prev = pt;
        s_line_drawn = false;
        drag_hysteresis(pt, 2);
        qib_drag(reinterpret_cast<method>(divider_drag_method), tl, pt);
    } else if (pt.v > H - 15 && pt.h <= 71) {
        // Must be set before the direct zoom_drag call, which compares the clicked level with it.
        s_shown_level = tl->tl_zoomLevel;
        zoom_drag(tl, pt, 1);
        qib_drag(reinterpret_cast<method>(zoom_drag_method), tl, pt);
    } else if (pt.h < W - 15) {
        timeline_clickTrack(tl, pt, dbl, modifiers);
    }
    // A handler may have closed the window, so the port is put back only while the window is still
    // live.
    if (old && wind_is_live(tl->tl_wind))
        wind_restoreport(old);
}

// ---- Drag with autoscroll ----

void timeline_screenFit(t_timeline *tl, t_rect *r)
{
    if (!r)
        return;
    // A rectangle wholly left of the data area becomes empty. Otherwise its sides are cut to the
    // area: with the divider at 120 and the data's right edge at 585, 90 to 700 becomes 121 to
    // 585. One wholly to the right, 600 to 700, ends as 600 to 585, which time_select skips
    // because right isn't greater than left.
    if (r->right <= tl->tl_divider) {
        *r = trect(mkrect(0, 0, 0, 0));
        return;
    }
    r->left = std::max<short>(r->left, static_cast<short>(tl->tl_divider + 1));
    r->right = std::min<short>(r->right, static_cast<short>(data_right(tl)));
}

namespace {
// fn must really have the signature of Op, because the cast removes the compiler's check.
long call_op(method fn, t_timeline *tl, t_point pt, long t, t_rect *r, long op)
{
    using Op = long (*)(t_timeline *, t_point, long, t_rect *, long);
    return reinterpret_cast<Op>(fn)(tl, pt, t, r, op);
}
} // namespace

// Asks for the rectangle as it stands, cuts it to the visible area and erases it. It must run
// before the view scrolls or operation 4 changes the selection, or the rectangle reported would no
// longer be the one on screen.
void timeline_autoerase(t_timeline *tl, method fn)
{
    t_rect r{};
    call_op(fn, tl, s_prev, 0, &r, 1);
    timeline_screenFit(tl, &r);
    call_op(fn, tl, s_prev, 0, &r, 2);
}

// Must be called before the drag begins, so that the first step compares against the press and not
// against an earlier drag. The -1000 keeps the pacing test from delaying the first scroll.
void timeline_autoscrollStart(t_point pt)
{
    s_prev = pt;
    s_autoscroll = false;
    s_last_scroll = -1000;
}

// One step of a drag: shows the times, erases the old rectangle, scrolls if the mouse is past an
// edge, then has fn move its edge and draw the result.
void timeline_autoscroll(t_timeline *tl, t_point pt, method fn)
{
    int x = pt.h;
    long t = time_at(tl, x);
    if (t == 0 && tl->tl_displayTime == 0)
        x = tl->tl_divider;
    bool moved = pt.h != s_prev.h || pt.v != s_prev.v;
    if (moved || g_track_timeline_holding)
        call_op(fn, tl, pt, t, &g_timeline_box, 5);
    long target;
    bool scrolled = false;
    int W = win_width(tl);
    // At most one scroll step every 10 ticks while the mouse stays beyond an edge.
    bool paced = tl_ticks() - s_last_scroll >= 10;
    if (x < tl->tl_divider && x <= s_prev.h && s_autoscroll && paced) {
        timeline_autoerase(tl, fn);
        // The dragged edge goes to the new left side of the view: from 5000 with a major division
        // of 1000, to 4000. A negative target is raised to 0 when it's used.
        target = tl->tl_displayTime - tl->tl_msPerMaj;
        scroll_display_to(tl, target, 0x406);
        scrolled = true;
    } else if (x > W - 15 && x >= s_prev.h && s_autoscroll && paced) {
        timeline_autoerase(tl, fn);
        // Read before scrolling, because time_at depends on the view. If the right edge shows
        // 12000 and a division is 1000, the target is 13000, the time that edge shows after the
        // scroll.
        target = time_at(tl, W - 15) + tl->tl_msPerMaj;
        scroll_display_to(tl, tl->tl_displayTime + tl->tl_msPerMaj, 0x406);
        scrolled = true;
    } else {
        if (!moved) {
            s_autoscroll = false;
            s_prev = pt;
            return;
        }
        // Set only by an ordinary move, so the first step of a drag never scrolls, even when it
        // lands past an edge.
        s_autoscroll = true;
        timeline_autoerase(tl, fn);
        target = t;
    }
    t_rect r{};
    // Operation 4 has to come before 3: it stores the new edge and reports the rectangle, which is
    // then cut to the view and painted.
    call_op(fn, tl, pt, std::max(0L, target), &r, 4);
    timeline_screenFit(tl, &r);
    call_op(fn, tl, pt, std::max(0L, target), &r, 3);
    if (scrolled)
        s_last_scroll = tl_ticks();
    s_prev = pt;
    // Keeps the rectangle as painted, for operation 5 on the next step.
    g_timeline_box = r;
}

} // namespace qib::tl
