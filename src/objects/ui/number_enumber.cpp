// Number boxes owned by a timeline event instead of a patcher: the record of the "number" and
// "flonum" classes, made without a window of their own, whose deferred redraw calls the owner's
// function, with their value and limits set and read as atoms.
#include <qib/qib_ui.h>

#include "objects/class_util.h"
#include "objects/ui/number.h"
#include "platform/text/text.h"
#include "toolkit/drawutils.h"

using namespace qib;
using namespace qib::ui;

namespace {

t_symbol *ps_float_type() { return gensym("float"); }

bool is_number_atom(const t_atom *a) { return a && (a->a_type == A_LONG || a->a_type == A_FLOAT); }

// The atom as the box's own kind (float for a flonum, int for a number).
t_atom as_kind(const t_atom &a, bool flonum)
{
    t_atom out = a;
    if (flonum && a.a_type == A_LONG) {
        out.a_type = A_FLOAT;
        out.a_w.w_float = static_cast<float>(a.a_w.w_long);
    } else if (!flonum && a.a_type == A_FLOAT) {
        out.a_type = A_LONG;
        out.a_w.w_long = objects::trunc_long(a.a_w.w_float);
    }
    return out;
}

} // namespace

extern "C" {

void *enumber_new(t_patcher *p, t_symbol *datatype, method redraw, void *owner, long flags, long fontindex,
                  long fontsize)
{
    if (g_qib_memislow || !p)
        return nullptr;
    bool flonum = datatype == ps_float_type();
    t_atom a[8];
    long v[8] = {0, 0, 35, fontsize, 0, 0, flags & 0xFFFF, fontindex};
    for (int i = 0; i < 8; ++i) {
        a[i].a_type = A_LONG;
        a[i].a_w.w_long = static_cast<t_atom_long>(v[i]);
    }
    auto *x = static_cast<VNumber *>(vnumber_new(p, gensym(flonum ? "flonum" : "number"), 8, a));
    if (!x)
        return nullptr;
    // No limits until the event sets them.
    x->n_min.a_type = x->n_max.a_type = A_NOTHING;
    if (flonum)
        objects::set_float(x->n_val, 0.0);
    else
        objects::set_long(x->n_val, 0);
    x->n_hfg = t_rgbcolor{57000, 57000, 57000};
    x->n_hbg = t_rgbcolor{0, 0, 0};
    x->n_fg = t_rgbcolor{0, 0, 0};
    if (flags & kNumNoTriangle)
        x->n_box.b_outline = 0;
    // No window shows the box through its patcher: its text's baseline is measured in the port
    // of the caller (the event's window), keeping the event's rectangle.
    if (x->n_fsize < 0 && gfx::GetQDPort()) {
        t_textstate ts;
        GetTextState(&ts);
        gfx::TextFont(x->n_box.b_fontindex);
        gfx::TextSize(static_cast<int16_t>(x->n_box.b_fsize));
        gfx::FontInfo fi;
        gfx::GetFontInfo(&fi);
        x->n_fsize = static_cast<short>(x->n_box.b_fsize);
        x->n_down = static_cast<signed char>(fi.ascent + (fi.descent + fi.leading) / 2);
        SetTextState(&ts);
    }
    if (redraw) {
        qelem_free(x->n_qelem);
        x->n_qelem = qelem_new(owner, redraw);
    }
    return x;
}

void enumber_setdata(void *box, const t_atom *value, const t_atom *min, const t_atom *max)
{
    auto *x = static_cast<VNumber *>(box);
    if (!x)
        return;
    bool flonum = isflonum(x);
    if ((x->n_flags & kNumMin) && is_number_atom(min))
        x->n_min = as_kind(*min, flonum);
    if ((x->n_flags & kNumMax) && is_number_atom(max))
        x->n_max = as_kind(*max, flonum);
    if (is_number_atom(value))
        x->n_val = as_kind(*value, flonum);
}

void enumber_getdata(void *box, t_atom *out)
{
    auto *x = static_cast<VNumber *>(box);
    if (!x || !out)
        return;
    out[0] = x->n_val;
    for (int i = 0; i < 2; ++i) {
        const t_atom &lim = i == 0 ? x->n_min : x->n_max;
        if (lim.a_type == A_LONG || lim.a_type == A_FLOAT)
            out[1 + i] = lim;
        else
            objects::set_long(out[1 + i], 0);
    }
    objects::set_long(out[3], x->n_flags & ~kNumActive);
}

t_atom *enumber_getvaladdr(void *box) { return box ? &static_cast<VNumber *>(box)->n_val : nullptr; }

void enumber_setdrag(method fn, void *arg) { vnumber_setspecialdrag(fn, arg); }

long enumber_pending(void *box)
{
    auto *x = static_cast<VNumber *>(box);
    return x && x->n_box.b_pending ? 1 : 0;
}

void enumber_sethilite(void *box, long on)
{
    auto *x = static_cast<VNumber *>(box);
    if (x)
        x->n_box.b_hilited = on ? 1 : 0;
}

void enumber_setrect(void *box, const t_rect *r)
{
    auto *x = static_cast<VNumber *>(box);
    if (!x || !r)
        return;
    x->n_box.b_rect.top = r->top;
    x->n_box.b_rect.left = r->left;
    x->n_box.b_rect.bottom = r->bottom;
    x->n_box.b_rect.right = r->right;
}

long enumber_hilited(void *box)
{
    auto *x = static_cast<VNumber *>(box);
    return x && x->n_box.b_hilited ? 1 : 0;
}

} // extern "C"
