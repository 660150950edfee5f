// The message box: a box that holds a message as text and sends it when banged, clicked or given
// a value. "$1" to "$9" take the values it keeps; after a semicolon the next word names the
// receiver. The box is its own object: its inlet and outlet are the box's.
#include <cstring>
#include <vector>

#include "patcher/box.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/save.h"
#include "platform/gfx/draw.h"
#include "toolkit/textbox.h"
#include "patcher/textobj.h"
#include "message/binbuf.h"
#include "kernel/method_table.h"
#include "kernel/classes.h"

namespace qib {

namespace {

constexpr long kBoxLineAtoms = 256;

struct VMessage {
    t_box b;
    t_atom *t_argv; // slot values
    short t_argc;   // slots: the highest slot number the text uses
    char t_inclick;
    t_outlet *t_out;
};

t_messlist *s_vmessage = nullptr;

t_atombuf *text_of(VMessage *x) { return static_cast<t_atombuf *>(x->b.b_binbuf); }

void analyze(VMessage *x)
{
    t_atom old[9];
    short oldc = x->t_argc > 9 ? 9 : x->t_argc;
    if (x->t_argv && oldc)
        std::memcpy(old, x->t_argv, sizeof(t_atom) * static_cast<std::size_t>(oldc));
    if (x->t_argv)
        freebytes(x->t_argv, sizeof(t_atom) * static_cast<std::size_t>(x->t_argc));
    x->t_argv = nullptr;
    x->t_argc = 0;
    t_atombuf *t = text_of(x);
    short n = 0;
    for (long k = 0; t && k < t->a_argc; ++k) {
        const t_atom &a = t->a_argv[k];
        short slot = 0;
        if (a.a_type == A_DOLLAR)
            slot = static_cast<short>(a.a_w.w_long);
        else if (a.a_type == A_DOLLSYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '$')
            slot = static_cast<short>(a.a_w.w_sym->s_name[1] - '0');
        else if (a.a_type == A_DOLLSYM && a.a_w.w_sym)
            slot = static_cast<short>(a.a_w.w_sym->s_name[0] - '0');
        if (slot >= 1 && slot <= 9 && slot > n)
            n = slot;
    }
    if (n > 0) {
        x->t_argv = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom) * static_cast<std::size_t>(n)));
        if (!x->t_argv)
            return;
        x->t_argc = n;
        for (short k = 0; k < n; ++k) {
            if (k < oldc) {
                x->t_argv[k] = old[k];
            } else {
                x->t_argv[k].a_w.w_ptr = nullptr;
                x->t_argv[k].a_type = A_LONG;
                x->t_argv[k].a_w.w_long = 0;
            }
        }
    }
}

void *send(VMessage *x)
{
    if (t_atombuf *t = text_of(x))
        atombuf_eval(t, x->t_argc, x->t_argv, x->t_out);
    return nullptr;
}

void set_slot1(VMessage *x, const t_atom &a)
{
    if (x->t_argc > 0)
        x->t_argv[0] = a;
}

void *vmessage_bang(VMessage *x) { return send(x); }
void *vmessage_int(VMessage *x, long n)
{
    t_atom a;
    a.a_w.w_ptr = nullptr;
    a.a_type = A_LONG;
    a.a_w.w_long = static_cast<t_atom_long>(n);
    set_slot1(x, a);
    return send(x);
}
void *vmessage_float(VMessage *x, double f)
{
    t_atom a;
    a.a_w.w_ptr = nullptr;
    a.a_type = A_FLOAT;
    a.a_w.w_float = static_cast<float>(f);
    set_slot1(x, a);
    return send(x);
}
void *vmessage_symbol(VMessage *x, t_symbol *s)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = s;
    set_slot1(x, a);
    return send(x);
}
void *vmessage_list(VMessage *x, t_symbol *, long argc, t_atom *argv)
{
    long n = argc < x->t_argc ? argc : x->t_argc;
    for (long k = 0; k < n; ++k)
        x->t_argv[k] = argv[k];
    return send(x);
}

void *vmessage_set(VMessage *x, t_symbol *s, long argc, t_atom *argv)
{
    if (textobj_edit(&x->b, atombuf_replace, s, argc, argv))
        analyze(x);
    return nullptr;
}
void *vmessage_append(VMessage *x, t_symbol *s, long argc, t_atom *argv)
{
    if (textobj_edit(&x->b, atombuf_append, s, argc, argv))
        analyze(x);
    return nullptr;
}
void *vmessage_prepend(VMessage *x, t_symbol *s, long argc, t_atom *argv)
{
    if (textobj_edit(&x->b, atombuf_prepend, s, argc, argv))
        analyze(x);
    return nullptr;
}

void *vmessage_eval(VMessage *x, long)
{
    analyze(x);
    return nullptr;
}

void *vmessage_click(VMessage *x)
{
    // The pressed look: the inset rectangle inverted now, the box drawn plain again by the
    // redraw queue.
    if (!box_nodraw(&x->b)) {
        gfx::Rect r{static_cast<int16_t>(x->b.b_rect.top + 2), static_cast<int16_t>(x->b.b_rect.left + 1),
                    static_cast<int16_t>(x->b.b_rect.bottom - 2),
                    static_cast<int16_t>(x->b.b_rect.right - 1)};
        gfx::InvertRect(&r);
        box_spool(&x->b);
    }
    long was = lockout_set(1);
    send(x);
    lockout_set(was);
    return nullptr;
}

void *vmessage_color(VMessage *x, long n)
{
    if (n >= 0 && n <= 15) {
        x->b.b_color = static_cast<unsigned>(n);
        box_spool(&x->b);
    }
    return nullptr;
}

void *vmessage_psave(VMessage *x, t_binbuf *w)
{
    t_box *b = &x->b;
    box_savefont(b, w);
    box_savelinecount(b, w);
    t_atombuf *t = text_of(x);
    long n = t ? t->a_argc : 0;
    if (n <= kBoxLineAtoms) {
        atombuf_savebox(t, w, gensym("message"), b->b_rect.left, b->b_rect.top,
                        b->b_rect.right - b->b_rect.left, box_fontinfo(b), b->b_hidden, 0);
    } else {
        // A text grown past a box line by "append" is written whole: the reader takes long lines.
        std::vector<t_atom> line;
        line.reserve(static_cast<std::size_t>(n) + 9);
        box_line_head(line, gensym("message"), b->b_hidden, false);
        line_add_long(line, b->b_rect.left);
        line_add_long(line, b->b_rect.top);
        line_add_long(line, b->b_rect.right - b->b_rect.left);
        line_add_long(line, box_fontinfo(b));
        const std::size_t k = line.size();
        line.resize(k + static_cast<std::size_t>(n) + 1);
        atombuf_save(t, line.data() + k, n);
        line.back().a_type = A_SEMI;
        binbuf_insq(w, static_cast<long>(line.size()), line.data(), 1, 0);
    }
    if (b->b_color) {
        t_atom a[3];
        a[0].a_type = A_SYM;
        a[0].a_w.w_sym = gensym("#B");
        a[1].a_type = A_SYM;
        a[1].a_w.w_sym = gensym("color");
        a[2].a_w.w_ptr = nullptr;
        a[2].a_type = A_LONG;
        a[2].a_w.w_long = static_cast<t_atom_long>(b->b_color);
        binbuf_insert(w, nullptr, 3, a);
    }
    return nullptr;
}

void *nothing(t_object *) { return nullptr; }

void vmessage_free(VMessage *x)
{
    t_box *b = &x->b;
    box_disconnect(b);
    if (x->t_argv)
        freebytes(x->t_argv, sizeof(t_atom) * static_cast<std::size_t>(x->t_argc));
    x->t_argv = nullptr;
    if (b->b_binbuf)
        atombuf_free(static_cast<t_atombuf *>(b->b_binbuf));
    b->b_binbuf = nullptr;
    textobj_free(b);
    box_free(b);
}

void vmessage_setup(long)
{
    c_new(gensym("message"), reinterpret_cast<method>(vmessage_free), sizeof(VMessage), 0, 0);
    add_method<&vmessage_bang>(ps_bang);
    add_method<&vmessage_int>(ps_int);
    add_method<&vmessage_float>(ps_float);
    add_method<&vmessage_symbol>("symbol");
    add_method<&vmessage_list>(ps_list);
    add_direct<&vmessage_psave>("psave");
    add_direct<&vmessage_click>("click");
    add_direct<&textobj_update_method>("update");
    add_method<&vmessage_set>("set");
    add_method<&vmessage_append>("append");
    add_method<&vmessage_prepend>("prepend");
    add_direct<&vmessage_eval>("eval");
    add_direct<&textobj_vis_method>("vis");
    add_direct<&textobj_invis_method>("invis");
    add_direct<&textobj_bsize_method>("bsize");
    add_direct<&textobj_undrawn_method>("undrawn");
    add_method<&vmessage_color>("color");
    add_direct<&nothing>("assist");
}

void *vmessage_new(t_patcher *p, long left, long top, long width, long font, long argc, t_atom *argv)
{
    if (g_qib_memislow)
        return nullptr;
    auto *x = static_cast<VMessage *>(obj_new(&s_vmessage, reinterpret_cast<method>(vmessage_setup)));
    if (!x)
        return nullptr;
    t_box *b = &x->b;
    box_new(b, p, BOX_FLAG_DRAWFIRSTIN | BOX_FLAG_CLIPAWARE | BOX_FLAG_NOFLOATINSP, left, top, left + width,
            top + 15);
    auto *text = atombuf_new(argc, argv);
    if (text)
        atombuf_set(text, 0, 0);
    b->b_binbuf = text;
    short fontnum;
    double size;
    textobj_getfont(b, font, &fontnum, &size);
    textobj_setup(b, fontnum, static_cast<short>(size), 2);
    x->t_out = outlet_new(x, nullptr);
    b->b_firstin = &b->b_ob;
    x->t_argv = nullptr;
    x->t_argc = 0;
    x->t_inclick = 0;
    if (text)
        analyze(x);
    box_ready(b);
    box_thing(b);
    return x;
}

void *patcher_vmessage(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    auto *b = static_cast<t_box *>(
        textobj_apply(p, reinterpret_cast<method>(vmessage_new), static_cast<short>(argc), argv));
    if (b && p->p_seltext == b)
        p->p_seltext = nullptr;
    return b;
}

} // namespace

void add_message_box_method() { add_method<&patcher_vmessage>("message"); }

} // namespace qib
