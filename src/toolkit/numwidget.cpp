/*
 * Keeps an integer in a rectangle, draws it in the port that was current at creation, and changes
 * it by vertical dragging. num_track prepares a drag and hands num_dotrack to wind_drag, while
 * num_dlgtrack only prepares, leaving its caller to feed num_dotrack. Each num_dotrack call
 * measures movement from n_start, works out the value, reports it and redraws; the call with but
 * at zero ends the drag and brings the pointer back. The hold rectangle and the hidden flag are
 * shared by all widgets, so the code relies on one drag at a time.
 */
#include "toolkit/numwidget.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <qib/qib_kernel.h>

#include "platform/gfx/draw.h"
#include "platform/host/host.h"
#include "platform/text/text.h"
#include "toolkit/cursors.h"
#include "toolkit/drag.h"
#include "toolkit/drawutils.h"

namespace qib {
namespace {

t_messlist *s_num_class = nullptr;
t_rect s_hold{};       // the screen rectangle the pointer is held in while dragging
bool s_hidden = false; // whether the widget hid the pointer

host::Host &H() { return host::host(); }

int32_t clamp_to(const t_num *x, int64_t v)
{
    // std::clamp is undefined when its low bound exceeds its high one, so limits given as 10 and 0
    // are ordered to 0 and 10 first. The 64-bit argument lets callers add a change without
    // overflowing.
    int64_t lo = std::min<int64_t>(x->n_min, x->n_max), hi = std::max<int64_t>(x->n_min, x->n_max);
    return static_cast<int32_t>(std::clamp(v, lo, hi));
}

// Switches to a port for the length of a block and restores the earlier one on every way out. A
// null or invalid port leaves the current one in place.
struct PortScope {
    gfx::GrafPtr saved = nullptr;
    explicit PortScope(gfx::GrafPtr port)
    {
        gfx::GetPort(&saved);
        if (port && gfx::IsValidPort(port))
            gfx::SetPort(port);
    }
    ~PortScope() { gfx::SetPort(saved); }
};

t_point to_global(const t_num *x, t_point local)
{
    PortScope scope(x->n_port);
    gfx::Point p{local.v, local.h};
    gfx::LocalToGlobal(&p);
    return t_point{p.v, p.h};
}

t_point to_local(const t_num *x, t_point global)
{
    PortScope scope(x->n_port);
    gfx::Point p{global.v, global.h};
    gfx::GlobalToLocal(&p);
    return t_point{p.v, p.h};
}

t_rect global_outline(const t_num *x)
{
    t_point a = to_global(x, t_point{x->n_outline.top, x->n_outline.left});
    t_point b = to_global(x, t_point{x->n_outline.bottom, x->n_outline.right});
    return t_rect{a.v, a.h, b.v, b.h};
}

void prepare(t_num *x, t_point pt, num_trackfn track, void *arg)
{
    x->n_start = pt;
    x->n_track = track;
    x->n_arg = arg;
    num_hilite(x, 1);
    t_rect g = global_outline(x);
    MostDeviceRect(&g);
    // Drawn in by 4 on each side, so the pointer leaves this rectangle and is recentred before the
    // screen's edge can stop its movement.
    s_hold = host::make_rect(g.top + 4, g.left + 4, g.bottom - 4, g.right - 4);
    // The flag keeps a second prepare, made before the drag has ended, from hiding the pointer
    // twice.
    if (!s_hidden) {
        H().hide_cursor(false);
        s_hidden = true;
    }
}

void tell(t_num *x)
{
    if (x->n_track)
        x->n_track(x->n_arg, x, x->n_val);
}

void correctmouse(t_num *x)
{
    if (host::contains(s_hold, H().mouse_location()))
        return;
    t_point c;
    CenterOfRect(&s_hold, &c);
    H().warp_mouse(c);
    // The starting point moves along with the pointer; otherwise the jump to the centre would
    // count as dragging and change the value.
    x->n_start = to_local(x, c);
}

void finalmouse(t_num *x)
{
    t_point c;
    t_rect g = global_outline(x);
    CenterOfRect(&g, &c);
    H().warp_mouse(c);
    H().show_cursor();
    s_hidden = false;
}

} // namespace
} // namespace qib

using namespace qib;

extern "C" {

t_num *num_new(short top, short left, short bottom, short right, num_drawfn draw, num_incfn inc, long flags,
               long lower, long upper, long val, short font, short fsize)
{
    // The class is registered by the first widget made and reused by later ones.
    if (!s_num_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("num"), nullptr, sizeof(t_num), 1, 1);
        c_install(&s_num_class);
    }
    auto *x = static_cast<t_num *>(c_newobject(s_num_class));
    if (!x)
        return nullptr;
    x->n_min = static_cast<int32_t>(std::clamp<long>(lower, INT32_MIN, INT32_MAX));
    x->n_max = static_cast<int32_t>(std::clamp<long>(upper, INT32_MIN, INT32_MAX));
    // The limits must be stored first, because clamp_to reads them.
    x->n_val = clamp_to(x, val);
    x->n_draw = draw;
    x->n_track = nullptr;
    x->n_inc = inc;
    x->n_outline = t_rect{top, left, bottom, right};
    x->n_start = t_point{};
    x->n_hilite = 0;
    x->n_font = font;
    x->n_fsize = fsize;
    x->n_flags = static_cast<int32_t>(flags);
    x->n_arg = nullptr;
    // The caller must have the intended port set before creating the widget, since later drawing
    // and coordinate conversion go by this one.
    x->n_port = gfx::GetQDPort();
    return x;
}

void num_free(t_num *x)
{
    if (x)
        freeobject(reinterpret_cast<t_object *>(x));
}

void num_draw(t_num *x)
{
    if (!x)
        return;
    PortScope scope(x->n_port);
    if (!gfx::GetQDPort())
        return;
    char text[256];
    text[0] = 0;
    if (x->n_draw) {
        x->n_draw(x, x->n_val, text);
        text[255] = 0;
    } else {
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(x->n_val));
    }
    gfx::Rect r{x->n_outline.top, x->n_outline.left, x->n_outline.bottom, x->n_outline.right};
    gfx::GrafPort *p = gfx::GetQDPort();
    // The text mode is saved because a highlighted widget draws with srcBic, which clears the
    // letters out of the painted rectangle.
    int16_t mode = p->txMode;
    if (x->n_hilite) {
        gfx::PaintRect(&r);
        gfx::TextMode(gfx::srcBic);
    } else {
        gfx::EraseRect(&r);
    }
    SetTextParams(x->n_font, (x->n_flags & NUM_BOLD) ? gfx::bold : 0, x->n_fsize);
    if (x->n_flags & NUM_RIGHT)
        RightString(text, &x->n_outline);
    else if (x->n_flags & NUM_LEFT)
        LeftString(text, &x->n_outline);
    else
        CenterString(text, &x->n_outline);
    if (x->n_flags & NUM_FRAME)
        gfx::FrameRect(&r);
    gfx::TextFace(0);
    gfx::TextMode(mode);
}

void num_hilite(t_num *x, short way)
{
    // Inverting twice restores the picture, so a repeated call with the same state must do nothing
    // or it would undo the highlight.
    if (!x || (way != 0 && way != 1) || x->n_hilite == way)
        return;
    x->n_hilite = way;
    PortScope scope(x->n_port);
    gfx::Rect r{x->n_outline.top, x->n_outline.left, x->n_outline.bottom, x->n_outline.right};
    gfx::InvertRect(&r);
}

short num_test(t_num *x, t_point pt) { return x && host::contains(x->n_outline, pt) ? 1 : 0; }

void num_track(t_num *x, t_point pt, num_trackfn track, void *arg)
{
    if (!x)
        return;
    prepare(x, pt, track, arg);
    PortScope scope(x->n_port);
    wind_drag(reinterpret_cast<method>(num_dotrack), x, pt);
}

void num_dlgtrack(t_num *x, t_point pt, num_trackfn track, void *arg)
{
    if (x)
        prepare(x, pt, track, arg);
}

void num_dotrack(t_num *x, t_point pt, long but)
{
    if (!x)
        return;
    // Vertical coordinates grow downward, so subtracting the new position makes upward movement
    // positive: from 100 to 90 gives 10.
    long change = num_pointrule(x, static_cast<long>(x->n_start.v) - pt.v);
    // Returning before n_start is updated lets small upward moves add up. On a short range 3
    // pixels give 0, and one more makes 4, a step of 1. The final call goes on even without a
    // change.
    if (but && change == 0)
        return;
    x->n_start = pt;
    int32_t old = x->n_val;
    // A value from n_inc is limited to 32 bits only, so that callback must apply the minimum and
    // maximum itself.
    x->n_val = x->n_inc
                   ? static_cast<int32_t>(std::clamp<long>(x->n_inc(x, old, change), INT32_MIN, INT32_MAX))
                   : clamp_to(x, static_cast<int64_t>(old) + change);
    if (but) {
        if (!(x->n_flags & NUM_TRACKATEND))
            tell(x);
        if (x->n_val != old)
            num_draw(x);
        // Must come after n_start was set to pt, as it may replace it with the recentred position.
        correctmouse(x);
        return;
    }
    // The final value is reported even if it never changed. Clearing n_hilite directly is enough,
    // as num_draw repaints the whole rectangle.
    tell(x);
    x->n_hilite = 0;
    num_draw(x);
    finalmouse(x);
    // Done last because the steps above still use the widget; with this flag the caller must not
    // touch it after the drag.
    if (x->n_flags & NUM_FREEATEND)
        num_free(x);
}

long num_getvalue(t_num *x) { return x ? x->n_val : 0; }
long num_getmin(t_num *x) { return x ? x->n_min : 0; }
long num_getmax(t_num *x) { return x ? x->n_max : 0; }

// Sets the value within the limits without calling the tracking function.
void num_setvalue(t_num *x, long new_val, short redraw)
{
    if (!x)
        return;
    int32_t v = clamp_to(x, new_val);
    bool changed = v != x->n_val;
    x->n_val = v;
    if (changed && redraw)
        num_draw(x);
}

void num_setmin(t_num *x, long new_val)
{
    if (!x)
        return;
    x->n_min = static_cast<int32_t>(std::clamp<long>(new_val, INT32_MIN, INT32_MAX));
    // The value is pulled up to the new minimum but not redrawn; num_setmax does the same
    // downward.
    if (x->n_val < x->n_min)
        x->n_val = x->n_min;
}

void num_setmax(t_num *x, long new_val)
{
    if (!x)
        return;
    x->n_max = static_cast<int32_t>(std::clamp<long>(new_val, INT32_MIN, INT32_MAX));
    if (x->n_val > x->n_max)
        x->n_val = x->n_max;
}

// Hands back the port that was current, even when the widget is null, so the caller can restore
// it.
void *num_setport(t_num *x)
{
    gfx::GrafPtr saved = nullptr;
    gfx::GetPort(&saved);
    if (x && x->n_port && gfx::IsValidPort(x->n_port))
        gfx::SetPort(x->n_port);
    return saved;
}

long num_pointrule(t_num *x, long diff)
{
    if (!x)
        return diff;
    int64_t range = static_cast<int64_t>(x->n_max) - x->n_min;
    // Short ranges need four pixels a step: 0 to 35 turns 8 pixels into 2, while 0 to 36 passes 8
    // through unchanged.
    if (range < 36)
        return static_cast<int16_t>(diff) >> 2;
    return diff;
}

} // extern "C"
