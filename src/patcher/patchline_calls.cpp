// Patch cords beside making and ordering them: the draw methods registered per outlet type, the
// cord's rectangles and hit test, its numbers for snapshots, and the calls the editor made on
// selected cords.
#include <qib/qib_patcher.h>

#include <vector>

#include "patcher/geometry.h"
#include "patcher/patchline.h"
#include "patcher/screen.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "patcher/deps.h"
#include "kernel/method_table.h"

namespace qib {
namespace {

// One pair per type: patchline_addmess overwrites fn in place when the type is already there, so a
// lookup can stop at its first match.
struct DrawMethod {
    t_symbol *type;
    method fn;
};

// The table is made on the first call and never deleted, so it can be used during static
// initialisation and at exit, whatever order those run in.
std::vector<DrawMethod> &draw_methods()
{
    static auto *v = new std::vector<DrawMethod>;
    return *v;
}

} // namespace

void linewas_assign(LineWas *w, t_patchline *l)
{
    *w = LineWas{};
    w->box1 = l->l_box1 ? l->l_box1->b_temp : 0;
    w->box2 = l->l_box2 ? l->l_box2->b_temp : 0;
    w->index1 = patchline_index1(l);
    // A negative outlet index is recorded as outlet 0, so the snapshot holds no negative number
    // here.
    if (w->index1 < 0)
        w->index1 = 0;
    w->index2 = patchline_innum(l);
    w->hidden = l->l_hidden;
    w->segments = l->l_segments;
    // Copies the bend points only: a cord with l_segments 3 has points 0 to 3, of which 1 and 2 go
    // to x[0] and x[1]. A straight cord copies nothing and keeps the zeros set above.
    for (int k = 1; k < l->l_segments && k < kCordPoints - 1; ++k) {
        w->x[k - 1] = patchline_x(l, k);
        w->y[k - 1] = patchline_y(l, k);
    }
    w->color = l->l_color;
}

bool patchline_owndraw(t_patchline *l)
{
    t_symbol *s = nullptr;
    method m = nullptr;
    // Signal cords are turned away although patchline_checkoutlet would find patchline_optdraw for
    // them: that function takes the cord alone, while the call below passes the object first.
    if (!l->l_outlet || !l->l_box1 || !l->l_box1->b_firstin || l->l_signal)
        return false;
    if (!patchline_checkoutlet(l->l_outlet, &s, &m) || !m)
        return false;
    call_method<void *(void *, t_patchline *)>(m, l->l_box1->b_firstin, l);
    l->l_drawn = 1;
    return true;
}

} // namespace qib

using namespace qib;

extern "C" {

// The last registration for a type wins. Registering a null fn leaves the type without a method,
// as patchline_checkoutlet treats null as none found.
void patchline_addmess(t_symbol *type, method fn)
{
    if (!type)
        return;
    for (DrawMethod &d : draw_methods())
        if (d.type == type) {
            d.fn = fn;
            return;
        }
    draw_methods().push_back({type, fn});
}

method patchline_checksym(t_symbol *type)
{
    for (const DrawMethod &d : draw_methods())
        if (d.type == type)
            return d.fn;
    return nullptr;
}

// The two results are written only when 1 is returned, and either pointer may be null when the
// caller doesn't want it.
long patchline_checkoutlet(t_outlet *o, t_symbol **type, method *fn)
{
    static t_symbol *ps_signal = gensym("signal");
    if (!o)
        return 0;
    t_symbol *t = flow::outlet_type(o);
    method m = nullptr;
    if (t == ps_signal)
        m = reinterpret_cast<method>(patchline_optdraw);
    else if (t)
        m = patchline_checksym(t);
    if (!m)
        return 0;
    if (type)
        *type = t;
    if (fn)
        *fn = m;
    return 1;
}

// A signal cord: two pixels wide in the signal pattern, red when selected, else in its colour.
void patchline_optdraw(t_patchline *l)
{
    if (!l || l->l_segments < 1)
        return;
    t_patcher *p = l->l_box1 ? l->l_box1->b_patcher : nullptr;
    // A hidden cord is left out only while p_lock is set; otherwise it is drawn like the rest.
    if (p && p->p_lock && l->l_hidden)
        return;
    gfx::RGBColor fg, bg;
    gfx::GetForeColor(&fg);
    gfx::GetBackColor(&bg);
    gfx::PenState pen;
    gfx::GetPenState(&pen);
    gfx::RGBColor ink{0, 0, 0};
    if (l->l_selected) {
        ink = gfx::RGBColor{56797, 0, 0};
    } else if (l->l_color) {
        t_rgbcolor c;
        // Colours 1 to 16 ask for entries 0 to 15; colour 0 never gets here and stays black.
        patcher_getcolor(p, l->l_color - 1, &c);
        ink = gfx::RGBColor{c.red, c.green, c.blue};
    }
    gfx::RGBColor paper{65535, 58535, 0};
    gfx::RGBForeColor(&ink);
    gfx::RGBBackColor(&paper);
    static const gfx::Pattern kSignal{{0xAA, 0xFF, 0x99, 0x33, 0x66, 0xCC, 0x99, 0x33}};
    gfx::PenSize(2, 2);
    gfx::PenPat(&kSignal);
    gfx::MoveTo(patchline_x(l, 0), patchline_y(l, 0));
    for (int i = 1; i <= l->l_segments && i < kCordPoints; ++i)
        gfx::LineTo(patchline_x(l, i), patchline_y(l, i));
    l->l_drawn = 1;
    gfx::SetPenState(&pen);
    gfx::RGBForeColor(&fg);
    gfx::RGBBackColor(&bg);
}

// The corners are the cord's two ends, not its bounds: a cord from (50, 10) to (20, 80) gives left
// 50 and right 20. Bend points are ignored; patchline_realrect gives proper bounds.
t_rect patchline_rect(t_patchline *l)
{
    t_rect r{0, 0, 0, 0};
    if (!l)
        return r;
    const int n = l->l_segments;
    r.left = patchline_x(l, 0);
    r.top = patchline_y(l, 0);
    r.right = patchline_x(l, n);
    r.bottom = patchline_y(l, n);
    return r;
}

// Only ever grows r, so one rectangle can gather several cords; what it holds on entry counts
// towards the result.
void patchline_maxrect(t_patchline *l, t_rect *r)
{
    if (!l || !r)
        return;
    for (int k = 0; k <= l->l_segments && k < kCordPoints; ++k) {
        short x = patchline_x(l, k), y = patchline_y(l, k);
        if (x < r->left)
            r->left = x;
        if (x > r->right)
            r->right = x;
        if (y < r->top)
            r->top = y;
        if (y > r->bottom)
            r->bottom = y;
    }
}

t_rect patchline_realrect(t_patchline *l)
{
    // Starts inside out so that the first point replaces all four sides. A null cord returns it
    // unchanged, with left greater than right.
    t_rect r{32000, 32000, -32000, -32000};
    patchline_maxrect(l, &r);
    return r;
}

long patchline_hitsrect(t_patchline *l, t_rect *r)
{
    if (!l || !r)
        return 0;
    for (int k = 1; k <= l->l_segments && k < kCordPoints; ++k)
        if (seghitsrect(patchline_x(l, k - 1), patchline_y(l, k - 1), patchline_x(l, k), patchline_y(l, k),
                        *r))
            return 1;
    return 0;
}

void patcher_selectmoved(t_patcher *p)
{
    if (!p)
        return;
    // Gathered before any resorting, since that may move cords within the list being walked. Cords
    // that merely start at a selected box are left out, as the order depends on where cords end.
    std::vector<t_patchline *> ends;
    for (t_patchline *l = p->p_line; l; l = l->l_next)
        if (l->l_box2 && l->l_box2->b_selected)
            ends.push_back(l);
    for (t_patchline *l : ends)
        patchline_resortoutlet(l);
}

// Cords are marked moved only while the editor drags a selection; the player never does.
void patcher_clearmoved(t_patcher *) {}

void patcher_linecolor(t_patcher *p, long color)
{
    // The range also keeps the value inside the five bits of l_color.
    if (!p || color < 0 || color > 16)
        return;
    for (t_patchline *l = p->p_line; l; l = l->l_next)
        if (l->l_selected) {
            l->l_color = static_cast<unsigned char>(color);
            patcher_spoolline(p, l);
        }
}

} // extern "C"
