// The number boxes' records, construction from box lines and "#N" messages, their messages,
// colours, font and height, and the save line.
#include "objects/ui/number.h"

#include <cstring>

#include "objects/class_util.h"
#include "patcher/save.h"
#include "platform/text/text.h"

namespace qib::ui {
namespace {

// Implements two box classes, one holding a long and one a float, on the same VNumber record; the
// type of n_val tells them apart, so the assign functions preserve it. An int or float message
// goes through vnumber_assign or vflonum_assign, which apply the limits and store, then queues a
// redraw through n_qelem and sends the stored value out. vnumber_new builds a box from positional
// values and number_psave writes them in the same order, so the two must change together. Height
// is measured when a port can be set; otherwise n_fsize is -1 and number_vis tries again.
t_messlist *s_vnumber = nullptr;
t_messlist *s_vflonum = nullptr;

// Length of a complete value list: eight for position, width, font size, limits, flags and font,
// then four colours of three components.
constexpr int kValueCount = 20;

// Components are clamped to 0..255 and moved to the high byte, so 300 gives 65280. number_psave
// shifts right by 8 and gets 255 back.
t_rgbcolor rgb8(long r, long g, long b)
{
    auto c = [](long v) { return static_cast<unsigned short>((v < 0 ? 0 : v > 255 ? 255 : v) << 8); };
    return t_rgbcolor{c(r), c(g), c(b)};
}

long box_color_index(const t_rgbcolor &c)
{
    long i = boxcolor_rgb2index(BoxRGB{c.red, c.green, c.blue});
    return i < 0 ? 0 : i;
}

void setcolor(VNumber *x, long n)
{
    if (n < 1) {
        x->n_bg = palette_rgb(21);
        return;
    }
    x->n_oldcolor = static_cast<short>(x->n_box.b_color);
    BoxRGB c = box_getcolor(x->n_box.b_color);
    x->n_bg = t_rgbcolor{c.red, c.green, c.blue};
}

// Works in the current port, so callers set the patcher's port first and restore it afterwards.
// The top edge stays and the bottom moves. With ascent 12, descent 3 and leading 1 the height is
// 19 and n_down is 14.
void calcheight(VNumber *x)
{
    gfx::TextFont(x->n_box.b_fontindex);
    gfx::TextSize(static_cast<int16_t>(x->n_box.b_fsize));
    gfx::FontInfo fi;
    gfx::GetFontInfo(&fi);
    x->n_fsize = static_cast<short>(x->n_box.b_fsize);
    x->n_down = static_cast<signed char>(fi.ascent + (fi.descent + fi.leading) / 2);
    x->n_box.b_rect.bottom =
        static_cast<short>(x->n_box.b_rect.top + fi.ascent + fi.descent + fi.leading + 3);
}

// Accepts two forms of size: 0 to 7 is an old index to convert, 8 to 36 is taken as it is. A
// negative size becomes 14, and one above 36 is reported and cut to 36.
void fontsize(VNumber *x, long size)
{
    if (size < 0)
        size = 14;
    else if (size <= 7)
        size = wind_oldindextosize(static_cast<short>(size));
    if (size > 36) {
        bug("number box font size %ld", size);
        size = 36;
    }
    x->n_box.b_fsize = static_cast<unsigned short>(size);
    void *old = x->n_box.b_patcher ? patcher_setport(x->n_box.b_patcher) : nullptr;
    // There is no port to measure in. b_fsize is already stored, so number_vis can finish the work
    // from it.
    if (!old) {
        x->n_fsize = -1;
        return;
    }
    calcheight(x);
    patcher_restoreport(old);
}

void *number_int_m(VNumber *x, long n)
{
    number_int(x, n);
    return nullptr;
}
void *number_float_m(VNumber *x, double f)
{
    number_int(x, objects::trunc_long(f));
    return nullptr;
}
void *number_bang_m(VNumber *x)
{
    number_bang(x);
    return nullptr;
}
// Like int, with the limits and the redraw, but nothing is sent out.
void *number_set_m(VNumber *x, long n)
{
    vnumber_assign(x, n);
    qelem_set(x->n_qelem);
    return nullptr;
}
void *flonum_int_m(VNumber *x, long n)
{
    flonum_float(x, static_cast<double>(n));
    return nullptr;
}
void *flonum_float_m(VNumber *x, double f)
{
    flonum_float(x, f);
    return nullptr;
}
void *flonum_set_m(VNumber *x, double f)
{
    vflonum_assign(x, f);
    qelem_set(x->n_qelem);
    return nullptr;
}

void doselect(VNumber *x, t_symbol *, short, t_atom *)
{
    if (x->n_box.b_patcher)
        hilite_settarget(x->n_box.b_patcher, &x->n_box);
}

void *number_select(VNumber *x)
{
    defer(x, reinterpret_cast<method>(doselect), nullptr, 0, nullptr);
    return nullptr;
}

void *number_update(VNumber *x)
{
    if (isflonum(x))
        vflonum_update(x);
    else
        vnumber_update(x);
    return nullptr;
}

// Positions as vnumber_new reads them: 1 to 3 are left, top and width, 4 the font size, 5 and 6
// the limits, 7 the flags, 8 the font and 9 to 20 the colours. Height is not written because it
// follows from the font.
void *number_psave(VNumber *x, t_binbuf *w)
{
    box_savefont(&x->n_box, w);
    std::vector<t_atom> line;
    box_line_words(line, gensym(x->n_val.a_type == A_LONG ? "number" : "flonum"), x->n_box.b_hidden);
    auto add_long = [&](long v) {
        t_atom a;
        objects::set_long(a, v);
        line.push_back(a);
    };
    // A float limit keeps its type. An unset limit is written as 0 to hold its place; the flag
    // bits in position 7 tell a real 0 from an unset one.
    auto add_limit = [&](const t_atom &lim) {
        if (lim.a_type == A_FLOAT) {
            t_atom a;
            a.a_type = A_FLOAT;
            a.a_w.w_float = lim.a_w.w_float;
            line.push_back(a);
        } else {
            add_long(lim.a_type == A_LONG ? static_cast<long>(lim.a_w.w_long) : 0);
        }
    };
    const t_boxrect &r = x->n_box.b_rect;
    add_long(r.left);
    add_long(r.top);
    add_long(r.right - r.left);
    add_long(x->n_box.b_fsize);
    add_limit(x->n_min);
    add_limit(x->n_max);
    add_long(x->n_flags);
    add_long(x->n_box.b_fontindex);
    for (const t_rgbcolor *c : {&x->n_fg, &x->n_bg, &x->n_hfg, &x->n_hbg}) {
        add_long(c->red >> 8);
        add_long(c->green >> 8);
        add_long(c->blue >> 8);
    }
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    return nullptr;
}

void *number_preset(VNumber *x)
{
    preset_store(x, isflonum(x) ? ps_float : ps_int, x->n_val);
    return nullptr;
}

void *number_bfont(VNumber *x, long size, long font)
{
    // Erase while the rectangle still has its old height, since calcheight moves the bottom edge.
    // A size or font of -1 leaves that setting as it is.
    box_erase(&x->n_box);
    if (font != -1)
        x->n_box.b_fontindex = static_cast<short>(font);
    if (size != -1)
        x->n_box.b_fsize = static_cast<unsigned short>(size);
    void *old = x->n_box.b_patcher ? patcher_setport(x->n_box.b_patcher) : nullptr;
    if (old) {
        calcheight(x);
        patcher_restoreport(old);
    } else {
        x->n_fsize = -1;
    }
    return nullptr;
}

// Marks the box and queues number_qfn, the function vnumber_new gave to n_qelem, instead of
// drawing here.
void colour_changed(VNumber *x)
{
    x->n_redraw = 1;
    qelem_set(x->n_qelem);
}

void *number_frgb(VNumber *x, long r, long g, long b)
{
    x->n_fg = rgb8(r, g, b);
    colour_changed(x);
    return nullptr;
}
void *number_brgb(VNumber *x, long r, long g, long b)
{
    x->n_bg = rgb8(r, g, b);
    // The box also carries a palette index, kept to 0..15 by the mask, so it is updated along with
    // the exact colour.
    x->n_box.b_color = static_cast<unsigned>(box_color_index(x->n_bg) & 15);
    x->n_oldcolor = static_cast<short>(x->n_box.b_color);
    colour_changed(x);
    return nullptr;
}
void *number_rgb2(VNumber *x, long r, long g, long b)
{
    x->n_hfg = rgb8(r, g, b);
    colour_changed(x);
    return nullptr;
}
void *number_rgb3(VNumber *x, long r, long g, long b)
{
    x->n_hbg = rgb8(r, g, b);
    colour_changed(x);
    return nullptr;
}
void *number_color(VNumber *x, long n)
{
    setcolor(x, n);
    colour_changed(x);
    return nullptr;
}

// The limit a "min" or "max" atom gives, or false when the atom is not one.
bool limit_of(const VNumber *x, const t_atom &a, t_atom &out)
{
    // A flonum takes a number of either type and holds it as a float; a number box takes a long
    // and refuses a float, which leaves its limits unchanged.
    if (isflonum(x)) {
        if (!objects::is_num(a))
            return false;
        objects::set_float(out, objects::atom_num(a));
        return true;
    }
    if (a.a_type != A_LONG)
        return false;
    out = a;
    return true;
}

double limit_value(const t_atom &a) { return objects::atom_num(a); }

// With no argument the limit is removed. The present value is left alone in either case; a new
// limit takes effect at the next assignment.
void *number_min(VNumber *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1) {
        x->n_flags = static_cast<short>(x->n_flags & ~kNumMin);
        x->n_min.a_type = A_NOTHING;
        return nullptr;
    }
    t_atom lim;
    if (!limit_of(x, argv[0], lim))
        return nullptr;
    x->n_min = lim;
    x->n_flags = static_cast<short>(x->n_flags | kNumMin);
    // Keeps the minimum from exceeding the maximum by moving the other limit: with limits 0 and
    // 10, a minimum of 20 makes both 20.
    if ((x->n_flags & kNumMax) && limit_value(x->n_max) < limit_value(lim))
        x->n_max = lim;
    return nullptr;
}

void *number_max(VNumber *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1) {
        x->n_flags = static_cast<short>(x->n_flags & ~kNumMax);
        x->n_max.a_type = A_NOTHING;
        return nullptr;
    }
    t_atom lim;
    if (!limit_of(x, argv[0], lim))
        return nullptr;
    x->n_max = lim;
    x->n_flags = static_cast<short>(x->n_flags | kNumMax);
    // The mirror case: with limits 5 and 10, a maximum of 3 brings the minimum down to 3.
    if ((x->n_flags & kNumMin) && limit_value(x->n_min) > limit_value(lim))
        x->n_min = lim;
    return nullptr;
}

void doerase(VNumber *x, t_symbol *, short, t_atom *) { box_erase(&x->n_box); }

void *number_flags(VNumber *x, long n)
{
    // The limit bits belong to the min and max messages, so whatever n holds there is ignored.
    // Taking them from n could switch on a limit that has no stored value.
    short keep = static_cast<short>(x->n_flags & (kNumMin | kNumMax));
    x->n_flags = static_cast<short>((n & ~(kNumMin | kNumMax)) | keep);
    x->n_box.b_outline = (n & kNumNoTriangle) ? 0 : 1;
    x->n_redraw = 1;
    if (n & kNumTransparent) {
        x->n_box.b_outline = 0;
        x->n_box.b_transparent = 1;
    } else {
        x->n_box.b_transparent = 0;
        x->n_box.b_outline = (n & kNumNoTriangle) ? 0 : 1;
    }
    defer(x, reinterpret_cast<method>(doerase), nullptr, 0, nullptr);
    return nullptr;
}

void *number_vis(VNumber *x)
{
    // Another value means the height has been measured. If measuring fails again, -1 stays in
    // place and the next call retries.
    if (x->n_fsize != -1)
        return nullptr;
    fontsize(x, x->n_box.b_fsize);
    if (x->n_fsize != -1) {
        c_box_size(&x->n_box, x->n_box.b_rect.right - x->n_box.b_rect.left,
                   x->n_box.b_rect.bottom - x->n_box.b_rect.top, 0);
        box_newends(&x->n_box);
    }
    return nullptr;
}

void *number_clipregion(VNumber *x, void *, short *code)
{
    if (code)
        *code = (x->n_flags & kNumTransparent) ? 3 : 1;
    return nullptr;
}

void *number_getvalueof(VNumber *x, long *ac, t_atom **av)
{
    return reinterpret_cast<void *>(getvalueof_atom(x->n_val, ac, av));
}
void *number_setvalueof(VNumber *x, long ac, t_atom *av)
{
    // The first atom is the one used, and it goes through number_int, so the limits apply and the
    // value is sent out. An empty list is ignored.
    if (ac && av)
        number_int(x, atom_getlong(av));
    return nullptr;
}
void *flonum_setvalueof(VNumber *x, long ac, t_atom *av)
{
    if (ac && av)
        flonum_float(x, atom_getfloat(av));
    return nullptr;
}

void *nothing(VNumber *) { return nullptr; }
void *info(VNumber *x)
{
    vnumber_info(x);
    return nullptr;
}

void number_free_m(VNumber *x) { vnumber_free(x); }

void add_shared_methods()
{
    add_direct<&number_update>("update");
    add_direct<&number_psave>("psave");
    add_direct<&info>("info");
    add_method<&number_preset>("preset");
    add_direct<&number_bfont>("bfont");
    add_method<&number_frgb>("frgb");
    add_method<&number_brgb>("brgb");
    add_method<&number_rgb2>("rgb2");
    add_method<&number_rgb3>("rgb3");
    add_method<&number_color>("color");
}

void vnumber_setup(long)
{
    c_new(gensym("number"), reinterpret_cast<method>(number_free_m), sizeof(VNumber), 0, 0);
    add_method<&number_int_m>("int");
    add_method<&number_float_m>("float");
    add_method<&number_bang_m>("bang");
    add_method<&number_set_m>("set");
    add_method<&number_select>("select");
    add_number_entry_methods(false);
    add_shared_methods();
    add_method<&number_min>("min");
    add_method<&number_max>("max");
    add_method<&number_flags>("flags");
    add_direct<&number_vis>("vis");
    add_direct<&number_clipregion>("clipregion");
    add_direct<&nothing>("assist");
    add_direct<&number_getvalueof>("getvalueof");
    add_direct<&number_setvalueof>("setvalueof");
}

void vflonum_setup(long)
{
    c_new(gensym("flonum"), reinterpret_cast<method>(number_free_m), sizeof(VNumber), 0, 0);
    add_method<&flonum_int_m>("int");
    add_method<&flonum_float_m>("float");
    add_method<&flonum_set_m>("set");
    add_method<&number_bang_m>("bang");
    add_method<&number_select>("select");
    add_number_entry_methods(true);
    add_shared_methods();
    add_method<&number_min>("min");
    add_method<&number_max>("max");
    add_method<&number_flags>("flags");
    add_direct<&number_clipregion>("clipregion");
    add_direct<&number_vis>("vis");
    add_direct<&nothing>("assist");
    add_direct<&number_getvalueof>("getvalueof");
    add_direct<&flonum_setvalueof>("setvalueof");
}

// The first argument gives the patcher, as a symbol bound to it or as an object, and is checked
// before the cast. The rest are shifted down by one so that vnumber_new finds the left edge at
// position 1.
void *vnumber_reg(t_symbol *s, long argc, t_atom *argv)
{
    if (argc < 1 || !argv) {
        qib_error("getpatbox: bad patcher");
        return nullptr;
    }
    t_object *o = argv[0].a_type == A_SYM   ? symbol_thing(argv[0].a_w.w_sym)
                  : argv[0].a_type == A_OBJ ? argv[0].a_w.w_obj
                                            : nullptr;
    if (!o || !ispatcher(o)) {
        qib_error("getpatbox: bad patcher");
        return nullptr;
    }
    static t_symbol *ps_vnumber = gensym("vnumber");
    return vnumber_new(reinterpret_cast<t_patcher *>(o), gensym(s == ps_vnumber ? "number" : "flonum"),
                       argc - 1, argv + 1);
}

} // namespace

bool isflonum(const VNumber *x) { return x->n_val.a_type == A_FLOAT; }
// Relies on o_outlet being the value outlet, which ties it to the order in which vnumber_new
// creates the two outlets.
t_outlet *value_outlet(VNumber *x) { return x->n_box.b_ob.o_outlet; }
t_messlist *number_class() { return s_vnumber; }
t_messlist *flonum_class() { return s_vflonum; }

// Stores the limited value and reports the change, leaving redraw and output to the caller. A
// limit that is not in force goes to aconstrain as A_NOTHING.
void vnumber_assign(VNumber *x, t_atom_long n)
{
    if (x->n_flags & (kNumMin | kNumMax)) {
        t_atom none;
        none.a_type = A_NOTHING;
        n = aconstrain(n, (x->n_flags & kNumMin) ? &x->n_min : &none,
                       (x->n_flags & kNumMax) ? &x->n_max : &none);
    }
    x->n_val.a_type = A_LONG;
    x->n_val.a_w.w_long = n;
    notify_modified(x);
}

void vflonum_assign(VNumber *x, double f)
{
    if (x->n_flags & (kNumMin | kNumMax)) {
        t_atom none;
        none.a_type = A_NOTHING;
        f = fconstrain(f, (x->n_flags & kNumMin) ? &x->n_min : &none,
                       (x->n_flags & kNumMax) ? &x->n_max : &none);
    }
    x->n_val.a_type = A_FLOAT;
    x->n_val.a_w.w_float = static_cast<float>(f);
    notify_modified(x);
}

// Sends n_val, not n, so the limited value goes out: with a maximum of 10, 15 sends 10. Storing
// comes first, so output that leads back to this box finds the new value.
void number_int(VNumber *x, t_atom_long n)
{
    vnumber_assign(x, n);
    qelem_set(x->n_qelem);
    if (value_outlet(x))
        outlet_int(value_outlet(x), x->n_val.a_w.w_long);
}

void flonum_float(VNumber *x, double f)
{
    vflonum_assign(x, f);
    qelem_set(x->n_qelem);
    if (value_outlet(x))
        outlet_float(value_outlet(x), x->n_val.a_w.w_float);
}

// Sends the stored value again without assigning it, so no redraw is queued and no change is
// reported.
void number_bang(VNumber *x)
{
    LockoutGuard lock;
    if (!value_outlet(x))
        return;
    if (isflonum(x))
        outlet_float(value_outlet(x), x->n_val.a_w.w_float);
    else
        outlet_int(value_outlet(x), x->n_val.a_w.w_long);
}

void *number_line(t_patcher *p, t_symbol *name, long argc, t_atom *argv)
{
    return vnumber_new(p, name, argc, argv);
}

void register_number()
{
    registry_add<&vnumber_reg>("vnumber");
    registry_add<&vnumber_reg>("vflonum");
    for (auto [table, setup] :
         {std::pair{&s_vnumber, &vnumber_setup}, std::pair{&s_vflonum, &vflonum_setup}}) {
        // The classes are built one at a time: c_setup begins, setup adds the methods and
        // c_install fills the table, which ui_class_finish then needs.
        c_setup(nullptr, nullptr, 0, nullptr);
        setup(0);
        c_install(table);
    }
    ui_class_finish(s_vnumber, reinterpret_cast<method>(vnumber_menu));
    ui_class_finish(s_vflonum, reinterpret_cast<method>(vflonum_menu));
}

} // namespace qib::ui

using namespace qib;
using namespace qib::ui;

extern "C" {

void *vnumber_new(t_patcher *p, t_symbol *classname, long argc, t_atom *argv)
{
    static t_symbol *ps_number = gensym("number");
    if (g_qib_memislow || !p)
        return nullptr;
    if (argc < 0 || !argv)
        argc = 0;
    // Symbols from gensym are unique per name, so comparing pointers compares names. A name other
    // than number makes a flonum.
    bool flonum = classname != ps_number;
    // A missing or mistyped position is 0 (a limit also takes a float).
    auto at = [&](int pos) -> const t_atom * { return pos <= argc ? &argv[pos - 1] : nullptr; };
    auto num = [&](int pos) -> long {
        const t_atom *a = at(pos);
        return a && a->a_type == A_LONG ? static_cast<long>(a->a_w.w_long) : 0;
    };
    auto limit = [&](int pos) -> double {
        const t_atom *a = at(pos);
        return a && objects::is_num(*a) ? objects::atom_num(*a) : 0.0;
    };
    t_rgbcolor fg{0, 0, 0}, bg = palette_rgb(21), hfg{57000, 57000, 57000}, hbg{0, 0, 0};
    // Nine values are enough to read the first two colours; components missing from 10 to 14 come
    // out as 0. The other two need the full twenty and otherwise keep the defaults above.
    if (argc >= 9) {
        fg = rgb8(num(9), num(10), num(11));
        bg = rgb8(num(12), num(13), num(14));
    }
    if (argc >= kValueCount) {
        hfg = rgb8(num(15), num(16), num(17));
        hbg = rgb8(num(18), num(19), num(20));
    }
    t_messlist **table = flonum ? &s_vflonum : &s_vnumber;
    auto *x = static_cast<VNumber *>(
        obj_new(table, reinterpret_cast<method>(flonum ? &vflonum_setup : &vnumber_setup)));
    if (!x)
        return nullptr;
    long left = box_value16(num(1)), top = box_value16(num(2)), width = box_value16(num(3));
    // The height of 15 is provisional: fontsize replaces it below, or number_vis does later when
    // there is no port yet.
    box_new(&x->n_box, p, BOX_FLAG_DRAWFIRSTIN | BOX_FLAG_HILITEABLE | BOX_FLAG_CLIPAWARE, left, top,
            left + width, top + 15);
    // Keep the order of these two calls: value_outlet takes the object's o_outlet to be the one
    // made second.
    x->n_selectout = c_outlet_new(x, ps_bang);
    c_outlet_new(x, flonum ? ps_float : ps_int);
    x->n_box.b_firstin = &x->n_box.b_ob;
    long flags = box_value16(num(7));
    x->n_flags = static_cast<short>(flags);
    x->n_oldcolor = 0;
    x->n_min.a_type = x->n_max.a_type = A_NOTHING;
    if (flonum)
        objects::set_float(x->n_val, 0.0);
    else
        objects::set_long(x->n_val, 0);
    auto set_limit = [&](t_atom &lim, double v) {
        if (flonum)
            objects::set_float(lim, v);
        else
            objects::set_long(lim, objects::trunc_long(v));
    };
    if (flags & kNumMin) {
        // A minimum of 5 makes the first value 5, while a minimum of -5 leaves it at 0.
        set_limit(x->n_min, limit(5));
        // The first value is 0 raised to the minimum.
        if (objects::atom_num(x->n_min) >= 0)
            x->n_val = x->n_min;
    }
    if (flags & kNumMax)
        set_limit(x->n_max, limit(6));
    x->n_qelem = qelem_new(x, reinterpret_cast<method>(number_qfn));
    x->n_selecting = x->n_selectinupdate = x->n_oldhilite = x->n_redraw = x->n_undraw = 0;
    long fontnum = num(8) ? num(8) : 3;
    // Here a size below 8 means 14, unlike in vnumber_fontsize, where 0 to 7 are old indexes.
    // patcher_getboxfont receives the size by address and can change it, so fontsize has to come
    // after that call.
    double size = static_cast<double>(num(4) < 8 ? 14 : num(4));
    short font = patcher_getboxfont(p, static_cast<short>(fontnum), &size);
    x->n_box.b_fontindex = font;
    fontsize(x, static_cast<long>(size));
    if (flags & (kNumNoTriangle | kNumTransparent))
        x->n_box.b_outline = 0;
    vnumber_initicons();
    x->n_fg = fg;
    x->n_bg = bg;
    x->n_hfg = hfg;
    x->n_hbg = hbg;
    x->n_box.b_color = static_cast<unsigned>(box_color_index(bg) & 15);
    box_ready(&x->n_box);
    return x;
}

void *vnumber_menu(t_patcher *p, long left, long top, long font)
{
    t_atom a[8];
    // font carries the size in its low byte and the font number in the 16 bits from bit 16 up:
    // 0x3000C is size 12, font 3. Flags of 0 keep the zero limits out of force, and eight values
    // leave the colours at their defaults.
    long v[8] = {left, top, 35, font & 0xFF, 0, 0, 0, (font >> 16) & 0xFFFF};
    for (int i = 0; i < 8; ++i)
        objects::set_long(a[i], v[i]);
    return vnumber_new(p, gensym("number"), 8, a);
}

void *vflonum_menu(t_patcher *p, long left, long top, long font)
{
    t_atom a[8];
    long v[8] = {left, top, 35, font & 0xFF, 0, 0, 0, (font >> 16) & 0xFFFF};
    for (int i = 0; i < 8; ++i)
        objects::set_long(a[i], v[i]);
    return vnumber_new(p, gensym("flonum"), 8, a);
}

void vnumber_fontsize(void *x, long size)
{
    if (x)
        fontsize(static_cast<VNumber *>(x), size);
}

void vnumber_info(void *x)
{
    if (auto *n = static_cast<VNumber *>(x))
        inspector_open(n, n->n_box.b_patcher, &n->n_box);
}

void vnumber_free(void *xv)
{
    auto *x = static_cast<VNumber *>(xv);
    if (!x)
        return;
    // The entry code lets go of the box and the queued redraw is freed before box_free, so that
    // neither is left referring to a freed box.
    number_entry_forget(x);
    if (x->n_qelem)
        qelem_free(x->n_qelem);
    x->n_qelem = nullptr;
    box_free(&x->n_box);
}

// Gives the display format as a number from 1 to 6, with 1 when no format bit is set. If several
// are set the first one tested wins, so hex comes before binary.
long vnumber_flag2val(long flags)
{
    if (flags & kNumHex)
        return 2;
    if (flags & kNumBankItem)
        return 3;
    if (flags & kNumBinary)
        return 4;
    if (flags & kNumNoteC3)
        return 5;
    if (flags & kNumNoteC4)
        return 6;
    return 1;
}

long vnumber_val2flag(long flags, long val)
{
    // Indexed by val directly; the two leading zeros fill places 0 and 1, which have no bit.
    static const long kBits[] = {0, 0, kNumHex, kNumBankItem, kNumBinary, kNumNoteC3, kNumNoteC4};
    // Clearing the five format bits first leaves at most one set, so a val of 2 to 6 comes back
    // unchanged from vnumber_flag2val. Another val gives the plain format, and other flag bits
    // pass through.
    flags &= ~(kNumHex | kNumBankItem | kNumBinary | kNumNoteC3 | kNumNoteC4);
    if (val >= 2 && val <= 6)
        flags |= kBits[val];
    return flags;
}

} // extern "C"
