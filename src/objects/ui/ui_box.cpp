#include "objects/ui/ui_box.h"

#include "kernel/classes.h"
#include "kernel/live.h"
#include "toolkit/drag.h"

namespace qib::ui {

void ui_class_finish(t_messlist *table, method maker)
{
    if (!table)
        return;
    t_class *c = class_of_table(table + 1);
    if (!c)
        return;
    c->c_menufun = maker;
    if (!(c->c_flags & CLASS_FLAG_BOX)) {
        c->c_flags |= CLASS_FLAG_BOX;
        class_space_register(gensym("box"), c);
    }
}

t_rgbcolor palette_rgb(long index)
{
    t_rgbcolor c{};
    palette_getcolor(nullptr, index, &c);
    return c;
}

void fore_rgb(const t_rgbcolor &c)
{
    gfx::RGBColor g{c.red, c.green, c.blue};
    gfx::RGBForeColor(&g);
}

void back_rgb(const t_rgbcolor &c)
{
    gfx::RGBColor g{c.red, c.green, c.blue};
    gfx::RGBBackColor(&g);
}

void fore(long index) { fore_rgb(palette_rgb(index)); }
void back(long index) { back_rgb(palette_rgb(index)); }

void box_fore(t_box *b)
{
    BoxRGB c = box_getcolor(b->b_color);
    fore_rgb(t_rgbcolor{c.red, c.green, c.blue});
}

gfx::Rect rect_of(const t_boxrect &r, int inset)
{
    return gfx::Rect{static_cast<int16_t>(r.top + inset), static_cast<int16_t>(r.left + inset),
                     static_cast<int16_t>(r.bottom - inset), static_cast<int16_t>(r.right - inset)};
}

void notify_modified(void *x)
{
    static t_symbol *ps_modified = gensym("modified");
    object_notify(x, ps_modified, nullptr);
    notify_update(x);
}

long getvalueof_atom(const t_atom &value, long *ac, t_atom **av)
{
    if (!ac || !av)
        return 0;
    if (!*ac || !*av) {
        *av = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom)));
        if (!*av) {
            *ac = 0;
            return 0;
        }
    }
    **av = value;
    *ac = 1;
    return 0;
}

void preset_store(void *x, t_symbol *selector, const t_atom &value)
{
    static t_symbol *ps_preset = gensym("_preset");
    static t_symbol *ps_binbuf = gensym("binbuf");
    t_object *buf = symbol_thing(ps_preset);
    if (!buf || !live_contains(buf) || class_of(buf)->c_sym != ps_binbuf)
        return;
    t_atom a[4];
    a[0].a_type = A_OBJ;
    a[0].a_w.w_obj = static_cast<t_object *>(x);
    a[1].a_type = A_SYM;
    a[1].a_w.w_sym = class_of(x)->c_sym;
    a[2].a_type = A_SYM;
    a[2].a_w.w_sym = selector;
    a[3] = value;
    binbuf_insert(reinterpret_cast<t_binbuf *>(buf), nullptr, 4, a);
}

} // namespace qib::ui

namespace qib::ui {

namespace {
void *s_drag_owner = nullptr;
} // namespace

void box_drag(void *owner, method fn, t_point pt)
{
    s_drag_owner = owner;
    wind_drag(fn, owner, pt);
}

void box_drag_forget(void *owner)
{
    if (owner && owner == s_drag_owner) {
        if (qib_isdragging())
            qib_abortdrag(nullptr);
        s_drag_owner = nullptr;
    }
}

void box_line_words(std::vector<t_atom> &line, t_symbol *name, bool hidden)
{
    auto sym = [&](t_symbol *s) {
        t_atom a;
        a.a_type = A_SYM;
        a.a_w.w_sym = s;
        line.push_back(a);
    };
    sym(gensym("#P"));
    if (hidden)
        sym(gensym("hidden"));
    sym(name);
}

} // namespace qib::ui
