// The slider: a vertical box with a bar the user drags up and down, one pixel a step. It sends
// the step times its multiplier plus its offset. A value is stored at once on any thread; the
// bar is drawn by the redraw queue on the main thread.
#include "objects/ui/ui_box.h"

#include "kernel/thread.h"
#include "objects/class_util.h"
#include "toolkit/drag.h"

namespace qib::ui {
namespace {

// One slider. s_state is the step as last given and may lie outside the range; s_drawn is the step
// whose bar is on screen, or will be at the next update. s_size is the number of steps, and s_min
// and s_mult turn a step into the value sent.
struct VSlider {
    t_box s_box;
    t_qelem *s_qelem;
    t_atom_long s_state;
    t_atom_long s_drawn;
    t_atom_long s_size;
    t_atom_long s_min;
    t_atom_long s_mult;
};

t_messlist *s_vslider = nullptr;
// The vertical mouse position plus the step when the drag began.
t_atom_long s_dragref = 0;

t_atom_long output_of(const VSlider *x)
{
    // Step 10 with multiplier 2 and offset 5 sends 25. The wrapping helpers keep large values from
    // overflowing a signed integer.
    return objects::wrap_add(objects::wrap_mul(x->s_state, x->s_mult), x->s_min);
}

// The bar of step p: two pixels high, p pixels above the lowest position.
gfx::Rect bar_of(const VSlider *x, t_atom_long p)
{
    const t_boxrect &r = x->s_box.b_rect;
    // For a box at top 100 with 128 steps, base is 230: step 0 covers rows 230 and 231, step 127
    // rows 103 and 104.
    long base = r.top + x->s_size + 2;
    return gfx::Rect{static_cast<int16_t>(base - p), static_cast<int16_t>(r.left + 2),
                     static_cast<int16_t>(base - p + 2), static_cast<int16_t>(r.right - 2)};
}

bool in_range(const VSlider *x, t_atom_long p) { return p >= 0 && p < x->s_size; }

void *vslider_update(VSlider *x)
{
    // Paints the step last drawn, not s_state, so that vslider_qfn later erases the bar that is
    // really there. After the slider has shrunk, s_drawn may be out of range and nothing is
    // painted.
    if (in_range(x, x->s_drawn)) {
        gfx::Rect bar = bar_of(x, x->s_drawn);
        fore(1);
        gfx::PaintRect(&bar);
    }
    return nullptr;
}

void vslider_qfn(VSlider *x)
{
    // The limits here apply to the bar alone; s_state keeps its value, and that is what is sent.
    t_atom_long p = box_value16(x->s_state);
    if (p < 0)
        p = 0;
    if (p >= x->s_size)
        p = x->s_size - 1;
    bool had_port = draw_in_port(&x->s_box, [&] {
        // The old bar goes first, as erasing it after painting would damage a new bar that
        // overlaps it.
        if (in_range(x, x->s_drawn)) {
            gfx::Rect old = bar_of(x, x->s_drawn);
            gfx::EraseRect(&old);
        }
        gfx::Rect bar = bar_of(x, p);
        fore(1);
        gfx::PaintRect(&bar);
        x->s_drawn = p;
    });
    // Without a port nothing was drawn, but the step is noted so that the next update paints the
    // bar in the right place.
    if (!had_port)
        x->s_drawn = p;
}

void *vslider_int(VSlider *x, long n)
{
    // The step is not limited: 500 sent to a slider of 128 steps is kept and sent on, while the
    // bar stops at 127. It is stored before the outlet is used, since output_of reads it.
    x->s_state = n;
    notify_modified(x);
    outlet_int(x->s_box.b_ob.o_outlet, output_of(x));
    // Only asks for a redraw, so this method can be called away from the main thread.
    qelem_set(x->s_qelem);
    return nullptr;
}

// The fraction is cut off, not rounded.
void *vslider_float(VSlider *x, double f) { return vslider_int(x, objects::trunc_long(f)); }

void *vslider_bang(VSlider *x)
{
    outlet_int(x->s_box.b_ob.o_outlet, output_of(x));
    return nullptr;
}

void *vslider_set(VSlider *x, long n)
{
    // As for an int but without output, so it can follow a value without causing a loop.
    x->s_state = n;
    notify_modified(x);
    qelem_set(x->s_qelem);
    return nullptr;
}

void *vslider_psave(VSlider *x, t_binbuf *w)
{
    static t_symbol *ps_slider = gensym("slider");
    std::vector<t_atom> line;
    box_line_words(line, ps_slider, x->s_box.b_hidden);
    const t_boxrect &r = x->s_box.b_rect;
    // The order is that of rslider_long: left, top, width, number of steps, offset, multiplier.
    // The number of steps stands where a height might be expected, and the current step is not
    // saved.
    for (long v : {static_cast<long>(r.left), static_cast<long>(r.top), static_cast<long>(r.right - r.left),
                   static_cast<long>(x->s_size), static_cast<long>(x->s_min), static_cast<long>(x->s_mult)}) {
        t_atom a;
        objects::set_long(a, v);
        line.push_back(a);
    }
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    return nullptr;
}

void vslider_drag(VSlider *x, t_point pt, long button)
{
    // The release needs no work, as each move has already been sent.
    if (!button)
        return;
    // With the press at height 200 on step 50, the reference is 250; moving up to 190 gives step
    // 60. The limits keep a drag inside the range even when the pointer leaves the box.
    t_atom_long p = objects::wrap_sub(s_dragref, pt.v);
    if (p < 0)
        p = 0;
    if (p >= x->s_size)
        p = x->s_size - 1;
    // Sends only when the step changes, so sideways moves cause no repeated output.
    if (p != x->s_state) {
        LockoutGuard lock;
        vslider_int(x, p);
    }
}

void *vslider_click(VSlider *x, t_point pt, long)
{
    // Taking the current step into the reference makes the drag relative: a click by itself does
    // not move the bar.
    s_dragref = objects::wrap_add(pt.v, x->s_state);
    box_drag(x, reinterpret_cast<method>(vslider_drag), pt);
    return nullptr;
}

void resize(VSlider *x, t_symbol *, short, t_atom *)
{
    // Seven pixels beyond the steps, as in rslider_new; both must agree with bar_of. The width is
    // kept.
    c_box_size(&x->s_box, x->s_box.b_rect.right - x->s_box.b_rect.left, x->s_size + 7, 0);
}

void *vslider_size(VSlider *x, long n)
{
    if (n < 1)
        n = 1;
    if (n > 1024)
        n = 1024;
    x->s_size = n;
    // The step is brought under the new limit without sending anything. s_drawn stays, and
    // in_range guards against it if it is now too high.
    if (x->s_state >= n)
        x->s_state = n - 1;
    // The new height is drawn on the main thread.
    if (is_main_thread())
        resize(x, nullptr, 0, nullptr);
    else
        defer_low(x, reinterpret_cast<method>(resize), nullptr, 0, nullptr);
    return nullptr;
}

void *vslider_preset(VSlider *x)
{
    t_atom a;
    objects::set_long(a, x->s_state);
    // Stored as an "int" message with the raw step, so a recall goes through vslider_int and
    // applies the multiplier and offset then in force.
    preset_store(x, ps_int, a);
    return nullptr;
}

void *vslider_min(VSlider *x, long n)
{
    // Takes effect with the next value sent; nothing goes out now, and the bar does not depend on
    // it.
    x->s_min = n;
    return nullptr;
}

void *vslider_mult(VSlider *x, long n)
{
    // Limited to 1024 either way. Zero is accepted here, and each step then sends the offset
    // alone.
    x->s_mult = n < -1024 ? -1024 : n > 1024 ? 1024 : n;
    return nullptr;
}

void *vslider_getvalueof(VSlider *x, long *ac, t_atom **av)
{
    t_atom a;
    // The raw step and not the value sent, matching vslider_setvalueof, so that reading and
    // writing back gives the same step.
    objects::set_long(a, x->s_state);
    return reinterpret_cast<void *>(getvalueof_atom(a, ac, av));
}

void *vslider_setvalueof(VSlider *x, long ac, t_atom *av)
{
    // An empty list changes nothing; otherwise the first atom acts like an int, output included.
    if (ac && av)
        vslider_int(x, atom_getlong(av));
    return nullptr;
}

void *nothing(VSlider *) { return nullptr; }

void *vslider_info(VSlider *x)
{
    inspector_open(x, x->s_box.b_patcher, &x->s_box);
    return nullptr;
}

void vslider_free(VSlider *x)
{
    // Comes first, so that a drag still under way cannot call back into a freed slider. The queue
    // element goes before the box that its function draws in.
    box_drag_forget(x);
    if (x->s_qelem)
        qelem_free(x->s_qelem);
    x->s_qelem = nullptr;
    box_free(&x->s_box);
}

void vslider_setup(long)
{
    c_new(gensym("slider"), reinterpret_cast<method>(vslider_free), sizeof(VSlider), 0, 0);
    add_method<&vslider_int>("int");
    add_method<&vslider_float>("float");
    add_method<&vslider_bang>("bang");
    add_method<&vslider_set>("set");
    add_direct<&vslider_psave>("psave");
    addmess(reinterpret_cast<method>(vslider_click), "click", ARG_DIRECT, 0);
    add_method<&vslider_size>("size");
    add_direct<&vslider_update>("update");
    add_direct<&vslider_info>("info");
    add_method<&vslider_preset>("preset");
    // These two messages are accepted and answered with null.
    add_direct<&nothing>("assist");
    add_direct<&nothing>("bidle");
    add_method<&vslider_min>("min");
    add_method<&vslider_mult>("mult");
    add_direct<&vslider_getvalueof>("getvalueof");
    add_direct<&vslider_setvalueof>("setvalueof");
}

// This form carries no steps, offset or multiplier: the height is dropped and oslider_new fills in
// its defaults.
void *oslider_short(t_patcher *p, long l, long t, long w, long, t_atom *) { return oslider_new(p, l, t, w); }

void *vslider_new(t_symbol *, long argc, t_atom *argv)
{
    return getpatbox(reinterpret_cast<method>(oslider_short), argc, argv, 15);
}

void *rslider_long(t_patcher *p, long l, long t, long w, long size, long offset, long mult, long, long)
{
    return rslider_new(p, l, t, w, size, offset, mult);
}

} // namespace

void *slider_line(t_patcher *p, long argc, t_atom *argv)
{
    return patchbox(p, reinterpret_cast<method>(rslider_long), argc, argv, 15);
}

void register_slider()
{
    registry_add<&vslider_new>("vslider");
    c_setup(nullptr, nullptr, 0, nullptr);
    // Runs between c_setup and c_install, because c_new and the method calls name no class and
    // rely on one being set up.
    vslider_setup(0);
    c_install(&s_vslider);
    ui_class_finish(s_vslider, reinterpret_cast<method>(mslider_new));
}

} // namespace qib::ui

using namespace qib;
using namespace qib::ui;

extern "C" {

void *rslider_new(t_patcher *p, long left, long top, long width, long size, long offset, long mult)
{
    if (g_qib_memislow || !p)
        return nullptr;
    auto *x = static_cast<VSlider *>(obj_new(&s_vslider, reinterpret_cast<method>(vslider_setup)));
    if (!x)
        return nullptr;
    // With no steps at all, in_range would refuse each step and the upper limit would become -1.
    if (size < 1)
        size = 1;
    c_outlet_new(x, ps_int);
    box_new(&x->s_box, p, BOX_FLAG_DRAWFIRSTIN | BOX_FLAG_CLIPAWARE, left, top, left + width, top + size + 7);
    // The box is its own working object, which lets a preset find it when saving and resolving.
    x->s_box.b_firstin = &x->s_box.b_ob;
    x->s_state = 0;
    x->s_size = size;
    x->s_drawn = 0;
    x->s_min = offset;
    // Zero becomes 1, so that a new slider does not send the same value for each step.
    x->s_mult = mult ? mult : 1;
    // Made before box_ready, so that a redraw can be asked for as soon as the box is in use.
    x->s_qelem = qelem_new(x, reinterpret_cast<method>(vslider_qfn));
    box_ready(&x->s_box);
    return x;
}

void *oslider_new(t_patcher *p, long left, long top, long width)
{
    // 128 steps with offset 0 and multiplier 1 send 0 to 127.
    return rslider_new(p, left, top, width, 128, 0, 1);
}
void *mslider_new(t_patcher *p, long left, long top) { return rslider_new(p, left, top, 15, 128, 0, 1); }

long vslider_getsize(void *x) { return x ? static_cast<long>(static_cast<VSlider *>(x)->s_size) : 0; }

} // extern "C"
