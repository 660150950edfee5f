// The comment box: text that does nothing. Word text is kept as atoms like other box texts.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "patcher/box.h"
#include "patcher/commands.h"
#include "patcher/boxcolor.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/save.h"
#include "toolkit/textbox.h"
#include "patcher/textobj.h"
#include "platform/gfx/draw.h"
#include "message/binbuf.h"
#include "kernel/method_table.h"
#include "kernel/classes.h"
#include "kernel/live.h"

namespace qib {

namespace {

// The t_box must stay the first member: the box methods of textobj.cpp are registered for this
// class and receive the same pointer as a t_box. In word mode the text is the atoms in b_binbuf;
// in character mode it is t_textbuf, and b_binbuf is made without words.
struct VComment {
    t_box b;
    short t_savemode;                      // 0 word text, 1 character text in t_textbuf
    std::vector<uint16_t> *t_textbuf;      // two characters a unit, first in the high byte; ends with 0
    unsigned short t_red, t_green, t_blue; // text colour; all zero is black
    short t_eraseflag;
};

t_messlist *s_vcomment = nullptr;
// Carries the mode into vcomment_new, whose argument list is fixed by textobj_apply. It is true
// only during the call in patcher_comment_user.
bool s_setsavemode = false;
// 4000 units hold 8000 characters, the figure in the warning of vcomment_new.
constexpr long kMaxUnits = 4000;
constexpr long kUnitsPerLine = 100;

t_symbol *sym_K()
{
    static t_symbol *s = gensym("#K");
    return s;
}

long shortlen(const std::vector<uint16_t> &v)
{
    long n = 0;
    while (n < static_cast<long>(v.size()) && v[static_cast<std::size_t>(n)])
        ++n;
    return n;
}

// Units p, p + 1, ... from the atoms; the last unit stays the terminator.
void comset(VComment *x, long argc, t_atom *argv)
{
    // The first atom is a position, the rest are units: "100 u v" puts u at 100 and v at 101. The
    // buffer never grows, so units that would reach the terminator are dropped.
    auto &buf = *x->t_textbuf;
    if (argc < 1 || argv[0].a_type != A_LONG)
        return;
    long p = argv[0].a_w.w_long;
    long room = static_cast<long>(buf.size()) - 1;
    if (p < 0 || p >= room)
        return;
    // An atom that is not a long leaves its unit as it was but still uses up a position, so the
    // units after it keep their places.
    for (long k = 1; k < argc && p < room; ++k, ++p)
        if (argv[k].a_type == A_LONG)
            buf[static_cast<std::size_t>(p)] = static_cast<uint16_t>(argv[k].a_w.w_long & 0xFFFF);
}

t_atombuf *text_of(VComment *x) { return static_cast<t_atombuf *>(x->b.b_binbuf); }

void *vcomment_set(VComment *x, t_symbol *s, long argc, t_atom *argv)
{
    // The same message has two meanings. While "#K" names this box, its character text is being
    // loaded and the atoms are raw units; after "end" has unbound it, the atoms are words that
    // replace the box's text.
    if (x->t_savemode == 1 && x->t_textbuf && symbol_thing(sym_K()) == &x->b.b_ob) {
        comset(x, argc, argv);
        return nullptr;
    }
    textobj_edit(&x->b, atombuf_replace, s, argc, argv);
    return nullptr;
}

void *vcomment_append(VComment *x, t_symbol *s, long argc, t_atom *argv)
{
    textobj_edit(&x->b, atombuf_append, s, argc, argv);
    return nullptr;
}

void *vcomment_seterase(VComment *x, t_symbol *s, long argc, t_atom *argv)
{
    // Lasts until the next locked update, which has the box erased and clears the flag.
    x->t_eraseflag = 1;
    return vcomment_set(x, s, argc, argv);
}

void *vcomment_color(VComment *x, long n)
{
    if (n < 0 || n > 15)
        return nullptr;
    x->b.b_color = static_cast<unsigned>(n);
    if (n == 0) {
        x->t_red = x->t_green = x->t_blue = 0;
    } else {
        BoxRGB c = box_getcolor(n);
        x->t_red = c.red;
        x->t_green = c.green;
        x->t_blue = c.blue;
    }
    // Loading ("#B" still names this box) draws later anyway.
    if (symbol_thing(gensym("#B")) != &x->b.b_ob)
        box_spool(&x->b);
    return nullptr;
}

void *vcomment_frgb(VComment *x, long r, long g, long b)
{
    // Clamped to 0..255 and moved to the high byte, so 255 becomes 65280, and the shift by 8 in
    // vcomment_psave gives 255 back.
    auto c = [](long v) { return static_cast<unsigned short>((v < 0 ? 0 : v > 255 ? 255 : v) * 256); };
    x->t_red = c(r);
    x->t_green = c(g);
    x->t_blue = c(b);
    // A colour with a positive index is kept, and later saved, as that index. Otherwise b_color is
    // 0 and the three components alone hold the colour.
    long index = boxcolor_rgb2index({x->t_red, x->t_green, x->t_blue});
    x->b.b_color = static_cast<unsigned>(index > 0 ? index : 0);
    box_spool(&x->b);
    return nullptr;
}

void *vcomment_savemode(VComment *x, long n)
{
    // Can turn on mode 1 for a box made without a character buffer, which is why the other methods
    // test t_textbuf as well as the mode.
    x->t_savemode = static_cast<short>(n);
    return nullptr;
}

void put_line(t_binbuf *w, std::vector<t_atom> &line)
{
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
}

// Writes a head line with the unit count, the units in "#K set" lines that each begin with their
// position, and "#K end". With 250 units the lines start at 0, 100 and 200, and the last holds 50.
// The count has to come first, because vcomment_new sizes the buffer from it.
void comsave(VComment *x, t_binbuf *w)
{
    t_box *b = &x->b;
    std::vector<t_atom> line;
    auto sym = [&](const char *s) { line_add_sym(line, gensym(s)); };
    auto num = [&](long v) { line_add_long(line, v); };
    long n = x->t_textbuf ? shortlen(*x->t_textbuf) : 0;
    box_line_head(line, gensym("com"), b->b_hidden, true);
    num(b->b_rect.left);
    num(b->b_rect.top);
    num(b->b_rect.right - b->b_rect.left);
    num(box_fontinfo(b));
    num(n);
    put_line(w, line);
    for (long start = 0; start < n; start += kUnitsPerLine) {
        line.clear();
        sym("#K");
        sym("set");
        num(start);
        // Written as a signed 16-bit number: unit 0xE941 goes out as -5823, and the mask in comset
        // turns it into 0xE941 again.
        for (long k = start; k < n && k < start + kUnitsPerLine; ++k)
            num(static_cast<int16_t>((*x->t_textbuf)[static_cast<std::size_t>(k)]));
        put_line(w, line);
    }
    line.clear();
    sym("#K");
    sym("end");
    put_line(w, line);
}

void *vcomment_end(VComment *x)
{
    if (x->t_savemode != 1)
        return nullptr;
    // Unbound only when "#K" still names this box, since another character comment may have taken
    // it over.
    if (symbol_thing(sym_K()) == &x->b.b_ob)
        symbol_setthing(sym_K(), nullptr);
    if (x->b.b_patcher && x->b.b_patcher->p_seltext == &x->b)
        x->b.b_patcher->p_seltext = nullptr;
    return nullptr;
}

void *vcomment_psave(VComment *x, t_binbuf *w)
{
    t_box *b = &x->b;
    // Font and line count go ahead of the box's own line, because a box takes its line count from
    // the patcher at the moment it is made.
    box_savefont(b, w);
    box_savelinecount(b, w);
    if (x->t_savemode == 1)
        comsave(x, w);
    else
        atombuf_savebox(text_of(x), w, gensym("comment"), b->b_rect.left, b->b_rect.top,
                        b->b_rect.right - b->b_rect.left, box_fontinfo(b), b->b_hidden, 0);
    // The colour line follows the box, as "#B" has to name it already. An index wins over the
    // components, and plain black writes no line.
    std::vector<t_atom> line(2);
    line[0].a_type = A_SYM;
    line[0].a_w.w_sym = gensym("#B");
    line[1].a_type = A_SYM;
    auto num = [&](long v) { line_add_long(line, v); };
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

// Locked: the text without frame in its own colour; unlocked, the widget draws itself.
void *vcomment_update(VComment *x)
{
    t_box *b = &x->b;
    if (!b->b_patcher || !b->b_patcher->p_lock)
        return textobj_update_method(b);
    if (x->t_eraseflag) {
        x->t_eraseflag = 0;
        box_erasenext(b);
    }
    // An indexed colour is looked up again at each locked drawing, so a changed palette entry
    // shows without a new "color" message.
    if (b->b_color) {
        const BoxRGB c = box_getcolor(static_cast<long>(b->b_color));
        x->t_red = c.red;
        x->t_green = c.green;
        x->t_blue = c.blue;
    }
    // The port's own foreground colour is put back afterwards, so this colour doesn't leak into
    // what is drawn next.
    gfx::RGBColor was, text{x->t_red, x->t_green, x->t_blue};
    gfx::GetForeColor(&was);
    gfx::RGBForeColor(&text);
    textobj_drawtext(b);
    gfx::RGBForeColor(&was);
    return nullptr;
}

void *vcomment_btext(VComment *x)
{
    if (x->t_savemode != 1)
        return textobj_btext(&x->b);
    // Character text goes back into its buffer.
    t_textbox *t = x->b.b_un.u_teh;
    if (t && x->t_textbuf) {
        long was = lockout_set(1);
        std::vector<char> text(static_cast<std::size_t>(textbox_textlength(t)) + 1);
        textbox_gettext(t, text.data(), static_cast<long>(text.size()));
        auto &buf = *x->t_textbuf;
        // Cleared first, because the loop ORs bytes in and a shorter text must end at a zero unit.
        // "abc" becomes 0x6162, 0x6300. Text beyond the capacity the box was made with is cut off,
        // and the last unit stays 0.
        std::fill(buf.begin(), buf.end(), 0);
        std::size_t room = buf.size() - 1;
        for (std::size_t k = 0; k / 2 < room && k < text.size() - 1; ++k)
            buf[k / 2] =
                static_cast<uint16_t>(buf[k / 2] | (static_cast<unsigned char>(text[k]) << (k % 2 ? 0 : 8)));
        lockout_set(was);
        textbox_active(t, 0);
    }
    return nullptr;
}

// The box's state: "comment", its save mode and its colour's high bytes.
void *vcomment_pstate(VComment *x, t_binbuf *w)
{
    std::vector<t_atom> line;
    line_add_sym(line, gensym("comment"));
    line_add_long(line, x->t_savemode);
    line_add_long(line, x->t_red >> 8);
    line_add_long(line, x->t_green >> 8);
    line_add_long(line, x->t_blue >> 8);
    put_line(w, line);
    return nullptr;
}

void *vcomment_info(VComment *x)
{
    inspector_open(&x->b, x->b.b_patcher, &x->b);
    return nullptr;
}

void *vcomment_clipregion(VComment *, void *, short *mode)
{
    if (mode)
        *mode = 3;
    return nullptr;
}

// The "#K" binding goes before the box does, or later "#K" lines would be sent to freed memory.
// textobj_free also drops what is remembered under this box's address, which a new box could
// otherwise inherit.
void vcomment_free(VComment *x)
{
    t_box *b = &x->b;
    if (b->b_binbuf)
        atombuf_free(text_of(x));
    b->b_binbuf = nullptr;
    textobj_free(b);
    delete x->t_textbuf;
    x->t_textbuf = nullptr;
    if (symbol_thing(sym_K()) == &b->b_ob)
        symbol_setthing(sym_K(), nullptr);
    box_free(b);
}

void vcomment_setup(long)
{
    c_new(gensym("comment"), reinterpret_cast<method>(vcomment_free), sizeof(VComment), 0, 0);
    add_direct<&vcomment_update>("update");
    add_direct<&vcomment_psave>("psave");
    add_method<&vcomment_set>("set");
    add_method<&vcomment_seterase>("seterase");
    add_method<&vcomment_append>("append");
    add_direct<&textobj_vis_method>("vis");
    add_direct<&textobj_invis_method>("invis");
    add_direct<&textobj_bsize_method>("bsize");
    add_direct<&textobj_undrawn_method>("undrawn");
    add_method<&vcomment_color>("color");
    add_direct<&vcomment_clipregion>("clipregion");
    add_method<&vcomment_end>("end");
    add_method<&vcomment_savemode>("savemode");
    add_method<&vcomment_frgb>("frgb");
    add_direct<&vcomment_btext>("btext");
    addmess(reinterpret_cast<method>(textobj_bclick), "bclick", ARG_DIRECT, 0);
    add_direct<&textobj_textport>("textport");
    add_direct<&vcomment_info>("info");
    add_direct<&vcomment_pstate>("pstate");
}

// The order matters: box_new comes before the font calls, which read the box's patcher, and the
// text must be in b_binbuf before textobj_setup, which may lay it out at once. The height of 13 is
// only a start; laying out fits it to the text.
void *vcomment_new(t_patcher *p, long left, long top, long width, long font, long argc, t_atom *argv)
{
    if (g_qib_memislow)
        return nullptr;
    auto *x = static_cast<VComment *>(obj_new(&s_vcomment, reinterpret_cast<method>(vcomment_setup)));
    if (!x)
        return nullptr;
    t_box *b = &x->b;
    box_new(b, p, 0xC44, left, top, left + width, top + 13);
    x->t_savemode = s_setsavemode ? 1 : 0;
    x->t_textbuf = nullptr;
    if (x->t_savemode == 1) {
        // In character mode the first atom after the font is the number of units; anything but a
        // positive long gives a buffer with just the terminator.
        long n = argc > 0 && argv[0].a_type == A_LONG ? argv[0].a_w.w_long : 0;
        if (n < 0)
            n = 0;
        if (n > kMaxUnits) {
            qib_warn("comment: truncating text size to 8000");
            n = kMaxUnits;
        }
        x->t_textbuf = new std::vector<uint16_t>(static_cast<std::size_t>(n) + 1, 0);
        // The atoms were a size, not words, so the atom text starts without them.
        argc = 0;
    }
    auto *text = atombuf_new(argc, argv);
    if (text)
        atombuf_set(text, 0, 0);
    b->b_binbuf = text;
    short fontnum;
    double size;
    // A spec of 65546, for example, decodes to font 1 at 10 points, before the patcher's own font
    // setting is applied.
    textobj_getfont(b, font, &fontnum, &size);
    textobj_setup(b, fontnum, static_cast<short>(size), 1);
    box_ready(b);
    box_thing(b);
    // From here the "#K" lines that follow in the file reach this box, until its "end".
    if (x->t_savemode == 1)
        symbol_setthing(sym_K(), &b->b_ob);
    return x;
}

void *patcher_vcomment(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    auto *b = static_cast<t_box *>(
        textobj_apply(p, reinterpret_cast<method>(vcomment_new), static_cast<short>(argc), argv));
    // A new comment is not left as the patcher's selected text; character text has the same done
    // at its "end".
    if (b && p->p_seltext == b)
        p->p_seltext = nullptr;
    return b;
}

} // namespace

void *patcher_comment_user(t_patcher *p, long argc, t_atom *argv)
{
    s_setsavemode = true;
    void *b = textobj_apply(p, reinterpret_cast<method>(vcomment_new), static_cast<short>(argc), argv);
    s_setsavemode = false;
    return b;
}

void *vcomment_menu(t_patcher *p, long x, long y, long font)
{
    // Called directly, so the mode flag is false and the box starts as an empty word comment 100
    // pixels wide.
    return vcomment_new(p, x, y, 100, font, 0, nullptr);
}

void add_comment_box_method() { add_method<&patcher_vcomment>("comment"); }

} // namespace qib

using namespace qib;

extern "C" short iscomment(t_box *b)
{
    // The live test comes before b is read, so a pointer to a box already gone can be asked about.
    // s_vcomment is null until the class exists, and then nothing is a comment.
    return b && live_contains(b) && s_vcomment && b->b_ob.o_messlist == s_vcomment + 1;
}
