#include "patcher/placeholder.h"

#include <cstring>
#include <string>
#include <vector>

#include <algorithm>

#include "files/load_context.h"
#include "patcher/deps.h"
#include "patcher/patcher.h"
#include "patcher/save.h"
#include "message/binbuf.h"
#include "kernel/method_table.h"
#include "platform/gfx/draw.h"
#include "toolkit/drawutils.h"
#include "kernel/classes.h"
#include "kernel/live.h"

namespace qib {

namespace {

// Both stay null until their getclass function is first called; isbogus relies on that and creates
// neither class.
t_messlist *s_bogus = nullptr;
t_messlist *s_uibogus = nullptr;

// Takes a message and does nothing.
template <class... A> void *swallow(t_object *, A...) { return nullptr; }

// Shared by both placeholder classes. The typed entries match the argument forms of the basic
// messages, and "anything" takes the other selectors.
void add_swallowers()
{
    add_method<&swallow<t_atom_long>>("int");
    add_method<&swallow<>>("bang");
    add_method<&swallow<double>>("float");
    add_method<&swallow<t_symbol *, long, t_atom *>>("list");
    add_method<&swallow<t_symbol *, long, t_atom *>>("anything");
}

void bogus_setup(long)
{
    c_new(gensym("bogus"), nullptr, sizeof(t_object), 0, 0);
    add_swallowers();
}

t_symbol *sym_BP()
{
    static t_symbol *s = gensym("#BP");
    return s;
}

t_symbol *sym_X()
{
    static t_symbol *s = gensym("#X");
    return s;
}

// The lines of a preset box's own "#N vpreset" and "#X" lines, as they were read.
struct PresetLines {
    // Has to stay the first member: the code casts between the object and the whole record.
    t_object ob;
    t_object *pushed; // what "#X" named before
    // Owned by the recorder, one inner vector per line, starting with the "#N vpreset" line.
    std::vector<std::vector<t_atom>> *lines;
};

t_messlist *s_presetlines = nullptr;

void *presetlines_anything(PresetLines *x, t_symbol *s, long argc, t_atom *argv)
{
    // Holds at most 4096 lines, the head line included; later ones are dropped without a message.
    if (x->lines && x->lines->size() < 4096) {
        std::vector<t_atom> line;
        // The receiver's name is not part of the message, so "#X" is put back in front for saving.
        line_add_sym(line, sym_X());
        line_add_sym(line, s);
        // With at most 32000 arguments plus the two symbols, a line has at most 32002 atoms, which
        // fits the short that uibogus_psave passes on. A negative count adds none.
        line.insert(line.end(), argv, argv + std::max(0L, std::min(argc, 32000L)));
        x->lines->push_back(std::move(line));
    }
    return nullptr;
}

void presetlines_free(PresetLines *x)
{
    // The binding is given back only if it is still this recorder's; once a placeholder has taken
    // it, or a newer recorder has replaced it, "#X" belongs to someone else.
    if (symbol_thing(sym_X()) == &x->ob)
        symbol_setthing(sym_X(), x->pushed);
    delete x->lines;
    x->lines = nullptr;
}

void presetlines_setup(long)
{
    c_new(gensym("presetlines"), reinterpret_cast<method>(presetlines_free), sizeof(PresetLines), 0, 0);
    add_method<&presetlines_anything>("anything");
}

bool is_presetlines(const t_object *o)
{
    // Liveness is tested before o_messlist is read, as the pointer may be to an object already
    // freed. An object's o_messlist points one entry past its class, hence the + 1, as in isbogus.
    return o && s_presetlines && live_contains(o) && o->o_messlist == s_presetlines + 1;
}

// Takes the recorder "#X" names for a preset placeholder: "#X" is given back, and the load no
// longer counts the recorder among the objects no box took.
t_object *take_presetlines()
{
    t_object *o = symbol_thing(sym_X());
    if (!is_presetlines(o))
        return nullptr;
    symbol_setthing(sym_X(), reinterpret_cast<PresetLines *>(o)->pushed);
    // Enclosing loads are searched too, since the recorder may be listed in any context up the
    // chain.
    for (LoadContext *c = &LoadContext::current(); c; c = c->parent)
        c->made.erase(std::remove(c->made.begin(), c->made.end(), o), c->made.end());
    return o;
}

void uibogus_free(UiBogus *x)
{
    // The recorder is freed with its placeholder, but only if it is still alive and still a
    // recorder.
    if (x->b_lines && is_presetlines(x->b_lines))
        freeobject(x->b_lines);
    x->b_lines = nullptr;
    if (symbol_thing(sym_BP()) == &x->b_box.b_ob) // its lines never ended
        symbol_setthing(sym_BP(), x->b_bppushed);
    if (t_patcher *sub = x->b_sub) {
        // Both links are cut before the patcher is freed, so that while it goes neither side can
        // lead to the other.
        x->b_sub = nullptr;
        if (live_contains(sub) && ispatcher(sub)) {
            sub->p_vnewobj = nullptr;
            freeobject(&sub->p_ob);
        }
    }
    delete x->b_pop;
    x->b_pop = nullptr;
    // The size is worked out from b_argc, so the count must not change after the words are
    // allocated.
    if (x->b_argv)
        freebytes(x->b_argv, sizeof(t_atom) * static_cast<std::size_t>(x->b_argc));
    x->b_argv = nullptr;
    box_free(&x->b_box);
}

// Writes the recorded preset lines, then the box's own line, then any embedded patcher and its
// "#BP pop". The order matters on reading back: the recorder must exist before the preset line
// looks for it, and the pop must follow the patcher it ends.
void *uibogus_psave(UiBogus *x, t_binbuf *w)
{
    if (x->b_lines && is_presetlines(x->b_lines))
        if (auto *lines = reinterpret_cast<PresetLines *>(x->b_lines)->lines)
            for (const std::vector<t_atom> &l : *lines)
                binbuf_insert(w, nullptr, static_cast<short>(l.size()), const_cast<t_atom *>(l.data()));
    std::vector<t_atom> line;
    box_line_head(line, x->b_name, x->b_box.b_hidden, !x->b_keyword);
    for (short k = 0; k < x->b_argc; ++k)
        line.push_back(x->b_argv[k]);
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    if (x->b_sub && live_contains(x->b_sub) && ispatcher(x->b_sub)) {
        patcher_save(x->b_sub, w);
        std::vector<t_atom> pop;
        line_add_sym(pop, sym_BP());
        line_add_sym(pop, gensym("pop"));
        // The words that followed "pop" at load go back after it.
        if (x->b_pop)
            pop.insert(pop.end(), x->b_pop->begin(), x->b_pop->end());
        binbuf_insert(w, nullptr, static_cast<short>(pop.size()), pop.data());
    }
    return nullptr;
}

// "#BP pop" after an embedded patcher's lines: the placeholder keeps that patcher.
void *uibogus_pop(UiBogus *x, t_symbol *, long argc, t_atom *argv)
{
    // A pop that doesn't end an embedding is ignored; clearing the flag makes a second one
    // harmless to the bindings and offsets.
    if (!x->b_embedding)
        return nullptr;
    x->b_embedding = false;
    // For nested embeddings this hands "#BP" back to the outer placeholder, so that the next pop
    // reaches it.
    symbol_setthing(sym_BP(), x->b_bppushed);
    LoadContext &ctx = LoadContext::current();
    ctx.box_offset_x = x->b_savedx;
    ctx.box_offset_y = x->b_savedy;
    // Read before set_newest below replaces it: the embedded patcher is expected to be the newest
    // object at this point.
    t_object *n = ctx.newest();
    if (n && live_contains(n) && ispatcher(n)) {
        auto *sub = reinterpret_cast<t_patcher *>(n);
        // Takes only a patcher that has been popped and that no other box holds.
        if (sub->p_popped && !sub->p_vnewobj) {
            // Held by the box, as a box holds its patcher, without its inlets and outlets: the
            // placeholder grows its own for the cords.
            sub->p_vnewobj = &x->b_box;
            if (sub->p_wind)
                sub->p_wind->w_refcount = 1;
            x->b_sub = sub;
        }
    }
    // At most 16 words are kept. They are stored even when no patcher was taken, but uibogus_psave
    // writes them only along with one.
    x->b_pop = new std::vector<t_atom>(argv, argv + std::max(0L, std::min(argc, 16L)));
    // From here on the newest object is the box again, not the patcher inside it.
    ctx.set_newest(&x->b_box.b_ob);
    return nullptr;
}

// The class name in brackets inside a grey frame.
void *uibogus_update(UiBogus *x)
{
    const t_boxrect &b = x->b_box.b_rect;
    gfx::Rect r{b.top, b.left, b.bottom, b.right};
    gfx::PenNormal();
    gfx::PenPat(&gfx::kGrayPat);
    gfx::FrameRect(&r);
    // Puts the grey pattern away before the text is drawn.
    gfx::PenNormal();
    SetTextParams(3, 0, 9);
    gfx::MoveTo(static_cast<int16_t>(b.left + 4), static_cast<int16_t>(b.top + 12));
    std::string name = "(";
    name += x->b_name ? x->b_name->s_name : "";
    name += ')';
    // The text starts 4 pixels in and may take the box's width less 7, so 93 pixels in a box of
    // the default width of 100.
    DotDrawString(name.c_str(), static_cast<short>(b.right - b.left - 7));
    return nullptr;
}

void uibogus_setup(long)
{
    c_new(gensym("uibogus"), reinterpret_cast<method>(uibogus_free), sizeof(UiBogus), 0, 0);
    add_swallowers();
    add_direct<&swallow<>>("click");
    add_direct<&uibogus_update>("update");
    add_direct<&uibogus_psave>("psave");
    add_method<&uibogus_pop>("pop");
}

const char *placeholder_name(t_box *b)
{
    // A box that is its own object may be of some other class, so the class is checked before the
    // cast. Other boxes are named by the first symbol of their text, and failing that "bogus".
    if (b->b_firstin == &b->b_ob && live_contains(b))
        if (class_of(b)->c_sym == gensym("uibogus"))
            return reinterpret_cast<UiBogus *>(b)->b_name->s_name;
    if (b->b_binbuf)
        if (t_symbol *s = atombuf_firstsym(b->b_binbuf))
            return s->s_name;
    return "bogus";
}

} // namespace

// Made on first use and kept. c_setup has to come before the class is described and c_install
// after, which sets s_bogus.
t_messlist *bogus_getclass()
{
    if (!s_bogus) {
        c_setup(nullptr, nullptr, 0, nullptr);
        bogus_setup(0);
        c_install(&s_bogus);
    }
    return s_bogus;
}

t_messlist *uibogus_getclass()
{
    if (!s_uibogus) {
        c_setup(nullptr, nullptr, 0, nullptr);
        uibogus_setup(0);
        c_install(&s_uibogus);
    }
    return s_uibogus;
}

// Returns the inlet a cord to number n should end at, appending inlets until there are enough.
// Earlier inlets keep their places, so cords already made to them stay valid.
void *bogus_makeinlet(t_box *b, long n)
{
    t_object *o = b->b_firstin;
    if (!o || n < 0)
        return nullptr;
    long index = n; // position in the inlet list
    // When the object itself serves as inlet 0, the list begins at inlet 1. For n = 3 the list
    // position is 2; if the list holds one inlet, two are appended and the second is returned.
    if (b->b_drawfirstin) {
        if (n == 0)
            return o;
        --index;
    }
    // The limit stops a huge number from growing a huge list. It is tested on n as the caller gave
    // it, not on the list position.
    if (n >= kPlaceholderMaxIo) {
        qib_error("%s: inlet %ld out of range, a placeholder has at most %ld", placeholder_name(b), n,
                  kPlaceholderMaxIo);
        return nullptr;
    }
    long have = 0;
    struct inlet *last = nullptr;
    for (struct inlet *i = o->o_inlet; i; i = flow::inlet_next(i), ++have) {
        if (have == index)
            return i;
        last = i;
    }
    (void)last;
    struct inlet *made = nullptr;
    for (; have <= index; ++have) {
        made = inlet_append(o, o, nullptr, nullptr);
        if (!made)
            return nullptr;
    }
    // Done once after all the additions; asking for an inlet that exists returns earlier and
    // leaves the box as it is.
    box_io(b);
    return made;
}

// The outlet side of bogus_makeinlet. Outlets have no counterpart to the object serving as inlet
// 0, so n is the list position itself.
struct outlet *bogus_makeoutlet(t_box *b, long n)
{
    t_object *o = b->b_firstin;
    if (!o || n < 0)
        return nullptr;
    if (n >= kPlaceholderMaxIo) {
        qib_error("%s: outlet %ld out of range, a placeholder has at most %ld", placeholder_name(b), n,
                  kPlaceholderMaxIo);
        return nullptr;
    }
    long have = 0;
    for (struct outlet *x = o->o_outlet; x; x = flow::outlet_next(x), ++have)
        if (have == n)
            return x;
    struct outlet *made = nullptr;
    for (; have <= n; ++have) {
        made = outlet_append(o, nullptr);
        if (!made)
            return nullptr;
    }
    box_io(b);
    return made;
}

namespace {

UiBogus *make_uibogus(t_patcher *p, t_symbol *name, long argc, t_atom *argv, long width, long height)
{
    auto *x = static_cast<UiBogus *>(newobject(uibogus_getclass()));
    if (!x)
        return nullptr;
    // The first two words are taken as the position when they are whole numbers, otherwise 0. They
    // also stay among the kept words.
    long left = argc > 0 && argv[0].a_type == A_LONG ? argv[0].a_w.w_long : 0;
    long top = argc > 1 && argv[1].a_type == A_LONG ? argv[1].a_w.w_long : 0;
    box_new(&x->b_box, p, 0xA05, left, top, left + width, top + height);
    x->b_box.b_bogus = 1;
    x->b_name = name;
    // Keeps the count within the short b_argc: 40000 words would be cut to 32767.
    if (argc > 32767)
        argc = 32767;
    x->b_argc = static_cast<short>(argc > 0 ? argc : 0);
    if (x->b_argc) {
        x->b_argv =
            reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom) * static_cast<std::size_t>(x->b_argc)));
        if (x->b_argv)
            std::memcpy(x->b_argv, argv, sizeof(t_atom) * static_cast<std::size_t>(x->b_argc));
        else
            x->b_argc = 0;
    }
    // The box is its own object, so messages, inlets and outlets for the object all land on the
    // placeholder itself.
    x->b_box.b_firstin = &x->b_box.b_ob;
    x->b_keyword = false;
    x->b_embedding = false;
    x->b_bppushed = nullptr;
    x->b_savedx = x->b_savedy = 0;
    x->b_sub = nullptr;
    x->b_pop = nullptr;
    x->b_lines = nullptr;
    box_ready(&x->b_box);
    return x;
}

// Falls back to otherwise both when word k is missing and when it is not a whole number.
long long_at(long argc, const t_atom *argv, long k, long otherwise)
{
    return k < argc && argv[k].a_type == A_LONG ? argv[k].a_w.w_long : otherwise;
}

// A "#P" line of a user-interface keyword no class has claimed: a placeholder of about the box's
// own size that keeps the words and saves them back under the same keyword.
void *patcher_keyword_placeholder(t_patcher *p, t_symbol *s, long argc, t_atom *argv)
{
    static t_symbol *ps_button = gensym("button"), *ps_toggle = gensym("toggle");
    static t_symbol *ps_vpicture = gensym("vpicture"), *ps_slider = gensym("slider");
    static t_symbol *ps_preset = gensym("preset"), *ps_bpatcher = gensym("bpatcher");
    LoadContext &ctx = LoadContext::current();
    // The frame the line describes, where its numbers say it plainly.
    const long left = long_at(argc, argv, 0, 0), top = long_at(argc, argv, 1, 0);
    long width = 100, height = 17;
    // Here the third and fourth words are the right and bottom edges: 10 20 110 70 gives 100 by
    // 50. The fallbacks are edges as well, so missing words give the default size.
    if (s == ps_vpicture) {
        width = long_at(argc, argv, 2, left + width) - left;
        // The third word is a width here, and at 0 or less the default size stands. A toggle with
        // 10 20 15 becomes 15 by 15, and a slider of the same width 15 by 100.
        height = long_at(argc, argv, 3, top + height) - top;
    } else if (long w = long_at(argc, argv, 2, 0); w > 0) {
        width = w;
        if (s == ps_button || s == ps_toggle)
            height = w;
        else if (s == ps_slider)
            height = 100;
        else if (s == ps_preset || s == ps_bpatcher)
            height = long_at(argc, argv, 3, 17);
    }
    // One bad side resets both: a vpicture with 10 20 5 70 has width -5 and becomes 100 by 17.
    if (width < 1 || width > 4096 || height < 1 || height > 4096)
        width = 100, height = 17;
    UiBogus *x = make_uibogus(p, s, argc, argv, width, height);
    if (!x) {
        // Clears the newest object, so that it doesn't go on naming the one before this failed
        // box.
        ctx.set_newest(nullptr);
        return nullptr;
    }
    x->b_keyword = true;
    t_box *b = &x->b_box;
    // With no recorder waiting this is null, and the placeholder saves without extra lines.
    if (s == ps_preset)
        x->b_lines = take_presetlines();
    // An embedding "bpatcher" line (its flag word after the six numbers, or after the file
    // name, has bit 2 and not bit 8): the embedded patcher's lines follow in its own coordinates.
    if (s == ps_bpatcher && argc > 6) {
        long flags = 0;
        if (argv[6].a_type == A_SYM)
            flags = long_at(argc, argv, 7, 0) & ~((long_at(argc, argv, 7, 0) & 8) ? 2L : 0L);
        else
            flags = long_at(argc, argv, 6, 0);
        if (flags & 2) {
            x->b_embedding = true;
            // The old binding and offsets are kept in the box itself, so each nested embedding has
            // its own set for uibogus_pop to put back.
            x->b_bppushed = symbol_thing(sym_BP());
            symbol_setthing(sym_BP(), &b->b_ob);
            x->b_savedx = ctx.box_offset_x;
            x->b_savedy = ctx.box_offset_y;
            ctx.box_offset_x = ctx.box_offset_y = 0;
        }
    }
    ctx.set_newest(&b->b_ob);
    ctx.last_user_box = &b->b_ob;
    return b;
}

} // namespace

// Gives a placeholder of the default size with b_keyword left false, and doesn't touch the load
// context.
t_box *uibogus_new(t_patcher *p, t_symbol *name, long argc, t_atom *argv)
{
    UiBogus *x = make_uibogus(p, name, argc, argv, 100, 17);
    return x ? &x->b_box : nullptr;
}

void *vpreset_lines_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x =
        static_cast<PresetLines *>(obj_new(&s_presetlines, reinterpret_cast<method>(presetlines_setup)));
    if (!x)
        return nullptr;
    x->lines = new std::vector<std::vector<t_atom>>;
    std::vector<t_atom> head;
    line_add_sym(head, gensym("#N"));
    line_add_sym(head, gensym("vpreset"));
    head.insert(head.end(), argv, argv + std::max(0L, std::min(argc, 256L)));
    x->lines->push_back(std::move(head));
    // Read before the next line overwrites it. The recorder then receives the "#X" lines until a
    // preset placeholder takes it or it is freed.
    x->pushed = symbol_thing(sym_X());
    symbol_setthing(sym_X(), &x->ob);
    return x;
}

// add_method adds to the class being set up, so this has to be called during the setup of the
// patcher class, whose instances the method takes.
void add_placeholder_keywords()
{
    // The built-in boxes (button, toggle, slider, number, flonum, vpicture) have their own keyword
    // methods; these lines have no class yet.
    for (const char *k : {"preset", "bpatcher"})
        add_method<&patcher_keyword_placeholder>(k);
}

} // namespace qib

using namespace qib;

extern "C" {

void *bogus_new(void) { return newobject(bogus_getclass()); }

// Looks at the object behind the box, so it answers for both kinds of placeholder. A box that is
// null, or whose object is missing or no longer alive, gives 0.
short isbogus(t_box *b)
{
    if (!b || !b->b_firstin || !live_contains(b->b_firstin))
        return 0;
    t_messlist *ml = b->b_firstin->o_messlist;
    return (s_bogus && ml == s_bogus + 1) || (s_uibogus && ml == s_uibogus + 1);
}

} // extern "C"
