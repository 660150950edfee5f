// The object box: a box whose text is sent to the "#N" registry, which makes the object named by
// its first word. When nothing is made the box holds a placeholder, keeps its text and its cords,
// and saves the text unchanged.
#include "patcher/vnewobj.h"

#include <unordered_map>
#include <vector>

#include <qib/qib_obex.h>

#include "files/load_context.h"
#include "patcher/box.h"
#include "patcher/commands.h"
#include "patcher/boximage.h"
#include "platform/gfx/draw.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/patchline.h"
#include "patcher/placeholder.h"
#include "patcher/recent.h"
#include "patcher/save.h"
#include "toolkit/textbox.h"
#include "patcher/textobj.h"
#include "kernel/method_table.h"
#include "patcher/upcalls.h"
#include "kernel/classes.h"
#include "kernel/live.h"

namespace qib {

namespace {

t_messlist *s_newobj_class = nullptr;
std::unordered_map<const NewObj *, void *> s_images; // the boxes that show an image
SymList *s_vnewobj_head = nullptr;                   // recent box texts, newest first
t_symbol *s_vnewobj_textset = nullptr;               // chosen from the recent texts for the next box

void vnewobj_addrecent(t_box *b)
{
    auto *t = static_cast<t_atombuf *>(b->b_binbuf);
    if (!t || t->a_argc < 1)
        return;
    std::vector<char> buf(static_cast<std::size_t>(atoms_totext_sized(nullptr, 0, t->a_argc, t->a_argv)) + 1);
    atoms_totext_sized(buf.data(), static_cast<long>(buf.size()), t->a_argc, t->a_argv);
    symlist_insert(&s_vnewobj_head, gensym(buf.data()), 16);
}

// Evaluates box text under lockout with the receiver of its first message given.
void *eval_text(NewObj *x, t_object *to)
{
    long was = lockout_set(1);
    void *r = atombuf_eval(static_cast<t_atombuf *>(x->n_box.b_binbuf), 0, nullptr, to);
    lockout_set(was);
    return r;
}

t_object *live_newest(const LoadContext &ctx)
{
    t_object *o = ctx.newest();
    return o && live_contains(o) ? o : nullptr;
}

void *vnewobj_dblclick(NewObj *x)
{
    static t_symbol *ps_dblclick = gensym("dblclick");
    t_object *o = x->n_box.b_firstin;
    if (o && live_contains(o))
        if (method m = zgetfn(o, ps_dblclick))
            call_method<void *(void *)>(m, o);
    return nullptr;
}

void *vnewobj_preset(NewObj *x)
{
    static t_symbol *ps_preset = gensym("preset");
    t_object *o = x->n_box.b_firstin;
    if (o && live_contains(o) && !ispatcher(o))
        if (method m = zgetfn(o, ps_preset))
            call_method<void *(void *)>(m, o);
    return nullptr;
}

void *vnewobj_color(NewObj *x, long n)
{
    if (n >= 0 && n <= 15)
        x->n_box.b_color = static_cast<unsigned>(n);
    return nullptr;
}

void *vnewobj_update(NewObj *x)
{
    if (void *image = newobj_image(x)) {
        boximage_update(static_cast<BoxImage *>(image));
        return nullptr;
    }
    t_box *b = &x->n_box;
    if (!b->b_patcher || !b->b_patcher->p_lock)
        return textobj_update_method(b);
    // Locked: the inside in the box background, two black lines inside the frame and two in the
    // box's colour just inside those, then the text. Laid out first: the box takes its height.
    textobj_textbox(b);
    const t_boxrect &r = b->b_rect;
    gfx::RGBColor was_back;
    gfx::GetBackColor(&was_back);
    backcolor(21, 0);
    gfx::Rect inside{static_cast<int16_t>(r.top + 3), static_cast<int16_t>(r.left + 1),
                     static_cast<int16_t>(r.bottom - 3), static_cast<int16_t>(r.right - 1)};
    gfx::EraseRect(&inside);
    gfx::PenNormal();
    if (b->b_bogus)
        gfx::PenPat(&gfx::kGrayPat);
    auto hline = [&](int y) {
        gfx::MoveTo(r.left, static_cast<int16_t>(y));
        gfx::LineTo(static_cast<int16_t>(r.right - 1), static_cast<int16_t>(y));
    };
    forecolor(1, 0);
    hline(r.top + 2);
    hline(r.bottom - 3);
    box_color(b);
    hline(r.top + 1);
    hline(r.bottom - 2);
    forecolor(1, 0);
    gfx::PenNormal();
    textobj_drawtext(b);
    gfx::RGBBackColor(&was_back);
    return nullptr;
}
// An object box not drawn in a window without pixels: its text needs no record for that. One
// showing an image is drawn as ever (loading and resampling the image go with its drawing).
void *vnewobj_undrawn(NewObj *x) { return newobj_image(x) ? nullptr : x; }
void *vnewobj_bsize(NewObj *x)
{
    textobj_bsize(&x->n_box);
    return nullptr;
}
void *vnewobj_getimage(NewObj *x) { return newobj_image(x); }
void *vnewobj_setimage(NewObj *x, void *image)
{
    newobj_set_image(x, image);
    return nullptr;
}
// A box showing its picture fits the picture; the patcher then leaves its width alone.
void *vnewobj_bfixwidth(NewObj *x, short *flag)
{
    auto *im = static_cast<BoxImage *>(newobj_image(x));
    t_patcher *p = x->n_box.b_patcher;
    if (im && p && !p->p_hideimages) {
        boximage_fixwidth(im);
        if (flag)
            *flag = 1;
    }
    return nullptr;
}

void *vnewobj_eval_method(NewObj *x, long addrecent) { return vnewobj_eval(x, addrecent); }

void *vnewobj_psave(NewObj *x, t_binbuf *w)
{
    static t_symbol *ps_save = gensym("save");
    static t_symbol *ps_save2 = gensym("save2");
    t_box *b = &x->n_box;
    box_savefont(b, w);
    box_savelinecount(b, w);
    t_object *o = b->b_firstin;
    bool live = o && live_contains(o) && !b->b_bogus;
    method save = live ? zgetfn(o, ps_save) : nullptr;
    bool inline_patcher = live && patcher_classof(o) && newobj_containspatcher(b);
    t_symbol *kind = gensym("newex");
    if (save && (!patcher_classof(o) || inline_patcher)) {
        call_method<void *(void *, t_binbuf *, long)>(save, o, w, 12);
        kind = gensym("newobj");
    }
    // A comma or semicolon word of the text is written as the file had it, escaped once: the
    // saver writes a separator so, and the box takes it back as a word when it is read.
    auto *text = static_cast<t_atombuf *>(b->b_binbuf);
    t_atombuf *words = nullptr;
    if (text)
        for (long k = 0; k < text->a_argc; ++k) {
            t_atom &a = text->a_argv[k];
            if (a.a_type != A_SYM || !a.a_w.w_sym || a.a_w.w_sym->s_name[1] != 0 ||
                (a.a_w.w_sym->s_name[0] != ',' && a.a_w.w_sym->s_name[0] != ';'))
                continue;
            if (!words && !(words = atombuf_new(text->a_argc, text->a_argv)))
                break;
            t_atom &c = words->a_argv[k];
            c.a_type = a.a_w.w_sym->s_name[0] == ',' ? A_COMMA : A_SEMI;
            c.a_w.w_long = 0;
        }
    atombuf_savebox(words ? words : text, w, kind, b->b_rect.left, b->b_rect.top,
                    b->b_rect.right - b->b_rect.left, box_fontinfo(b), b->b_hidden, 0);
    if (words)
        atombuf_free(words);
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
    if (live)
        if (method save2 = zgetfn(o, ps_save2))
            call_method<void *(void *, t_binbuf *)>(save2, o, w);
    return nullptr;
}

void vnewobj_free(NewObj *x)
{
    t_box *b = &x->n_box;
    boximage_free(static_cast<BoxImage *>(newobj_image(x)));
    newobj_set_image(x, nullptr);
    box_disconnect(b);
    t_object *o = b->b_firstin;
    b->b_firstin = nullptr;
    // The header's chains are the object's: they go with it.
    b->b_ob.o_inlet = nullptr;
    b->b_ob.o_outlet = nullptr;
    if (o && o != &b->b_ob && live_contains(o)) {
        notify_free(o);
        if (live_contains(o))
            freeobject(o);
    }
    if (b->b_binbuf)
        atombuf_free(static_cast<t_atombuf *>(b->b_binbuf));
    b->b_binbuf = nullptr;
    textobj_free(b);
    box_free(b);
    // The header's chains were copies of the freed object's.
    b->b_ob.o_inlet = nullptr;
    b->b_ob.o_outlet = nullptr;
}

void newobj_setup(long)
{
    c_new(gensym("newobj"), reinterpret_cast<method>(vnewobj_free), sizeof(NewObj), 0, 0);
    add_method<&vnewobj_dblclick>("dblclick");
    add_direct<&vnewobj_eval_method>("eval");
    add_direct<&vnewobj_update>("update");
    add_method<&vnewobj_preset>("preset");
    add_method<&vnewobj_color>("color");
    add_direct<&vnewobj_bsize>("bsize");
    add_direct<&vnewobj_undrawn>("undrawn");
    add_direct<&textobj_vis_method>("vis");
    add_direct<&textobj_invis_method>("invis");
    add_direct<&vnewobj_getimage>("getimage");
    add_direct<&vnewobj_setimage>("setimage");
    add_direct<&vnewobj_bfixwidth>("bfixwidth");
    add_direct<&vnewobj_psave>("psave");
    add_direct<&textobj_btext>("btext");
    addmess(reinterpret_cast<method>(textobj_bclick), "bclick", ARG_DIRECT, 0);
    add_direct<&textobj_textport>("textport");
}

void *vnewobj_new(t_patcher *p, long left, long top, long width, long font, long argc, t_atom *argv)
{
    if (g_qib_memislow)
        return nullptr;
    auto *x = static_cast<NewObj *>(newobject(newobj_class()));
    if (!x)
        return nullptr;
    t_box *b = &x->n_box;
    box_new(b, p, BOX_FLAG_DRAWINLAST | BOX_FLAG_CLIPAWARE, left, top, left + width, top + 17);
    auto *text = atombuf_new(argc, argv);
    if (text) {
        atombuf_set(text, 0, 0);
        // A comma or semicolon the file wrote escaped is a word of the box's text (expr's
        // "min($i1 \, $i2)"), as the lexer read it: it stays a symbol and is saved escaped again.
        // Only a separator typed into the box is one.
        for (long k = 0; k < argc; ++k)
            if (argv[k].a_type == A_SYM &&
                (text->a_argv[k].a_type == A_COMMA || text->a_argv[k].a_type == A_SEMI))
                text->a_argv[k] = argv[k];
    }
    b->b_binbuf = text;
    short fontnum;
    double size;
    textobj_getfont(b, font, &fontnum, &size);
    textobj_setup(b, fontnum, static_cast<short>(size), 3);
    box_ready(b);
    return x;
}

// Whether box b of patcher p may take the object as its own. A box must not hold itself or another
// box, a patcher that already sits in a box, or the patcher it lies in (or one around that): each
// of those would be freed twice, or free itself.
bool can_hold(const LoadContext &ctx, t_patcher *p, t_box *b, t_object *made)
{
    if (made == &b->b_ob || made == ctx.last_user_box)
        return false;
    // Boxes a constructor made while the text was evaluated lie in front of this one.
    for (t_box *q = p->p_box; q && q != b; q = q->b_next)
        if (&q->b_ob == made)
            return false;
    if (patcher_classof(made)) {
        auto *sub = reinterpret_cast<t_patcher *>(made);
        if (sub->p_vnewobj)
            return false;
        for (t_patcher *up = p; up; up = up->p_vnewobj ? up->p_vnewobj->b_patcher : nullptr)
            if (up == sub)
                return false;
    }
    return true;
}

// Puts the object the text made into the box, or a placeholder where it made none or one the box
// may not hold. Returns what the box holds.
t_object *seat_object(const LoadContext &ctx, t_patcher *p, t_box *b, t_object *made)
{
    if (made && !can_hold(ctx, p, b, made))
        made = nullptr;
    if (!made) {
        made = static_cast<t_object *>(bogus_new());
        b->b_bogus = 1;
    }
    box_setinlet(b, made);
    return made;
}

// The box text's first word, when it is a symbol.
t_symbol *first_word(t_box *b) { return b->b_binbuf ? atombuf_firstsym(b->b_binbuf) : nullptr; }

} // namespace

void *newobj_image(const NewObj *x)
{
    if (s_images.empty())
        return nullptr;
    auto it = s_images.find(x);
    return it == s_images.end() ? nullptr : it->second;
}

void newobj_set_image(NewObj *x, void *image)
{
    if (image)
        s_images[x] = image;
    else
        s_images.erase(x);
}

t_messlist *newobj_class()
{
    if (!s_newobj_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        newobj_setup(0);
        c_install(&s_newobj_class);
    }
    return s_newobj_class;
}

void *newobj_inner(void *x)
{
    // Before the class exists there is no object box to look into.
    if (!s_newobj_class || !x || !live_contains(x))
        return nullptr;
    auto *b = static_cast<t_box *>(x);
    if (b->b_ob.o_messlist != s_newobj_class + 1)
        return nullptr;
    t_object *o = b->b_firstin;
    return o && o != &b->b_ob && live_contains(o) ? o : nullptr;
}

bool newobj_containspatcher(t_box *b)
{
    static t_symbol *ps_patcher = gensym("patcher");
    static t_symbol *ps_p = gensym("p");
    t_symbol *s = first_word(b);
    return s == ps_patcher || s == ps_p;
}

void *patcher_vnewex(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<NewObj *>(
        textobj_apply(p, reinterpret_cast<method>(vnewobj_new), static_cast<short>(argc), argv));
    if (!x)
        return nullptr;
    t_box *b = &x->n_box;
    LoadContext &ctx = LoadContext::current();
    void *prev = patcher_thing(p);
    box_thing(b);
    ctx.set_newest(nullptr);
    t_object *made = nullptr;
    // Text that goes on past a separator would send its later messages anywhere, even make boxes
    // while this one is half made: it is refused, as when the text is evaluated again.
    if (atombuf_misc(static_cast<t_atombuf *>(b->b_binbuf)) & 2) {
        qib_error("object box has comma or semicolon");
    } else {
        eval_text(x, g_qib_qnewobj);
        made = live_newest(ctx);
    }
    seat_object(ctx, p, b, made);
    ctx.set_newest(nullptr);
    patcher_thing(prev);
    if (p->p_seltext == b)
        p->p_seltext = nullptr;
    return x;
}

void *patcher_vnewobj(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    LoadContext &ctx = LoadContext::current();
    auto *x = static_cast<NewObj *>(
        textobj_apply(p, reinterpret_cast<method>(vnewobj_new), static_cast<short>(argc), argv));
    if (!x) {
        // The object the lines before made has no box to live in: nothing else reaches it.
        t_object *orphan = live_newest(ctx);
        ctx.set_newest(nullptr);
        if (orphan && ispatcher(orphan)) {
            auto *sub = reinterpret_cast<t_patcher *>(orphan);
            // Only a patcher whose lines have ended: one still being built is bound to "#P".
            if (sub->p_popped && !sub->p_vnewobj && symbol_thing(gensym("#P")) != orphan)
                freeobject(orphan);
        }
        return nullptr;
    }
    t_box *b = &x->n_box;
    void *prev = patcher_thing(p);
    box_thing(b);
    t_object *made = seat_object(ctx, p, b, live_newest(ctx));
    if (ispatcher(made))
        eval_text(x, made);
    else if (made && g_patcher_up.istimeline(made))
        g_patcher_up.timeline_gettitle(made, b->b_binbuf);
    ctx.set_newest(nullptr);
    patcher_thing(prev);
    return x;
}

void *vnewobj_eval(NewObj *x, long addrecent)
{
    t_box *b = &x->n_box;
    t_patcher *p = b->b_patcher;
    auto *text = static_cast<t_atombuf *>(b->b_binbuf);
    long misc = text ? atombuf_misc(text) : 0;
    LoadContext &ctx = LoadContext::current();
    LoadBindings bindings; // "#P" and "#B" name this box's patcher and the box only meanwhile
    patcher_thing(p);
    box_thing(b);
    t_object *old = b->b_firstin;
    bool had_object = old && live_contains(old);
    std::vector<LineWas> saved;
    if (had_object) {
        if ((misc & 1) && !(misc & 2) && ispatcher(old) &&
            !patcher_isclass(reinterpret_cast<t_patcher *>(old))) {
            eval_text(x, old);
            ctx.set_newest(nullptr);
            return x;
        }
        saved = patcher_baglines(p, b, true);
        b->b_firstin = nullptr;
        box_setinlet(b, nullptr);
        freeobject(old);
    }
    ctx.set_newest(nullptr);
    t_object *made = nullptr;
    if (misc & 2) {
        qib_error("object box has comma or semicolon");
    } else if (text && vnewobj_dirtyword(text, nullptr)) {
        // A user-interface class is made by its palette maker, never from an object box's text.
    } else if (text) {
        eval_text(x, g_qib_qnewobj);
        made = live_newest(ctx);
        if (made && !can_hold(ctx, p, b, made))
            made = nullptr;
        if (made && ispatcher(made) && !patcher_isclass(reinterpret_cast<t_patcher *>(made)))
            eval_text(x, made);
    }
    // A box never stays empty: a placeholder keeps the text and whatever cords it can take.
    b->b_bogus = made ? 0 : 1;
    if (!made)
        made = static_cast<t_object *>(bogus_new());
    box_setinlet(b, made);
    if (had_object)
        patcher_restorelines(p, saved);
    else if (addrecent)
        vnewobj_addrecent(b);
    ctx.set_newest(nullptr);
    return x;
}

namespace {

// The class's own name when name (letter case aside) is a box class with a palette maker.
t_symbol *user_class(t_symbol *name)
{
    static t_symbol *ps_box = gensym("box");
    if (!name)
        return nullptr;
    t_class *c = class_findbyname_casefree(ps_box, name);
    return c && c->c_menufun ? c->c_sym : nullptr;
}

long position_or(const t_atom *a, long otherwise)
{
    if (a->a_type == A_LONG)
        return static_cast<long>(a->a_w.w_long);
    if (a->a_type == A_FLOAT)
        return static_cast<long>(a->a_w.w_float);
    return otherwise;
}

} // namespace

long vnewobj_dirtyword(t_atombuf *text, t_symbol **out)
{
    t_symbol *first = nullptr;
    if (text && text->a_argc > 0 && text->a_argv[0].a_type == A_SYM)
        first = text->a_argv[0].a_w.w_sym;
    t_symbol *cls = user_class(first);
    if (out)
        *out = cls ? cls : first;
    return cls != nullptr;
}

void *vnewobj_newmenufun(t_patcher *p, t_symbol *classname, long x, long y, long font)
{
    static t_symbol *ps_box = gensym("box");
    void *prev = patcher_thing(p);
    void *made = object_new_menufun(ps_box, classname, p, reinterpret_cast<void *>(x),
                                    reinterpret_cast<void *>(y), reinterpret_cast<void *>(font));
    patcher_thing(prev);
    return made;
}

void *vnewobj_newdefault(t_patcher *p, t_symbol *, long x, long y, long font, long argc, t_atom *argv)
{
    // The position, the width and the font, then the class name and at most 255 words after it.
    constexpr long kWords = 256;
    if (argc > kWords)
        argc = kWords;
    std::vector<t_atom> line(static_cast<std::size_t>(4 + std::max(argc, 0L)));
    long head[4] = {x, y, 60, font};
    for (int i = 0; i < 4; ++i) {
        line[i].a_type = A_LONG;
        line[i].a_w.w_long = head[i];
    }
    for (long i = 0; i < argc; ++i)
        line[static_cast<std::size_t>(4 + i)] = argv[i];
    void *prev = patcher_thing(p);
    auto *made = static_cast<NewObj *>(
        patcher_vnewex(p, gensym("newex"), static_cast<long>(line.size()), line.data()));
    if (made && p->p_wind)
        textobj_vis(&made->n_box);
    if (made)
        box_fixwidth(&made->n_box);
    patcher_thing(prev);
    return made;
}

long vnewobj_buildrecentmenu(void *menu)
{
    long n = 0;
    for (SymList *l = s_vnewobj_head; l; l = l->s_next, ++n)
        sysmenu_appenditem(static_cast<t_sysmenu>(menu), recent_itemtext(l->s_sym).c_str());
    return n;
}

void vnewobj_recentmenu(long item) { s_vnewobj_textset = symlist_get(s_vnewobj_head, item - 1); }

t_symbol *vnewobj_textset() { return s_vnewobj_textset; }

} // namespace qib

using namespace qib;

extern "C" {

void *patcher_newdefault(t_patcher *p, t_symbol *s, long argc, t_atom *argv)
{
    if (!p || !live_contains(p) || argc < 3 || !argv || argv[2].a_type != A_SYM)
        return nullptr;
    long x = position_or(&argv[0], 10), y = position_or(&argv[1], 10);
    long font = static_cast<long>(p->p_deffont) * 65536 + p->p_defsize;
    if (t_symbol *cls = user_class(argv[2].a_w.w_sym))
        return vnewobj_newmenufun(p, cls, x, y, font);
    // Any other name makes an object box: its text reaches the registry and then the loader.
    return vnewobj_newdefault(p, s, x, y, font, argc - 2, argv + 2);
}

short isnewex(t_box *b) { return b && live_contains(b) && b->b_ob.o_messlist == newobj_class() + 1; }

short newex_knows(t_box *b, t_symbol *selector)
{
    if (!isnewex(b) || !selector)
        return 0;
    t_object *o = b->b_firstin;
    return o && o != &b->b_ob && live_contains(o) && zgetfn(o, selector) ? 1 : 0;
}

} // extern "C"
