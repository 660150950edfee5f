// The preset's box: made from its "#P preset" line (taking the preset the "#N vpreset" line
// before it made), from the palette, or by class name.
#include "objects/ui/preset.h"

#include "objects/class_util.h"

namespace qib::ui {

namespace {

t_symbol *sym_X()
{
    static t_symbol *s = gensym("#X");
    return s;
}

// Gives x its box and outlets in patcher p.
t_preset *preset_box(t_preset *x, t_patcher *p, long left, long top, long width, long height)
{
    static t_symbol *ps_preset = gensym("preset");
    x->p_patcher = p;
    // This outlet and the next are kept in fields because other code sends through them; the third
    // is made and not kept.
    x->p_exclude = c_outlet_new(x, ps_preset);
    x->p_clickout = c_outlet_new(x, ps_int);
    c_outlet_new(x, ps_preset);
    box_new(&x->p_box, p, BOX_FLAG_DRAWFIRSTIN | BOX_FLAG_GROWBOTH | BOX_FLAG_CLIPAWARE, left, top,
            left + width, top + height);
    // The box is its own working object, which is also the key under which BoxNumbers in
    // preset_save.cpp looks boxes up.
    x->p_box.b_firstin = &x->p_box.b_ob;
    box_ready(&x->p_box);
    x->p_width = static_cast<short>(width);
    x->p_height = static_cast<short>(height);
    // Decided once, when the box is made: draw_cell needs this flag as well as the picture before
    // it copies coloured cells.
    x->p_incolor = preset_incolor();
    return x;
}

void *vpreset_new(qib::opt<long> n) { return vpreset_make(n); }

void *upreset_long(t_patcher *p, long left, long top, long width, long height, long, long, long, long)
{
    return upreset_new(p, left, top, width, height);
}

} // namespace

void *preset_line(t_patcher *p, long argc, t_atom *argv)
{
    return patchbox(p, reinterpret_cast<method>(upreset_long), argc, argv, 15);
}

void register_preset()
{
    registry_add<&vpreset_new>("vpreset");
    preset_class();
    ui_class_finish(preset_class(), reinterpret_cast<method>(mpreset_new));
}

} // namespace qib::ui

using namespace qib;
using namespace qib::ui;

extern "C" {

void *upreset_new(t_patcher *p, long left, long top, long width, long height)
{
    if (!p)
        return nullptr;
    // A preset bound to "#X" that has no patcher yet is one still waiting for its box. It is taken
    // over with its slots, and the binding is cleared so that a second box line cannot take the
    // same object.
    t_object *bound = symbol_thing(sym_X());
    if (is_preset(bound) && !reinterpret_cast<t_preset *>(bound)->p_box.b_patcher) {
        auto *x = reinterpret_cast<t_preset *>(bound);
        symbol_setthing(sym_X(), nullptr);
        return preset_box(x, p, left, top, width, height);
    }
    return rpreset_new(p, left, top, width, height);
}

void *rpreset_new(t_patcher *p, long left, long top, long width, long height)
{
    if (g_qib_memislow || !p)
        return nullptr;
    t_object *bound = symbol_thing(sym_X());
    t_preset *x = vpreset_make(1);
    // vpreset_make may bind "#X" to the new preset, so the earlier binding is put back whether or
    // not the making succeeded.
    symbol_setthing(sym_X(), bound);
    return x ? preset_box(x, p, left, top, width, height) : nullptr;
}

// The palette size gives (47 - 5) / 10 = 4 columns and (27 - 5) / 10 = 2 rows, so eight slots
// show.
void *mpreset_new(t_patcher *p, long left, long top) { return rpreset_new(p, left, top, 47, 27); }

} // extern "C"
