// The toggle: a square on/off box. A click flips it between 0 and 1 and sends the new value;
// numbers set it and pass through, kept as their low 16 bits. A value is stored at once on any
// thread; the box is drawn by its redraw queue on the main thread.
#include "objects/ui/ui_box.h"

#include "objects/class_util.h"

namespace qib::ui {
namespace {

struct VToggle {
    t_box v_box;
    t_qelem *v_qelem;
    short v_state;
    short v_incolor;
};

t_messlist *s_vtoggle = nullptr;

short low16(t_atom_long n) { return static_cast<short>(box_value16(n)); }

void draw(VToggle *x)
{
    const t_boxrect &r = x->v_box.b_rect;
    const short L = r.left, T = r.top, R = r.right, B = r.bottom;
    auto line = [](int h0, int v0, int h1, int v1) {
        gfx::MoveTo(static_cast<int16_t>(h0), static_cast<int16_t>(v0));
        gfx::LineTo(static_cast<int16_t>(h1), static_cast<int16_t>(v1));
    };
    gfx::PenNormal();
    if (x->v_state) {
        if (x->v_incolor) {
            gfx::Rect in = rect_of(r, 1);
            fore(21);
            gfx::PaintRect(&in);
            fore(0);
            line(L + 3, B - 5, R - 4, T + 2);
            line(L + 3, B - 6, R - 4, T + 1);
            fore(26);
            line(L + 4, B - 4, R - 4, T + 4);
            line(L + 5, B - 4, R - 4, T + 5);
            fore(1);
            line(R - 4, T + 3, L + 3, B - 4);
            line(L + 3, T + 3, R - 4, B - 4);
        } else {
            line(L + 3, T + 3, R - 4, B - 4);
            line(R - 4, T + 3, L + 3, B - 4);
        }
        return;
    }
    if (x->v_incolor) {
        gfx::Rect in = rect_of(r, 1);
        back(21);
        gfx::EraseRect(&in);
        back(0);
    } else {
        gfx::Rect in{static_cast<int16_t>(T + 2), static_cast<int16_t>(L + 1), static_cast<int16_t>(B - 2),
                     static_cast<int16_t>(R - 1)};
        gfx::EraseRect(&in);
    }
}

void *vtoggle_update(VToggle *x)
{
    draw(x);
    return nullptr;
}

void vtoggle_qfn(VToggle *x)
{
    draw_in_port(&x->v_box, [&] { draw(x); });
}

void store(VToggle *x, t_atom_long n) { x->v_state = low16(n); }

void *vtoggle_int(VToggle *x, long n)
{
    store(x, n);
    outlet_int(x->v_box.b_ob.o_outlet, x->v_state);
    notify_modified(x);
    qelem_set(x->v_qelem);
    return nullptr;
}

void *vtoggle_float(VToggle *x, double f) { return vtoggle_int(x, objects::trunc_long(f)); }
void *vtoggle_bang(VToggle *x) { return vtoggle_int(x, x->v_state ? 0 : 1); }

void *vtoggle_set(VToggle *x, long n)
{
    store(x, n);
    notify_modified(x);
    qelem_set(x->v_qelem);
    return nullptr;
}

void *vtoggle_click(VToggle *x, t_point, long)
{
    LockoutGuard lock;
    vtoggle_bang(x);
    return nullptr;
}

void *vtoggle_psave(VToggle *x, t_binbuf *w)
{
    static t_symbol *ps_toggle = gensym("toggle");
    general_save(ps_toggle, &x->v_box.b_rect, w, x->v_box.b_hidden, 0, 0);
    return nullptr;
}

void *vtoggle_preset(VToggle *x)
{
    t_atom a;
    objects::set_long(a, x->v_state);
    preset_store(x, ps_int, a);
    return nullptr;
}

void *vtoggle_getvalueof(VToggle *x, long *ac, t_atom **av)
{
    t_atom a;
    objects::set_long(a, x->v_state);
    return reinterpret_cast<void *>(getvalueof_atom(a, ac, av));
}

void *vtoggle_setvalueof(VToggle *x, long ac, t_atom *av)
{
    if (ac && av)
        vtoggle_int(x, atom_getlong(av));
    return nullptr;
}

void *nothing(VToggle *) { return nullptr; }

void vtoggle_free(VToggle *x)
{
    if (x->v_qelem)
        qelem_free(x->v_qelem);
    x->v_qelem = nullptr;
    box_free(&x->v_box);
}

void vtoggle_setup(long)
{
    c_new(gensym("toggle"), reinterpret_cast<method>(vtoggle_free), sizeof(VToggle), 0, 0);
    add_method<&vtoggle_bang>("bang");
    add_method<&vtoggle_int>("int");
    add_method<&vtoggle_float>("float");
    add_method<&vtoggle_set>("set");
    add_direct<&vtoggle_psave>("psave");
    addmess(reinterpret_cast<method>(vtoggle_click), "click", ARG_DIRECT, 0);
    add_direct<&vtoggle_update>("update");
    add_method<&vtoggle_preset>("preset");
    add_direct<&nothing>("assist");
    add_direct<&vtoggle_getvalueof>("getvalueof");
    add_direct<&vtoggle_setvalueof>("setvalueof");
}

void *vtoggle_new(t_symbol *, long argc, t_atom *argv)
{
    return getpatbox(reinterpret_cast<method>(+[](t_patcher *p, long l, long t, long s, long, t_atom *) {
                         return rtoggle_new(p, l, t, s);
                     }),
                     argc, argv, 15);
}

void *rtoggle_long(t_patcher *p, long l, long t, long s, long, long, long, long, long)
{
    return rtoggle_new(p, l, t, s);
}

} // namespace

void *toggle_line(t_patcher *p, long argc, t_atom *argv)
{
    return patchbox(p, reinterpret_cast<method>(rtoggle_long), argc, argv, 15);
}

void register_toggle()
{
    registry_add<&vtoggle_new>("vtoggle");
    c_setup(nullptr, nullptr, 0, nullptr);
    vtoggle_setup(0);
    c_install(&s_vtoggle);
    if (s_vtoggle)
        class_of_table(s_vtoggle + 1)->c_menufun = reinterpret_cast<method>(mtoggle_new);
}

} // namespace qib::ui

using namespace qib;
using namespace qib::ui;

extern "C" {

void *rtoggle_new(t_patcher *p, long left, long top, long size)
{
    if (g_qib_memislow || !p)
        return nullptr;
    auto *x = static_cast<VToggle *>(obj_new(&s_vtoggle, reinterpret_cast<method>(vtoggle_setup)));
    if (!x)
        return nullptr;
    c_outlet_new(x, ps_int);
    box_new(&x->v_box, p, BOX_FLAG_DRAWFIRSTIN | BOX_FLAG_GROWY | BOX_FLAG_CLIPAWARE, left, top, left + size,
            top + size);
    x->v_box.b_firstin = &x->v_box.b_ob;
    x->v_state = 0;
    x->v_qelem = qelem_new(x, reinterpret_cast<method>(vtoggle_qfn));
    x->v_incolor = c_usecolor();
    box_ready(&x->v_box);
    return x;
}

void *mtoggle_new(t_patcher *p, long left, long top) { return rtoggle_new(p, left, top, 15); }

} // extern "C"
