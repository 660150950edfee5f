// Window scroll bars, clipping and resizing.
#include <qib/qib_kernel.h>

#include <algorithm>

#include "toolkit/syswindow.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"
#include "toolkit/window_port.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"

namespace qib {
namespace {

// The window whose bar is being tracked, set only while wind_defaultscroll is inside
// track_control. The tracking callback receives just a control and a part, so the window and page
// size reach it through these statics.
t_wind *s_wind_scroll = nullptr;
// Page step for the tracked bar: 0 means the visible extent less one grain, -1 half the extent
// less one grain, and other values are used as the step itself.
short s_wind_scroll_pagesize = 0;
// When set, with_unclipped leaves the clip alone while bars are updated. It holds for all windows,
// not one.
char s_wind_scrollclip = 0;

int port_width(const t_wind *w) { return w->w_x2 - w->w_x1; }
int port_height(const t_wind *w) { return w->w_y2 - w->w_y1; }

// The bar overlaps the content edge by one pixel and stops short of the grow corner. In a 400 by
// 300 window with w_hsleft 0 it has top 285, left -1, bottom 301 and right 386.
t_rect hbar_rect(const t_wind *w)
{
    return host::make_rect(port_height(w) - 15, w->w_hsleft - 1, port_height(w) + 1, port_width(w) - 14);
}

// The same strip turned upright: at 400 by 300 it has top -1, left 385, bottom 286 and right 401.
t_rect vbar_rect(const t_wind *w)
{
    return host::make_rect(-1, port_width(w) - 15, port_height(w) - 14, port_width(w) + 1);
}

// A range counts positions from 0, so a range of 100 gives a largest value of 99.
int bar_max(short range) { return range > 0 ? range - 1 : 0; }

// Runs `fn` with the window's port current and the bars' strips drawable.
template <typename F> void with_unclipped(t_wind *w, bool keep_clip, F fn)
{
    // The previous port is put back at the end, and the window is clipped again first, while its
    // own port is still current.
    void *saved = wind_setport(w);
    if (!keep_clip)
        unclipit(w);
    fn();
    if (!keep_clip)
        clipit(w);
    if (saved)
        port_set(saved);
}

// Called by the host while the mouse is held in a bar. It turns the part code into a signed step
// and a starting value, and leaves the scrolling to wind_deltascroll.
void wind_livescroll(host::Control *c, int part)
{
    host::Host &h = host::host();
    t_wind *w = syswindow_wind(h.control_window(c));
    // syswindow_wind answers null for a window that is not in the list; the window noted by
    // wind_defaultscroll then stands in.
    if (!w)
        w = s_wind_scroll;
    if (!w)
        return;
    int value = h.control_value(c);
    bool vertical = c == w->w_vscroll;
    int extent = vertical ? port_height(w) : port_width(w);
    int page = s_wind_scroll_pagesize;
    // One grain stays in view across a page step. With an extent of 300 and a grain of 10 a full
    // page is 275 and a half page is 285 / 2 - 10 = 132.
    if (page == 0)
        page = extent - w->w_scrollgrain - 15;
    else if (page == -1)
        page = (extent - 15) / 2 - w->w_scrollgrain;
    if (g_qib_debug)
        post("partcode %d", part);
    int step = 0;
    int from = value;
    switch (part) {
    case QIB_PART_UPARROW:
        step = -w->w_scrollgrain;
        break;
    case QIB_PART_DOWNARROW:
        step = w->w_scrollgrain;
        break;
    case QIB_PART_PAGEUP:
        step = -page;
        break;
    case QIB_PART_PAGEDOWN:
        step = page;
        break;
    case QIB_PART_THUMB:
        // The host has already moved the thumb: the step runs from the stored offset to it.
        from = vertical ? w->w_yoffset : w->w_xoffset;
        // With the thumb at 120 and a stored offset of 100 the step is 20 from 100, so
        // wind_deltascroll sets the control to 120 again and moves only the offset.
        step = value - from;
        break;
    default:
        return;
    }
    if (step)
        wind_deltascroll(w, c, static_cast<short>(step), static_cast<short>(from), static_cast<short>(part));
}

} // namespace

// Limits drawing to the content without the 15-pixel bar strips, which are taken off only when the
// window has a grow box. A window with w_noupdate set keeps the clip it has.
void clipit(t_wind *w)
{
    if (!w || w->w_noupdate)
        return;
    int right = port_width(w), bottom = port_height(w);
    if (w->w_grow) {
        right -= 15;
        bottom -= 15;
    }
    port_clip(w, host::make_rect(0, 0, bottom, right));
}

void unclipit(t_wind *w)
{
    if (!w || w->w_noupdate)
        return;
    port_clip(w, host::make_rect(0, 0, port_height(w), port_width(w)));
}

// Switches the clip of the window being tracked, for code that draws in the middle of a scroll.
// Outside tracking it does nothing.
void wind_checkscrollclip(short on)
{
    if (!s_wind_scroll)
        return;
    void *saved = wind_setport(s_wind_scroll);
    if (on)
        clipit(s_wind_scroll);
    else
        unclipit(s_wind_scroll);
    if (saved)
        port_set(saved);
}

// Makes only the bars that are wanted and do not exist yet, so a repeated call is harmless. New
// bars start inactive (hilite 255) until wind_handleactivate turns them on.
void wind_makebars(t_wind *w)
{
    wind_settle(w);
    host::Host &h = host::host();
    if (w->w_scrollx && !w->w_hscroll) {
        w->w_hscroll = h.new_scrollbar(w->w_wptr, hbar_rect(w), w->w_xoffset, 0, bar_max(w->w_hsmax),
                                       port_width(w) - 15);
        h.set_control_hilite(w->w_hscroll, 255);
    }
    if (w->w_scrolly && !w->w_vscroll) {
        w->w_vscroll = h.new_scrollbar(w->w_wptr, vbar_rect(w), w->w_yoffset, 0, bar_max(w->w_vsmax),
                                       port_height(w) - 15);
        h.set_control_hilite(w->w_vscroll, 255);
    }
}

void wind_disposebars(t_wind *w)
{
    if (w->w_hscroll)
        host::host().dispose_control(w->w_hscroll);
    if (w->w_vscroll)
        host::host().dispose_control(w->w_vscroll);
    // Cleared so that wind_makebars can make the bars afresh and no later call reaches a disposed
    // control.
    w->w_hscroll = w->w_vscroll = nullptr;
}

// With `control` given, only a hit on one of this window's two bars counts, and the answer is its
// part code. With null, a hit on whichever control answers -1. On a miss *control is null.
short wind_clickinscroll(t_wind *w, t_point pt, host::Control **control)
{
    if (!w || !w->w_wptr)
        return 0;
    wind_settle(w);
    host::Control *c = nullptr;
    int part = host::host().find_control(w->w_wptr, pt, &c);
    if (!control)
        return part ? -1 : 0;
    *control = nullptr;
    if (!part || (c != w->w_hscroll && c != w->w_vscroll))
        return 0;
    *control = c;
    return static_cast<short>(part);
}

// Moves a bar and the matching stored offset by `delta` from `value`, the bar's position before
// the step, then tells the owner to scroll. Both live tracking and wheel scrolling end here.
void wind_deltascroll(t_wind *w, host::Control *c, short delta, short value, short part)
{
    if (!w || !c || !delta)
        return;
    wind_settle(w);
    host::Host &h = host::host();
    void *saved = wind_setport(w);
    unclipit(w);
    h.set_control_value(c, value + delta);
    int step = delta;
    // Only the distance really covered may reach the offset: at value 95 with a maximum of 99, a
    // delta of 10 becomes a step of 4. A thumb step is already the difference between two
    // positions and is taken as it is.
    if (part != QIB_PART_THUMB)
        step = std::clamp(value + step, h.control_min(c), h.control_max(c)) - value;
    clipit(w);
    if (c == w->w_vscroll)
        w->w_yoffset = static_cast<short>(w->w_yoffset + step);
    else
        w->w_xoffset = static_cast<short>(w->w_xoffset + step);
    // The offset is updated before this, so the owner's scroll method reads the new position. A
    // step clamped to 0 sends nothing.
    if (step)
        wind_scroll(w);
    // The scroll method may have closed the window. A live one is left unclipped here;
    // wind_defaultscroll clips it again when tracking ends.
    if (wind_is_live(w)) {
        unclipit(w);
        if (saved)
            port_set(saved);
    }
}

void wind_handledeltascroll(t_wind *w, short modifiers, short horizontal, short delta)
{
    if (!w)
        return;
    wind_settle(w);
    host::Control *c = horizontal ? w->w_hscroll : w->w_vscroll;
    if (!c)
        return;
    // Grain 10 and delta 3 give 30, or 150 with the option key. The product is held to the range
    // of a short before the cast, which would otherwise wrap.
    int step = w->w_scrollgrain * delta;
    if (modifiers & QIB_MOD_OPTION)
        step *= 5;
    step = std::clamp(step, -32768, 32767);
    // The part code does not give the direction, which is the sign of the step; passing a part
    // other than the thumb makes wind_deltascroll clamp at the ends of the bar.
    wind_deltascroll(w, c, static_cast<short>(step), static_cast<short>(host::host().control_value(c)),
                     QIB_PART_PAGEDOWN);
}

// Gives the horizontal bar 145 pixels of the width first and the area to its left the rest, up to
// 265: width 400 gives 255, width 500 gives 265 and width 100 gives 0.
short wind_calcdiv(t_wind *w)
{
    w->w_hsleft = static_cast<short>(std::clamp(port_width(w) - 145, 0, 265));
    return w->w_hsleft;
}

// The owner has the first say through "setdiv"; the default division is used only when that call
// answers null. The result is read back from w_hsleft in each case.
short wind_calchsleft(t_wind *w)
{
    if (!w->w_divscrollx)
        w->w_hsleft = 0;
    else if (!wind_send(w, "setdiv", nullptr))
        wind_calcdiv(w);
    return w->w_hsleft;
}

void wind_movescrollx(t_wind *w)
{
    if (w->w_hscroll)
        host::host().set_control_bounds(w->w_hscroll, hbar_rect(w));
}

// The area to the left of the horizontal bar. At height 300 with a grow box and w_hsleft 255 it
// has top 286, left 0, bottom 300 and right 254. Without a grow box its width is 0.
void wind_gethsleftrect(t_wind *w, t_rect *r)
{
    if (!w || !r)
        return;
    int bottom = port_height(w);
    *r = host::make_rect(bottom - 14, 0, bottom, w->w_grow ? w->w_hsleft - 1 : 0);
}

// Erases both bar strips over their full length and invalidates them, so the host has them drawn
// again.
void zapgrowicon(t_wind *w)
{
    if (!w || !w->w_vis || !w->w_wptr)
        return;
    int wd = port_width(w), ht = port_height(w);
    t_rect right = host::make_rect(0, wd - 15, ht, wd), bottom = host::make_rect(ht - 15, 0, ht, wd);
    port_erase(w, right);
    port_erase(w, bottom);
    host::host().invalidate(w->w_wptr, right);
    host::host().invalidate(w->w_wptr, bottom);
}

// True in the 15-pixel corner square: at 400 by 300, h from 385 to 399 and v from 285 to 299.
bool wind_insilentgrow(t_wind *w, t_point pt)
{
    return pt.h >= port_width(w) - 15 && pt.v >= port_height(w) - 15 && pt.h < port_width(w) &&
           pt.v < port_height(w);
}

// The new edges are stored first because the bar rectangles, view sizes and clip are all computed
// from them. "wsize" goes out last, when the owner can rely on the finished layout.
void wind_handleresize(t_wind *w, const t_rect &r)
{
    w->w_x1 = r.left;
    w->w_x2 = r.right;
    w->w_y1 = r.top;
    w->w_y2 = r.bottom;
    zapgrowicon(w);
    if (w->w_scrollx) {
        wind_calchsleft(w);
        wind_movescrollx(w);
    }
    if (w->w_vscroll)
        host::host().set_control_bounds(w->w_vscroll, vbar_rect(w));
    if (w->w_hscroll)
        host::host().set_control_viewsize(w->w_hscroll, port_width(w) - 15);
    if (w->w_vscroll)
        host::host().set_control_viewsize(w->w_vscroll, port_height(w) - 15);
    clipit(w);
    wind_send(w, "wsize", nullptr, static_cast<long>(port_width(w)), static_cast<long>(port_height(w)));
}

// The host has already changed the native window; its content bounds are read back and handled as
// an ordinary resize.
void wind_zoom(t_wind *w)
{
    if (!w || !w->w_wptr)
        return;
    wind_handleresize(w, host::host().content_bounds(w->w_wptr));
}

void wind_handleactivate(t_wind *w, short active)
{
    if (!wind_is_live(w))
        return;
    if (w->w_vis && w->w_wptr) {
        void *saved = wind_setport(w);
        unclipit(w);
        if (w->w_grow)
            host::host().invalidate(w->w_wptr, host::make_rect(port_height(w) - 16, port_width(w) - 16,
                                                               port_height(w), port_width(w)));
        // Activation shows the bars and enables them; deactivation only dims them, so they stay in
        // place in a background window.
        for (host::Control *c : {w->w_hscroll, w->w_vscroll}) {
            if (!c)
                continue;
            if (active)
                host::host().show_control(c, true);
            host::host().set_control_hilite(c, active ? 0 : 255);
        }
        clipit(w);
        if (saved)
            port_set(saved);
    }
    // Sent to hidden windows too, with the flag reduced to 0 or 1.
    wind_send(w, "activate", nullptr, static_cast<long>(active != 0));
}

} // namespace qib

using namespace qib;

extern "C" {

// Sets the scroll position without sending "scroll", so the caller sees to the drawing. A hidden
// window gets only the stored offsets.
void wind_setsval(t_wind *w, short h, short v)
{
    if (!w)
        return;
    wind_settle(w);
    // With a range of 100, -5 becomes 0 and 150 becomes 99; with no range the position is 0.
    auto clampv = [](short value, short range) -> short {
        if (range <= 0 || value < 0)
            return 0;
        return std::min<short>(value, static_cast<short>(range - 1));
    };
    w->w_xoffset = clampv(h, w->w_hsmax);
    w->w_yoffset = clampv(v, w->w_vsmax);
    if (!w->w_vis)
        return;
    with_unclipped(w, s_wind_scrollclip != 0, [&] {
        if (w->w_hscroll)
            host::host().set_control_value(w->w_hscroll, w->w_xoffset);
        if (w->w_vscroll)
            host::host().set_control_value(w->w_vscroll, w->w_yoffset);
    });
}

// An existing bar's own value goes before the stored offset, since the host moves the thumb before
// the offset follows.
void wind_getsval(t_wind *w, short *h, short *v)
{
    if (!w)
        return;
    wind_settle(w);
    if (h)
        *h = w->w_hscroll ? static_cast<short>(host::host().control_value(w->w_hscroll)) : w->w_xoffset;
    if (v)
        *v = w->w_vscroll ? static_cast<short>(host::host().control_value(w->w_vscroll)) : w->w_yoffset;
}

// Takes ranges, not largest values: 100 lets the bar run from 0 to 99, and a negative range counts
// as 0. The stored offsets are not changed here.
void wind_setsmax(t_wind *w, short h, short v)
{
    if (!w)
        return;
    w->w_hsmax = std::max<short>(h, 0);
    w->w_vsmax = std::max<short>(v, 0);
    if (!w->w_vis)
        return;
    with_unclipped(w, s_wind_scrollclip != 0, [&] {
        if (w->w_hscroll)
            host::host().set_control_max(w->w_hscroll, bar_max(w->w_hsmax));
        if (w->w_vscroll)
            host::host().set_control_max(w->w_vscroll, bar_max(w->w_vsmax));
    });
}

void wind_getsmax(t_wind *w, short *h, short *v)
{
    if (!w)
        return;
    wind_settle(w);
    if (h)
        *h = w->w_hsmax;
    if (v)
        *v = w->w_vsmax;
}

void wind_setviewsize(t_wind *w, short h, short v)
{
    if (!w)
        return;
    w->w_hviewsize = h;
    w->w_vviewsize = v;
    if (!w->w_vis)
        return;
    with_unclipped(w, s_wind_scrollclip != 0, [&] {
        if (w->w_hscroll)
            host::host().set_control_viewsize(w->w_hscroll, h);
        if (w->w_vscroll)
            host::host().set_control_viewsize(w->w_vscroll, v);
    });
}

void wind_clipscroll(short flag) { s_wind_scrollclip = static_cast<char>(flag != 0); }

void wind_setshilite(t_wind *w, short h, short v)
{
    if (!w || !w->w_vis)
        return;
    if (w->w_hscroll)
        host::host().set_control_hilite(w->w_hscroll, h);
    if (w->w_vscroll)
        host::host().set_control_hilite(w->w_vscroll, v);
}

// Handles a click in a bar from press to release; answers 1 if the click was used and 0 if the
// caller should treat it as a content click.
short wind_defaultscroll(t_wind *w, t_point pt, short pagesize)
{
    if (!w || !w->w_vis || !w->w_wptr)
        return 0;
    host::Control *c = nullptr;
    if (!wind_clickinscroll(w, pt, &c))
        return 0;
    s_wind_scroll_pagesize = pagesize;
    s_wind_scroll = w;
    host::host().track_control(c, pt, [](host::Control *ctl, int part) { wind_livescroll(ctl, part); });
    // A scroll method run during tracking may have closed the window, so it is checked before its
    // clip is restored.
    if (wind_is_live(w))
        clipit(w);
    s_wind_scroll = nullptr;
    return 1;
}

// Goes by geometry alone: true in the strips and outside the content, whether or not the window
// has bars. wind_clickinscroll is the test for a real control.
short wind_inscroll(t_wind *w, t_point pt)
{
    if (!w)
        return 0;
    return pt.h >= port_width(w) - 15 || pt.v >= port_height(w) - 15 || pt.h < 0 || pt.v < 0;
}

void wind_scroll(t_wind *w)
{
    if (wind_is_live(w))
        wind_send(w, "scroll", nullptr);
}

// Turns the divided bar strip on or off, then works out the bar's left edge anew before moving the
// bar to it.
void wind_setdiv(t_wind *w, short on)
{
    if (!w)
        return;
    w->w_divscrollx = static_cast<char>(on != 0);
    wind_calchsleft(w);
    wind_movescrollx(w);
}

} // extern "C"

extern "C" {

short wind_isvertbar(t_wind *w, void *control) { return w && control && control == w->w_vscroll; }

short wind_inhscroll(t_wind *w, t_point pt)
{
    host::Control *c = nullptr;
    // c is compared only after a hit, so a window without a horizontal bar cannot match on two
    // null pointers.
    return wind_clickinscroll(w, pt, &c) && c == w->w_hscroll;
}

// The grow mark: three diagonal strokes in the corner and the line that closes the bar strip.
void wind_drawgrowicon(t_wind *w)
{
    in_port(w, [&](gfx::GrafPort *) {
        int wd = port_width(w), ht = port_height(w);
        gfx::PenNormal();
        for (int i = 0; i < 3; ++i) {
            // Each stroke starts 3 pixels nearer the corner than the last. At 400 by 300 they run
            // from (389, 298) to (398, 289), (392, 298) to (398, 292) and (395, 298) to (398,
            // 295).
            int d = 3 + 3 * i;
            gfx::MoveTo(static_cast<int16_t>(wd - 11 + d - 3), static_cast<int16_t>(ht - 2));
            gfx::LineTo(static_cast<int16_t>(wd - 2), static_cast<int16_t>(ht - 11 + d - 3));
        }
        gfx::MoveTo(static_cast<int16_t>(wd - 15), static_cast<int16_t>(ht - 15));
        gfx::LineTo(static_cast<int16_t>(wd - 15), static_cast<int16_t>(ht - 1));
    });
}

} // extern "C"
