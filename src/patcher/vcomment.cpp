// The comment box: text that does nothing. Word text is kept as atoms like other box texts.
#include <vector>

#include "patcher/box.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/save.h"
#include "patcher/textbox_standin.h"
#include "patcher/textobj.h"
#include "runtime/classes.h"

namespace qib {

namespace {

struct VComment {
    t_box b;
    short t_savemode;
    unsigned short t_red, t_green, t_blue; // text colour; all zero is black
    short t_eraseflag;
};

t_messlist *s_vcomment = nullptr;

t_atombuf *text_of(VComment *x) { return static_cast<t_atombuf *>(x->b.b_binbuf); }

void *vcomment_set(VComment *x, t_symbol *s, long argc, t_atom *argv)
{
    auto *t = text_of(x);
    if (!t)
        return nullptr;
    atombuf_replace(&t, s, static_cast<short>(argc), argv);
    x->b.b_binbuf = t;
    return nullptr;
}

void *vcomment_append(VComment *x, t_symbol *s, long argc, t_atom *argv)
{
    auto *t = text_of(x);
    if (!t)
        return nullptr;
    atombuf_append(&t, s, static_cast<short>(argc), argv);
    x->b.b_binbuf = t;
    return nullptr;
}

void *vcomment_seterase(VComment *x, t_symbol *s, long argc, t_atom *argv)
{
    x->t_eraseflag = 1;
    return vcomment_set(x, s, argc, argv);
}

void *vcomment_color(VComment *x, long n)
{
    if (n < 0 || n > 15)
        return nullptr;
    x->b.b_color = static_cast<unsigned>(n);
    if (n == 0)
        x->t_red = x->t_green = x->t_blue = 0;
    return nullptr;
}

void *vcomment_frgb(VComment *x, long r, long g, long b)
{
    auto c = [](long v) { return static_cast<unsigned short>((v < 0 ? 0 : v > 255 ? 255 : v) * 256); };
    x->t_red = c(r);
    x->t_green = c(g);
    x->t_blue = c(b);
    x->b.b_color = 0;
    return nullptr;
}

void *vcomment_savemode(VComment *x, long n)
{
    x->t_savemode = static_cast<short>(n);
    return nullptr;
}

void *vcomment_psave(VComment *x, t_binbuf *w)
{
    t_box *b = &x->b;
    box_savefont(b, w);
    box_savelinecount(b, b->b_un.u_teh, w);
    atombuf_savebox(text_of(x), w, gensym("comment"), b->b_rect.left, b->b_rect.top, b->b_rect.right - b->b_rect.left,
                    box_fontinfo(b), b->b_hidden, 0);
    std::vector<t_atom> line(2);
    line[0].a_type = A_SYM;
    line[0].a_w.w_sym = gensym("#B");
    line[1].a_type = A_SYM;
    auto num = [&](long v) {
        t_atom a;
        a.a_w.w_ptr = nullptr;
        a.a_type = A_LONG;
        a.a_w.w_long = static_cast<t_atom_long>(v);
        line.push_back(a);
    };
    if (b->b_color) {
        line[1].a_w.w_sym = gensym("color");
        num(b->b_color);
    } else if (x->t_red || x->t_green || x->t_blue) {
        line[1].a_w.w_sym = gensym("frgb");
        num(x->t_red >> 8);
        num(x->t_green >> 8);
        num(x->t_blue >> 8);
    } else {
        return nullptr;
    }
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    return nullptr;
}

void *vcomment_clipregion(VComment *, void *, short *mode)
{
    if (mode)
        *mode = 3;
    return nullptr;
}

void *vcomment_vis(VComment *x)
{
    textobj_vis(&x->b);
    return nullptr;
}
void *vcomment_invis(VComment *x)
{
    textobj_invis(&x->b);
    return nullptr;
}
void *nothing() { return nullptr; }

void vcomment_free(VComment *x)
{
    t_box *b = &x->b;
    if (b->b_binbuf)
        atombuf_free(text_of(x));
    b->b_binbuf = nullptr;
    textobj_free(b);
    box_free(b);
}

void vcomment_setup(long)
{
    c_new(gensym("comment"), reinterpret_cast<method>(vcomment_free), sizeof(VComment), 0, 0);
    auto m = [](auto fn) { return reinterpret_cast<method>(fn); };
    addmess(m(nothing), "update", ARG_DIRECT, 0);
    addmess(m(vcomment_psave), "psave", ARG_DIRECT, 0);
    addmess(m(vcomment_set), "set", ARG_GIMME, 0);
    addmess(m(vcomment_seterase), "seterase", ARG_GIMME, 0);
    addmess(m(vcomment_append), "append", ARG_GIMME, 0);
    addmess(m(vcomment_vis), "vis", ARG_DIRECT, 0);
    addmess(m(vcomment_invis), "invis", ARG_DIRECT, 0);
    addmess(m(vcomment_color), "color", ARG_LONG, 0);
    addmess(m(vcomment_clipregion), "clipregion", ARG_DIRECT, 0);
    addmess(m(nothing), "end", 0);
    addmess(m(vcomment_savemode), "savemode", ARG_LONG, 0);
    addmess(m(vcomment_frgb), "frgb", ARG_LONG, ARG_LONG, ARG_LONG, 0);
}

void *vcomment_new(t_patcher *p, long left, long top, long width, long font, long argc, t_atom *argv)
{
    if (g_qib_memislow)
        return nullptr;
    auto *x = static_cast<VComment *>(obj_new(&s_vcomment, reinterpret_cast<method>(vcomment_setup)));
    if (!x)
        return nullptr;
    t_box *b = &x->b;
    box_new(b, p, 0xC44, left, top, left + width, top + 13);
    auto *text = atombuf_new(argc, argv);
    if (text)
        atombuf_set(text, 0, 0);
    b->b_binbuf = text;
    short fontnum;
    double size;
    textobj_getfont(b, font, &fontnum, &size);
    textobj_init(b, fontnum, static_cast<short>(size), 1);
    box_ready(b);
    box_thing(b);
    return x;
}

void *patcher_vcomment(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    auto *b = static_cast<t_box *>(textobj_apply(p, reinterpret_cast<method>(vcomment_new), static_cast<short>(argc), argv));
    if (b && p->p_seltext == b)
        p->p_seltext = nullptr;
    return b;
}

} // namespace

void add_comment_box_method() { addmess(reinterpret_cast<method>(patcher_vcomment), "comment", ARG_GIMME, 0); }

} // namespace qib
