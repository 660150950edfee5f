// How number events ("inumber" for "int", "fnumber" for "float") look and are edited: each event
// shows a number box of its own inside its rectangle, made the first time it is drawn, which is
// dragged and typed into as in a patcher; the event's value then lives in the box. Main thread.
#include <qib/qib_ui.h>

#include "kernel/method_table.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"

namespace qib::tl {

using namespace tlw;

namespace {

bool is_float(const t_inumber *x) { return x->n_val && x->n_val->a_type == A_FLOAT; }
t_tltrack *track_of(t_inumber *x) { return x->n_event.e_track; }

void inumber_qfn(t_inumber *x);

// The number box, made when missing, placed at the event's rectangle as it is now (window
// coordinates while the track draws); the event's value moves into it.
void *number_box(t_inumber *x)
{
    if (!x->n_box) {
        t_tltrack *tr = track_of(x);
        if (!tr || !tr->tr_parent)
            return nullptr;
        static t_symbol *ps_float = gensym("float"), *ps_int = gensym("int");
        x->n_box = ::enumber_new(&tr->tr_parent->tl_p, is_float(x) ? ps_float : ps_int,
                                 reinterpret_cast<method>(inumber_qfn), x, x->n_flags, 3, 9);
        if (!x->n_box)
            return nullptr;
        ::enumber_setdata(x->n_box, x->n_val, &x->n_min, &x->n_max);
        x->n_val = ::enumber_getvaladdr(x->n_box);
    }
    ::enumber_setrect(x->n_box, x->n_event.e_rect);
    return x->n_box;
}

// Runs fn with the track's window as the port, the rectangle in window coordinates and drawing
// clipped to the track.
template <typename F> void in_window(t_inumber *x, F fn)
{
    t_tltrack *tr = track_of(x);
    if (!tr || !timeline_visible(tr->tr_parent))
        return;
    void *old = track_setport(tr);
    short dy = event_offsetRect(&x->n_event);
    t_rect clip{};
    track_clipBegin(tr, &clip);
    if (number_box(x))
        fn();
    track_clipEnd(tr);
    x->n_event.e_rect->top = static_cast<short>(x->n_event.e_rect->top - dy);
    x->n_event.e_rect->bottom = static_cast<short>(x->n_event.e_rect->bottom - dy);
    wind_restoreport(old);
}

void frame(t_inumber *x)
{
    PenGuard guard;
    gfx::PenNormal();
    fore_black();
    gfx::Rect r = grect(*x->n_event.e_rect);
    gfx::FrameRect(&r);
}

void draw(t_inumber *x)
{
    if (!number_box(x))
        return;
    if (is_float(x))
        vflonum_update(x->n_box);
    else
        vnumber_update(x->n_box);
    frame(x);
}

void inumber_qfn(t_inumber *x)
{
    in_window(x, [&] { is_float(x) ? vflonum_qfnguts(x->n_box) : vnumber_qfnguts(x->n_box); });
}

void *inumber_activate(t_inumber *x, long on)
{
    if (!number_box(x))
        return nullptr;
    ::enumber_sethilite(x->n_box, on);
    if (!on && !is_float(x))
        vnumber_enter(x->n_box); // a float's pending entry stays pending
    draw(x);
    return nullptr;
}

void inumber_drag(t_inumber *x, t_point pt, long button)
{
    in_window(x,
              [&] { is_float(x) ? vflonum_drag(x->n_box, pt, button) : vnumber_drag(x->n_box, pt, button); });
    if (!button) {
        ::enumber_setdrag(nullptr, nullptr);
        track_spoolEvent(track_of(x), &x->n_event);
    }
}

void *inumber_click(t_inumber *x, t_point pt, long, long mods)
{
    if (!number_box(x))
        return nullptr;
    ::enumber_setdrag(reinterpret_cast<method>(inumber_drag), x);
    if (is_float(x))
        vflonum_click(x->n_box, pt, mods);
    else
        vnumber_click(x->n_box, pt, mods);
    return nullptr;
}

void *inumber_info(t_inumber *x)
{
    if (number_box(x))
        vnumber_info(x->n_box);
    track_spoolEvent(track_of(x), &x->n_event);
    return nullptr;
}

bool s_cursor_shown = false;

void *inumber_cursor(t_inumber *x, t_point pt, long, long)
{
    const t_rect &r = *x->n_event.e_rect;
    if (pt.h >= r.left + 6) {
        wind_setcursor(1);
        if (!s_cursor_shown && x->n_event.e_message)
            track_drawDragParam(track_of(x), x->n_event.e_message->s_name);
        s_cursor_shown = true;
    } else {
        track_eraseDragTime(track_of(x));
        s_cursor_shown = false;
    }
    return nullptr;
}

void *inumber_key(t_inumber *x, long key, long, long)
{
    if (!number_box(x))
        return nullptr;
    long used = is_float(x) ? vflonum_key(x->n_box, key) : vnumber_key(x->n_box, key);
    return reinterpret_cast<void *>(static_cast<intptr_t>(used));
}

void *inumber_selected(t_inumber *x, short *answer)
{
    if (answer)
        *answer = x->n_box && ::enumber_hilited(x->n_box) && ::enumber_pending(x->n_box) ? 0 : 1;
    return nullptr;
}

void *inumber_update_m(t_inumber *x, t_rect *, long)
{
    draw(x);
    return nullptr;
}

} // namespace

void inumber_window_methods()
{
    addmess(reinterpret_cast<method>(&inumber_activate), "activate", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&inumber_click), "click", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&inumber_info), "info", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&inumber_cursor), "cursor", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&inumber_key), "key", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&inumber_selected), "selected", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&inumber_update_m), "update", ARG_DIRECT, 0);
}

void inumber_window_free(t_inumber *x)
{
    if (!x->n_box)
        return;
    // The value goes back to the event's own atom so nothing points into the freed box.
    x->n_value = *x->n_val;
    x->n_val = &x->n_value;
    void *box = x->n_box;
    x->n_box = nullptr;
    freeobject(static_cast<t_object *>(box));
}

void inumber_update(t_event *e, t_rect *clip, long preview)
{
    inumber_update_m(reinterpret_cast<t_inumber *>(e), clip, preview);
}

void fnumber_update(t_event *e, t_rect *clip, long preview)
{
    inumber_update_m(reinterpret_cast<t_inumber *>(e), clip, preview);
}

} // namespace qib::tl
