// Inlet and outlet boxes: each gives the subpatcher it lies in an inlet or an outlet, so that the
// box holding the subpatcher in its parent has one more. An optional comment describes it.
#include <cstring>
#include <string>
#include <vector>

#include "patcher/box.h"
#include "platform/gfx/draw.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/patchline.h"
#include "patcher/patchbox.h"
#include "patcher/save.h"
#include "message/binbuf.h"
#include "kernel/method_table.h"
#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/registry.h"
#include "patcher/screen.h"

namespace qib {

namespace {

struct VInOut {
    t_box b;
    void *io;             // the inlet or outlet of the patcher object this box provides
    std::string *comment; // the comment's words as text, or null
    short incolor;
};

t_messlist *s_vinlet = nullptr;
t_messlist *s_voutlet = nullptr;
std::vector<t_atom> *s_pending_comment = nullptr; // from a "#N comlet" line, for the next box

bool is_inlet_box(t_box *b) { return s_vinlet && b->b_ob.o_messlist == s_vinlet + 1; }

// The box that provides an inlet or outlet of a patcher object.
t_box *box_of_inlet(t_inlet *i)
{
    auto *o = static_cast<t_outlet *>(i->i_who);
    return o && is_outlet(o) ? reinterpret_cast<t_box *>(o->o_owner) : nullptr;
}
t_box *box_of_outlet(t_outlet *o)
{
    t_inlet *i = outlet_chain(o);
    return i ? reinterpret_cast<t_box *>(inlet_owner(i)) : nullptr;
}

void take_comment(VInOut *x)
{
    if (!s_pending_comment)
        return;
    std::string text;
    for (const t_atom &a : *s_pending_comment) {
        if (!text.empty())
            text += ' ';
        text += atom_string(&a);
    }
    x->comment = new std::string(text);
    delete s_pending_comment;
    s_pending_comment = nullptr;
}

// Relinks a patcher inlet so that the inlets run left to right by their boxes; of two at the
// same x the one relinked last comes first.
void relink_inlet(t_object *pat, t_inlet *in)
{
    t_inlet **pp = &pat->o_inlet;
    while (*pp && *pp != in)
        pp = &(*pp)->i_next;
    if (*pp)
        *pp = in->i_next;
    t_box *mine = box_of_inlet(in);
    short x = mine ? mine->b_rect.left : 0;
    pp = &pat->o_inlet;
    while (*pp) {
        t_box *other = box_of_inlet(*pp);
        if (other && other->b_rect.left >= x)
            break;
        pp = &(*pp)->i_next;
    }
    in->i_next = *pp;
    *pp = in;
}

void relink_outlet(t_object *pat, t_outlet *out)
{
    t_outlet **pp = &pat->o_outlet;
    while (*pp && *pp != out)
        pp = &(*pp)->o_next;
    if (*pp)
        *pp = out->o_next;
    t_box *mine = box_of_outlet(out);
    short x = mine ? mine->b_rect.left : 0;
    pp = &pat->o_outlet;
    while (*pp) {
        t_box *other = box_of_outlet(*pp);
        if (other && other->b_rect.left >= x)
            break;
        pp = &(*pp)->o_next;
    }
    out->o_next = *pp;
    *pp = out;
}

void owner_relayout(t_box *owner)
{
    box_io(owner);
    box_erase(owner);
    box_newends(owner);
}

void vinout_free(VInOut *x)
{
    t_box *b = &x->b;
    t_patcher *p = b->b_patcher;
    t_box *owner = p ? p->p_vnewobj : nullptr;
    box_disconnect(b);
    if (x->io && owner && owner->b_patcher && owner->b_firstin == &p->p_ob) {
        // The owner's cords through this inlet or outlet go first, then the inlet or outlet.
        std::vector<t_patchline *> at = patcher_cordsat(owner->b_patcher, owner);
        for (t_patchline *l : at)
            if ((b->b_inlet && l->l_inlet == x->io && l->l_box2 == owner) ||
                (b->b_outlet && l->l_outlet == x->io && l->l_box1 == owner))
                freeobject(l);
    }
    if (x->io && live_contains(x->io))
        freeobject(x->io);
    x->io = nullptr;
    // An owner that is letting go of this patcher needs no new layout.
    if (owner && live_contains(owner) && owner->b_firstin == &p->p_ob)
        owner_relayout(owner);
    delete x->comment;
    x->comment = nullptr;
    box_free(b);
}

// A "#N <head>" line followed by the words of the box's comment.
std::vector<t_atom> comment_line(const VInOut *x, const char *head)
{
    std::vector<t_atom> line(2);
    line[0].a_type = A_SYM;
    line[0].a_w.w_sym = gensym("#N");
    line[1].a_type = A_SYM;
    line[1].a_w.w_sym = gensym(head);
    if (x->comment && !x->comment->empty()) {
        t_binbuf *words = binbuf_new();
        char *mem = x->comment->data();
        binbuf_text(words, &mem, static_cast<long>(x->comment->size()));
        long i = 0, off = 0;
        t_atom a;
        while (!binbuf_getatom(words, &i, &off, &a))
            if (a.a_type == A_LONG || a.a_type == A_FLOAT || a.a_type == A_SYM)
                line.push_back(a);
        freeobject(words);
    }
    return line;
}

void *vinout_psave(VInOut *x, t_binbuf *w)
{
    t_box *b = &x->b;
    if (x->comment && !x->comment->empty()) {
        std::vector<t_atom> line = comment_line(x, "comlet");
        binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    }
    general_save(gensym(is_inlet_box(b) ? "inlet" : "outlet"), &b->b_rect, w, b->b_hidden, 0, 0);
    return nullptr;
}

void *vinout_comment(VInOut *x, t_symbol *, long argc, t_atom *argv)
{
    std::string text;
    for (long k = 0; k < argc; ++k) {
        if (k)
            text += ' ';
        text += atom_string(&argv[k]);
    }
    delete x->comment;
    x->comment = new std::string(text);
    return nullptr;
}

void *nothing(t_object *) { return nullptr; }

void *vinout_info(VInOut *x)
{
    inspector_open(&x->b, x->b.b_patcher, &x->b);
    return nullptr;
}

void palette_fore(long index)
{
    t_rgbcolor c{};
    palette_getcolor(nullptr, index, &c);
    gfx::RGBColor g{c.red, c.green, c.blue};
    gfx::RGBForeColor(&g);
}

// An inlet box shows a triangle pointing in from its top, an outlet box one pointing to its bottom.
void draw_inout(VInOut *x, bool inlet)
{
    const t_boxrect &b = x->b.b_rect;
    gfx::Rect r{static_cast<int16_t>(b.top + 1), static_cast<int16_t>(b.left + 1),
                static_cast<int16_t>(b.bottom - 1), static_cast<int16_t>(b.right - 1)};
    if (r.bottom <= r.top || r.right <= r.left)
        return;
    int16_t mid = static_cast<int16_t>((r.left + r.right) / 2);
    gfx::PenNormal();
    if (x->incolor) {
        palette_fore(21);
        gfx::PaintRect(&r);
        gfx::PolyHandle poly = gfx::OpenPoly();
        gfx::MoveTo(r.left, inlet ? r.top : static_cast<int16_t>(r.bottom - 1));
        gfx::LineTo(static_cast<int16_t>(r.right - 1), inlet ? r.top : static_cast<int16_t>(r.bottom - 1));
        gfx::LineTo(mid, inlet ? static_cast<int16_t>(r.bottom - 1) : r.top);
        gfx::LineTo(r.left, inlet ? r.top : static_cast<int16_t>(r.bottom - 1));
        gfx::ClosePoly();
        palette_fore(24);
        gfx::PaintPoly(poly);
        gfx::KillPoly(poly);
        palette_fore(0);
    }
    int16_t y0 = inlet ? r.top : static_cast<int16_t>(r.bottom - 1);
    int16_t y1 = inlet ? static_cast<int16_t>(r.bottom - 1) : r.top;
    gfx::MoveTo(r.left, y0);
    gfx::LineTo(mid, y1);
    if (x->incolor)
        palette_fore(26);
    gfx::LineTo(static_cast<int16_t>(r.right - 1), y0);
    gfx::ForeColor(33);
}

void *vinlet_update(VInOut *x)
{
    draw_inout(x, true);
    return nullptr;
}

void *voutlet_update(VInOut *x)
{
    draw_inout(x, false);
    return nullptr;
}

// The box's state: "#N inlet" (or "outlet") and the comment's words.
void *vinout_pstate(VInOut *x, t_binbuf *w)
{
    std::vector<t_atom> line = comment_line(x, is_inlet_box(&x->b) ? "inlet" : "outlet");
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    return nullptr;
}

// The window of the patcher that holds the subpatcher's box comes to the front.
void *vinout_dblclick(VInOut *x)
{
    t_patcher *p = x->b.b_patcher;
    t_box *owner = p ? p->p_vnewobj : nullptr;
    if (owner && live_contains(owner) && owner->b_patcher)
        patcher_vis(owner->b_patcher);
    return nullptr;
}

// A cord from the inlet box draws as every cord does.
void *vinlet_drawline(VInOut *) { return nullptr; }

void vinlet_setup(long)
{
    c_new(gensym("inlet"), reinterpret_cast<method>(vinout_free), sizeof(VInOut), 0, 0);
    add_direct<&vinlet_update>("update");
    add_direct<&vinout_psave>("psave");
    add_method<&vinout_comment>("comment");
    add_direct<&nothing>("assist");
    add_direct<&vinout_pstate>("pstate");
    add_direct<&vinout_info>("info");
    add_direct<&vinout_dblclick>("dblclick");
    add_direct<&vinlet_drawline>("drawline");
}

void voutlet_setup(long)
{
    c_new(gensym("outlet"), reinterpret_cast<method>(vinout_free), sizeof(VInOut), 0, 0);
    add_direct<&voutlet_update>("update");
    add_method<&vinout_comment>("comment");
    add_direct<&vinout_psave>("psave");
    add_direct<&nothing>("assist");
    add_direct<&vinout_pstate>("pstate");
    add_direct<&vinout_info>("info");
    add_direct<&vinout_dblclick>("dblclick");
}

void *rinlet_new(t_patcher *p, long x, long y, long size)
{
    if (g_qib_memislow || !p)
        return nullptr;
    auto *v = static_cast<VInOut *>(obj_new(&s_vinlet, reinterpret_cast<method>(vinlet_setup)));
    if (!v)
        return nullptr;
    t_box *b = &v->b;
    box_new(b, p, BOX_FLAG_GROWY | BOX_FLAG_DRAWINLAST | BOX_FLAG_CLIPAWARE, x, y, x + size, y + size);
    t_outlet *out = c_outlet_new(b, nullptr);
    t_inlet *in = c_inlet_new(p, out, nullptr, nullptr);
    inlet_chain(in);
    v->io = in;
    b->b_firstin = &b->b_ob;
    box_vinlet(b, in);
    box_ready(b);
    take_comment(v);
    v->incolor = 1;
    return v;
}

void *routlet_new(t_patcher *p, long x, long y, long size)
{
    if (g_qib_memislow || !p)
        return nullptr;
    auto *v = static_cast<VInOut *>(obj_new(&s_voutlet, reinterpret_cast<method>(voutlet_setup)));
    if (!v)
        return nullptr;
    t_box *b = &v->b;
    box_new(b, p, BOX_FLAG_GROWY | BOX_FLAG_DRAWINLAST | BOX_FLAG_CLIPAWARE, x, y, x + size, y + size);
    t_outlet *out = c_outlet_new(p, nullptr);
    t_inlet *in = c_inlet_new(b, out, nullptr, nullptr);
    inlet_chain(in);
    v->io = out;
    b->b_firstin = &b->b_ob;
    box_voutlet(b, out);
    box_ready(b);
    take_comment(v);
    v->incolor = 1;
    return v;
}

// The inlet and outlet boxes' makers in the two shapes the box readers call.
long inout_size(long size) { return size < 0 ? 15 : size; }
void *rinlet_long(t_patcher *p, long x, long y, long size, long, long, long, long, long)
{
    return rinlet_new(p, x, y, inout_size(size));
}
void *routlet_long(t_patcher *p, long x, long y, long size, long, long, long, long, long)
{
    return routlet_new(p, x, y, inout_size(size));
}
void *rinlet_short(t_patcher *p, long x, long y, long size, long, t_atom *)
{
    return rinlet_new(p, x, y, inout_size(size));
}
void *routlet_short(t_patcher *p, long x, long y, long size, long, t_atom *)
{
    return routlet_new(p, x, y, inout_size(size));
}

void *patcher_inlet(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    return patchbox(p, reinterpret_cast<method>(rinlet_long), argc, argv, 15);
}

void *patcher_outlet(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    return patchbox(p, reinterpret_cast<method>(routlet_long), argc, argv, 15);
}

void *comlet_new(t_symbol *, long argc, t_atom *argv)
{
    delete s_pending_comment;
    s_pending_comment = new std::vector<t_atom>(argv, argv + (argc > 0 ? argc : 0));
    return nullptr;
}

void *vinlet_new(t_symbol *, long argc, t_atom *argv)
{
    return getpatbox(reinterpret_cast<method>(rinlet_short), argc, argv, 15);
}

void *voutlet_new(t_symbol *, long argc, t_atom *argv)
{
    return getpatbox(reinterpret_cast<method>(routlet_short), argc, argv, 15);
}

} // namespace

// The palette's makers of inlet and outlet boxes.
void *minlet_new(t_patcher *p, long x, long y) { return rinlet_new(p, x, y, 15); }
void *moutlet_new(t_patcher *p, long x, long y) { return routlet_new(p, x, y, 15); }

void box_inlet(t_box *owner, t_inlet *in)
{
    if (owner->b_firstin && live_contains(owner->b_firstin))
        relink_inlet(owner->b_firstin, in);
    owner_relayout(owner);
}

void box_outlet(t_box *owner, t_outlet *out)
{
    if (owner->b_firstin && live_contains(owner->b_firstin))
        relink_outlet(owner->b_firstin, out);
    owner_relayout(owner);
}

void box_vinlet(t_box *b, t_inlet *in)
{
    if (b->b_patcher && b->b_patcher->p_vnewobj)
        box_inlet(b->b_patcher->p_vnewobj, in);
    b->b_inlet = 1;
    b->b_un.u_inlet = in;
}

void box_voutlet(t_box *b, t_outlet *out)
{
    if (b->b_patcher && b->b_patcher->p_vnewobj)
        box_outlet(b->b_patcher->p_vnewobj, out);
    b->b_outlet = 1;
    b->b_un.u_outlet = out;
}

void imbed_inouts(t_patcher *p, t_box *owner)
{
    // From the back of the list, so that boxes at the same x end up as a reload would put them.
    std::vector<t_box *> boxes;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_inlet || b->b_outlet)
            boxes.push_back(b);
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        if ((*it)->b_inlet)
            relink_inlet(&p->p_ob, (*it)->b_un.u_inlet);
        else
            relink_outlet(&p->p_ob, (*it)->b_un.u_outlet);
    }
    (void)owner;
}

void add_inout_box_methods()
{
    add_method<&patcher_inlet>("inlet");
    add_method<&patcher_outlet>("outlet");
}

void register_inout_names()
{
    registry_add<&vinlet_new>("vinlet");
    registry_add<&voutlet_new>("voutlet");
    registry_add<&comlet_new>("comlet");
}

} // namespace qib

using namespace qib;

extern "C" {

// The selection is always empty in the player, so no outlet's cords need resorting after a move.
void box_moveinlet(t_box *owner, t_inlet *in)
{
    if (!owner || !in)
        return;
    if (owner->b_firstin && live_contains(owner->b_firstin))
        relink_inlet(owner->b_firstin, in);
    box_io(owner);
    box_newends(owner);
    if (owner->b_patcher)
        patcher_clearmoved(owner->b_patcher);
}

void box_moveoutlet(t_box *owner, t_outlet *out)
{
    if (!owner || !out)
        return;
    if (owner->b_firstin && live_contains(owner->b_firstin))
        relink_outlet(owner->b_firstin, out);
    box_io(owner);
    box_newends(owner);
}

// The box that holds the patcher the inlet or outlet belongs to lays itself out again.
void freeboxinlet(t_inlet *in)
{
    if (!in || !live_contains(in))
        return;
    t_object *pat = inlet_owner(in);
    freeobject(in);
    if (pat && ispatcher(pat))
        if (t_box *owner = reinterpret_cast<t_patcher *>(pat)->p_vnewobj; owner && live_contains(owner))
            owner_relayout(owner);
}

void freeboxoutlet(t_outlet *out)
{
    if (!out || !live_contains(out))
        return;
    t_object *pat = out->o_owner;
    freeobject(out);
    if (pat && ispatcher(pat))
        if (t_box *owner = reinterpret_cast<t_patcher *>(pat)->p_vnewobj; owner && live_contains(owner))
            owner_relayout(owner);
}

} // extern "C"
