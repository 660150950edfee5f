// The button: a box that sends "bang" when clicked or when any message reaches it, and flashes
// while it does. A flash a message starts lasts 150 ms from the moment it is drawn; a click
// shows the button pressed until the mouse is released.
#include "objects/ui/ui_box.h"

#include "objects/class_util.h"
#include "toolkit/drag.h"

namespace qib::ui {
namespace {

constexpr long kFlashMs = 150;

struct VButton {
    t_box p_box;
    t_clock *p_clock;
    t_qelem *p_qelem;
    // Disc diameter worked out for p_width; sizerect keeps the two in step.
    short p_ovalsize;
    short p_width;
    // Pressed look wanted by a flash or a click. While it is set, vbutton_bang starts no new
    // flash.
    char p_pleaseinvert;
    char p_incolor;
    // Set from the click until the release. It keeps the pressed look even if a flash runs out in
    // the meantime.
    char p_inclick;
    // A flash has been asked for but its 150 ms have not started yet.
    char p_banged;
};

t_messlist *s_vbutton = nullptr;

// Recomputes only when the width has changed. The diameter is the width less 6, rounded down to
// even, with 15 as a special case: 15 gives 10, 20 gives 14, and 21 gives 15 and then 14.
void sizerect(VButton *x)
{
    const t_boxrect &r = x->p_box.b_rect;
    short w = static_cast<short>(r.right - r.left);
    if (w == x->p_width)
        return;
    short oval = w == 15 ? 10 : static_cast<short>(w - 6);
    if (oval & 1)
        oval = static_cast<short>(oval - 1);
    x->p_ovalsize = oval;
    x->p_width = w;
}

// The disc's square, from the top-left corner given.
gfx::Rect disc_at(VButton *x, int left, int top)
{
    return gfx::Rect{static_cast<int16_t>(top), static_cast<int16_t>(left),
                     static_cast<int16_t>(top + x->p_ovalsize), static_cast<int16_t>(left + x->p_ovalsize)};
}

// Distance from the edge to the disc. A width of 20 leaves 3 on both sides of a disc of 14; a
// width of 21 has one pixel more, which goes to the left and top as 4.
int disc_offset(VButton *x) { return (x->p_width == 15 || (x->p_width & 1) == 0) ? 3 : 4; }

void draw(VButton *x)
{
    const t_boxrect &r = x->p_box.b_rect;
    gfx::PenNormal();
    if (x->p_incolor) {
        // Has to run before disc_offset and disc_at, which rely on the stored width and diameter.
        sizerect(x);
        gfx::Rect in = rect_of(r, 1);
        fore(21);
        gfx::PaintRect(&in);
        int off = disc_offset(x);
        gfx::Rect d = disc_at(x, in.left + off, in.top + off);
        fore(0);
        gfx::PaintOval(&d);
        gfx::OffsetRect(&d, -2, -2);
        fore(27);
        gfx::PaintOval(&d);
        // The shifts of -2 and +1 put the coloured disc one pixel up and left of the first. The
        // first therefore shows along its lower right edge and the second along its upper left,
        // which makes it look raised.
        gfx::OffsetRect(&d, 1, 1);
        box_fore(&x->p_box);
        gfx::PaintOval(&d);
        fore(1);
    } else {
        gfx::Rect o{static_cast<int16_t>(r.top + 3), static_cast<int16_t>(r.left + 3),
                    static_cast<int16_t>(r.bottom - 3), static_cast<int16_t>(r.right - 3)};
        gfx::FrameOval(&o);
    }
    // Either flag is enough, so the button stays pressed until both the flash and the click have
    // ended.
    if (x->p_pleaseinvert || x->p_inclick) {
        if (x->p_incolor) {
            int off = disc_offset(x);
            gfx::Rect d = disc_at(x, r.left + off, r.top + off);
            fore(32);
            gfx::PaintOval(&d);
            fore(1);
        } else {
            gfx::Rect all = rect_of(r);
            gfx::PaintRect(&all);
        }
    }
}

void *vbutton_update(VButton *x)
{
    draw(x);
    return nullptr;
}

// Queue function that does the redrawing for flashes and clicks, and the place where a flash gets
// its end time.
void vbutton_qfn(VButton *x)
{
    bool had_port = draw_in_port(&x->p_box, [&] {
        // Without colour only an outline is drawn, so a filled, pressed button has to be erased
        // first. The colour branch paints its own background.
        if (!x->p_incolor) {
            const t_boxrect &r = x->p_box.b_rect;
            gfx::Rect in{static_cast<int16_t>(r.top + 2), static_cast<int16_t>(r.left + 1),
                         static_cast<int16_t>(r.bottom - 2), static_cast<int16_t>(r.right - 1)};
            gfx::EraseRect(&in);
        }
        draw(x);
        // The clock starts here and not in vbutton_bang, so a late redraw does not shorten the
        // flash: drawn 40 ms after the bang, it ends at about 190 ms.
        if (x->p_banged) {
            clock_delay(x->p_clock, kFlashMs);
            x->p_banged = 0;
        }
    });
    // A flash that cannot be shown is dropped.
    if (x->p_banged && (!had_port || box_nodraw(&x->p_box))) {
        // No clock was started in this case, so nothing else would end the flash, and with the
        // flag left set vbutton_bang would not begin another.
        x->p_pleaseinvert = 0;
        x->p_banged = 0;
    }
}

// Only clears the flag and queues a redraw, which keeps drawing out of the clock's callback.
void vbutton_tick(VButton *x)
{
    x->p_pleaseinvert = 0;
    qelem_set(x->p_qelem);
}

// Every message sends a bang, but one that arrives during a flash neither restarts nor lengthens
// it.
void *vbutton_bang(VButton *x)
{
    if (!x->p_pleaseinvert) {
        x->p_banged = 1;
        x->p_pleaseinvert = 1;
        qelem_set(x->p_qelem);
    }
    outlet_bang(x->p_box.b_ob.o_outlet);
    return nullptr;
}

void *vbutton_int(VButton *x, long) { return vbutton_bang(x); }
void *vbutton_float(VButton *x, double) { return vbutton_bang(x); }
void *vbutton_anything(VButton *x, t_symbol *, long, t_atom *) { return vbutton_bang(x); }

void vbutton_drag(VButton *x, t_point, long button)
{
    // Nonzero while the mouse is held, so only the release gets past this line.
    if (button)
        return;
    x->p_pleaseinvert = 0;
    qelem_set(x->p_qelem);
    x->p_inclick = 0;
}

void *vbutton_click(VButton *x, t_point pt, long)
{
    {
        // The guard covers only the outlet call; its block ends before dragging begins.
        LockoutGuard lock;
        outlet_bang(x->p_box.b_ob.o_outlet);
    }
    // p_banged stays as it is, so the click starts no clock and vbutton_drag ends the pressed look
    // on release.
    x->p_pleaseinvert = 1;
    qelem_set(x->p_qelem);
    x->p_inclick = 1;
    box_drag(x, reinterpret_cast<method>(vbutton_drag), pt);
    return nullptr;
}

void vbutton_docolor(VButton *x, t_symbol *, short, t_atom *argv)
{
    long n = argv ? static_cast<long>(argv[0].a_w.w_long) : -1;
    // One unsigned comparison rejects both ends of the range: -1, also used for missing arguments,
    // turns into a huge number.
    if (static_cast<unsigned long>(n) > 15)
        return;
    x->p_box.b_color = static_cast<unsigned>(n);
    draw_in_port(&x->p_box, [&] { draw(x); });
}

void *vbutton_color(VButton *x, long n)
{
    t_atom a;
    objects::set_long(a, n);
    // Deferred because vbutton_docolor draws at once.
    defer(x, reinterpret_cast<method>(vbutton_docolor), nullptr, 1, &a);
    return nullptr;
}

void *vbutton_psave(VButton *x, t_binbuf *w)
{
    static t_symbol *ps_button = gensym("button");
    general_save(ps_button, &x->p_box.b_rect, w, x->p_box.b_hidden, 0, x->p_box.b_color);
    return nullptr;
}

void *nothing(VButton *) { return nullptr; }

void vbutton_free(VButton *x)
{
    // Comes first so that a drag in progress cannot call back into a box that is being freed.
    box_drag_forget(x);
    if (x->p_clock)
        freeobject(x->p_clock);
    if (x->p_qelem)
        qelem_free(x->p_qelem);
    x->p_clock = nullptr;
    x->p_qelem = nullptr;
    box_free(&x->p_box);
}

void vbutton_setup(long)
{
    c_new(gensym("button"), reinterpret_cast<method>(vbutton_free), sizeof(VButton), 0, 0);
    add_method<&vbutton_bang>("bang");
    add_method<&vbutton_int>("int");
    add_method<&vbutton_float>("float");
    add_method<&vbutton_anything>("list");
    add_direct<&vbutton_psave>("psave");
    add_method<&vbutton_anything>("anything");
    add_direct<&vbutton_update>("update");
    addmess(reinterpret_cast<method>(vbutton_click), "click", ARG_DIRECT, 0);
    add_method<&vbutton_color>("color");
    add_direct<&nothing>("assist");
}

void *vbutton_short(t_patcher *p, long l, long t, long s, long argc, t_atom *argv)
{
    // The colour is the atom after the size.
    long color = argc > 0 && argv && argv[0].a_type == A_LONG ? static_cast<long>(argv[0].a_w.w_long) : 0;
    return rbutton_new(p, l, t, s, color);
}

void *vbutton_new(t_symbol *, long argc, t_atom *argv)
{
    return getpatbox(reinterpret_cast<method>(vbutton_short), argc, argv, 15);
}

// The unnamed trailing arguments are accepted and ignored.
void *rbutton_long(t_patcher *p, long l, long t, long s, long color, long, long, long, long)
{
    return rbutton_new(p, l, t, s, color);
}

} // namespace

void *button_line(t_patcher *p, long argc, t_atom *argv)
{
    return patchbox(p, reinterpret_cast<method>(rbutton_long), argc, argv, 15);
}

void register_button()
{
    registry_add<&vbutton_new>("vbutton");
    c_setup(nullptr, nullptr, 0, nullptr);
    // Builds the class at registration instead of at the first button, because the menu function
    // below has to be stored in a class that already exists.
    vbutton_setup(0);
    c_install(&s_vbutton);
    if (s_vbutton)
        class_of_table(s_vbutton + 1)->c_menufun = reinterpret_cast<method>(mbutton_new);
}

} // namespace qib::ui

using namespace qib;
using namespace qib::ui;

extern "C" {

// Gives null when memory is low, when there is no patcher or when the object cannot be created, so
// callers must expect that.
void *rbutton_new(t_patcher *p, long left, long top, long size, long color)
{
    if (g_qib_memislow || !p)
        return nullptr;
    auto *x = static_cast<VButton *>(obj_new(&s_vbutton, reinterpret_cast<method>(vbutton_setup)));
    if (!x)
        return nullptr;
    x->p_clock = clock_new(x, reinterpret_cast<method>(vbutton_tick));
    x->p_qelem = qelem_new(x, reinterpret_cast<method>(vbutton_qfn));
    box_new(&x->p_box, p, BOX_FLAG_DRAWFIRSTIN | BOX_FLAG_GROWY | BOX_FLAG_CLIPAWARE, left, top, left + size,
            top + size);
    c_outlet_new(x, ps_bang);
    x->p_box.b_firstin = &x->p_box.b_ob;
    box_ready(&x->p_box);
    x->p_incolor = static_cast<char>(c_usecolor());
    // Keeps the low four bits, so 17 becomes 1 here, whereas vbutton_docolor refuses it.
    x->p_box.b_color = static_cast<unsigned>(color & 15);
    // No real width is 0, so sizerect below is forced to compute the diameter; it needs the
    // rectangle that box_new was given.
    x->p_width = 0;
    x->p_inclick = x->p_pleaseinvert = x->p_banged = 0;
    sizerect(x);
    return x;
}

// Makes the button with the default size of 15 and colour 0; register_button installs it as the
// class's menu function.
void *mbutton_new(t_patcher *p, long left, long top) { return rbutton_new(p, left, top, 15, 0); }

} // extern "C"
