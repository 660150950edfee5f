// The embedded patcher box on screen: where its contents sit (the box's place plus its offset),
// the port it lends its patcher, the clip to the box (and every box around it), drawing the
// contents, and the clicks, keys and mouse moves it hands to them.
#include "patcher/bpatcher.h"

#include <qib/qib_toolkit.h>

#include <vector>

#include "patcher/deps.h"
#include "patcher/patcher.h"
#include "patcher/patchline.h"
#include "patcher/screen.h"
#include "platform/gfx/port.h"
#include "platform/gfx/region.h"
#include "toolkit/window_port.h"
#include "kernel/method_table.h"
#include "kernel/live.h"

namespace qib {
namespace {

t_patcher *sub(BPatcher *x) { return bpatcher_sub(&x->b_box); }

// The rectangle the contents show through: the box, inside its border when it has one.
gfx::Rect inner(const BPatcher *x)
{
    // The edges are half-open, so with a border each one moves in by one pixel: a box from 0,0 to
    // 100,100 shows its contents in 1,1 to 99,99.
    const t_boxrect &r = x->b_box.b_rect;
    gfx::Rect g{r.top, r.left, r.bottom, r.right};
    if (x->b_box.b_outline) {
        ++g.top, ++g.left;
        --g.bottom, --g.right;
    }
    return g;
}

// Narrows the clip to the box and to every embedding box around it.
void *bpatcher_boxclip(BPatcher *x)
{
    // The result starts from the port's current clip, so this call can only narrow it. It is left
    // set on return, so a caller that draws more afterwards has to save the clip first, as
    // bpatcher_update does.
    gfx::RgnHandle clip = gfx::NewRgn(), r = gfx::NewRgn();
    gfx::GetClip(clip);
    t_box *b = &x->b_box;
    // Each step goes from a box to the box that holds its patcher and ends at a patcher that sits
    // in no box of this class. Contents are kept in window coordinates, so the rectangles of all
    // levels can be intersected without converting them. The depth limit ends the walk if the
    // chain ever loops.
    for (int depth = 0; b && depth < 512 && isbpatcher(b); ++depth) {
        gfx::Rect g = inner(reinterpret_cast<BPatcher *>(b));
        gfx::RectRgn(r, &g);
        gfx::SectRgn(clip, r, clip);
        b = b->b_patcher ? b->b_patcher->p_vnewobj : nullptr;
    }
    gfx::SetClip(clip);
    gfx::DisposeRgn(r);
    gfx::DisposeRgn(clip);
    return nullptr;
}

// The port of the window that shows the box, for the patcher inside; null while none shows it.
void *bpatcher_setport(BPatcher *x)
{
    t_patcher *parent = x->b_box.b_patcher;
    if (!parent || !live_contains(parent) || parent->p_freed)
        return nullptr;
    // The parent's port is made current just long enough to read it, then the earlier one is put
    // back. The contents are placed before the port is returned, so their coordinates fit it.
    void *old = patcher_useport(parent);
    if (!old)
        return nullptr;
    void *port = port_current();
    patcher_restoreport(old);
    bpatcher_place(x);
    return port;
}

void *bpatcher_real(BPatcher *x)
{
    t_patcher *parent = x->b_box.b_patcher;
    return parent ? patcher_getwind(parent) : nullptr;
}

// The contents are shown: their boxes hear "vis".
void show(BPatcher *x)
{
    t_patcher *p = sub(x);
    // The box counts as visible even with no patcher inside, but b_vis stays clear then, so the
    // first bpatcher_update after a patcher arrives comes back here.
    x->b_box.b_visible = 1;
    if (!p)
        return;
    // Placing comes first so that the boxes hear "vis" with their final coordinates.
    bpatcher_place(x);
    x->b_vis = 1;
    patcher_boxvis(p);
}

void *bpatcher_vis(BPatcher *x)
{
    show(x);
    return nullptr;
}

void *bpatcher_invis(BPatcher *x)
{
    if (t_patcher *p = sub(x)) {
        // box_invis runs the boxes' own code, which may change the list, so a copy is walked.
        // Liveness is tested before b_patcher is read, because a freed box must not be touched.
        std::vector<t_box *> boxes;
        for (t_box *b = p->p_box; b; b = b->b_next)
            boxes.push_back(b);
        for (t_box *b : boxes)
            if (live_contains(b) && b->b_patcher == p)
                box_invis(b);
    }
    // With this clear, the next bpatcher_update runs show again before it draws.
    x->b_vis = 0;
    x->b_box.b_visible = 0;
    return nullptr;
}

void *bpatcher_update(BPatcher *x)
{
    t_patcher *p = sub(x);
    if (!p)
        return nullptr;
    if (!x->b_vis)
        show(x);
    bpatcher_place(x);
    // bpatcher_boxclip leaves its narrowed clip behind, so the old one is kept here and set again
    // after the contents are drawn.
    gfx::RgnHandle saved = gfx::NewRgn();
    gfx::GetClip(saved);
    bpatcher_boxclip(x);
    t_patcher *parent = x->b_box.b_patcher;
    // The background is the parent's colour, not the embedded patcher's, so the box blends into
    // what surrounds it. The port's own back colour is put back before the contents draw.
    gfx::RGBColor bg{parent->p_bgred, parent->p_bggreen, parent->p_bgblue}, was;
    gfx::GetBackColor(&was);
    gfx::RGBBackColor(&bg);
    gfx::Rect g = inner(x);
    gfx::EraseRect(&g);
    gfx::RGBBackColor(&was);
    patcher_drawcontents(p);
    gfx::SetClip(saved);
    gfx::DisposeRgn(saved);
    return nullptr;
}

// A shift-command drag moves the contents inside the box.
void drag_contents(BPatcher *x, t_point pt, long down)
{
    // The box may be gone by the time the drag reports a move, so x is checked before any field is
    // read.
    if (!live_contains(x) || !isbpatcher(x))
        return;
    // Each call adds just the movement since the last point: a drag from 100 to 103 and on to 105
    // adds 3, then 2.
    const long dx = pt.h - x->b_dragfrom.h, dy = pt.v - x->b_dragfrom.v;
    x->b_dragfrom = pt;
    if (dx || dy) {
        x->b_xoff = static_cast<short>(x->b_xoff + dx);
        x->b_yoff = static_cast<short>(x->b_yoff + dy);
        // The contents move before the box is erased, so the redraw finds them at the new offset.
        bpatcher_place(x);
        box_erase(&x->b_box);
    }
    (void)down;
}

void pass_click(BPatcher *x, t_point pt, long dbl, long mods)
{
    t_patcher *p = sub(x);
    if (!p)
        return;
    // The point is handed on unconverted, which works only while the inner boxes sit at their
    // window coordinates; placing them first makes sure of that.
    bpatcher_place(x);
    static t_symbol *ps_click = gensym("click");
    if (method m = zgetfn(&p->p_ob, ps_click))
        call_method<void *(void *, t_point, long, long)>(m, &p->p_ob, pt, dbl, mods);
}

void *bpatcher_click(BPatcher *x, t_point pt, long mods)
{
    if (!sub(x))
        return nullptr;
    // Both modifiers must be down. When scrolling is barred, the same click goes to the patcher
    // inside like any other.
    if ((mods & (QIB_MOD_SHIFT | QIB_MOD_CMD)) == (QIB_MOD_SHIFT | QIB_MOD_CMD) && !x->b_noscroll) {
        x->b_dragfrom = pt;
        wind_drag(reinterpret_cast<method>(drag_contents), x, pt);
        return nullptr;
    }
    pass_click(x, pt, 0, mods);
    return nullptr;
}

void *bpatcher_dblclick(BPatcher *x, t_point pt)
{
    pass_click(x, pt, 1, 0);
    return nullptr;
}

void *bpatcher_key(BPatcher *x, long key, long mods, long code)
{
    t_patcher *p = sub(x);
    static t_symbol *ps_key = gensym("key");
    // The inner patcher's answer goes back to the caller; null means there was no patcher or no
    // "key" method.
    if (method m = p ? zgetfn(&p->p_ob, ps_key) : nullptr)
        return call_method<void *(void *, long, long, long)>(m, &p->p_ob, key, mods, code);
    return nullptr;
}

// The mouse over the box: the patcher inside sets its cursor and its boxes hear the move.
void *bpatcher_bidle(BPatcher *x, t_point pt)
{
    t_patcher *p = sub(x);
    if (!p)
        return nullptr;
    static t_symbol *ps_cursor = gensym("cursor"), *ps_widle = gensym("widle");
    if (method m = zgetfn(&p->p_ob, ps_cursor))
        call_method<void *(void *, t_point, long, long)>(m, &p->p_ob, pt, 0L, 0L);
    if (method m = zgetfn(&p->p_ob, ps_widle))
        call_method<void *(void *)>(m, &p->p_ob);
    return nullptr;
}

// The box and what it shows move to another port by dx, dy.
void *bpatcher_textport(BPatcher *x, void *port, long dx, long dy)
{
    t_boxrect &r = x->b_box.b_rect;
    r.left = static_cast<short>(r.left + dx);
    r.right = static_cast<short>(r.right + dx);
    r.top = static_cast<short>(r.top + dy);
    r.bottom = static_cast<short>(r.bottom + dy);
    // b_placedx and b_placedy move along with the boxes, or the next bpatcher_place would shift
    // the contents a second time. With left 50, offset 10 and dx 20, both the wanted and the
    // recorded place become 80, so nothing is left to move.
    if (t_patcher *p = sub(x)) {
        for (t_box *b = p->p_box; b; b = b->b_next)
            box_textport(b, port, dx, dy);
        x->b_placedx = static_cast<short>(x->b_placedx + dx);
        x->b_placedy = static_cast<short>(x->b_placedy + dy);
    }
    return nullptr;
}

// Asked by a box inside: whether rectangle r shows through this box (and the boxes around it).
void *bpatcher_boxvis(BPatcher *x, t_boxrect *r, short *visible, short *partial)
{
    if (!visible)
        return nullptr;
    t_patcher *parent = x->b_box.b_patcher;
    const t_boxrect &b = x->b_box.b_rect;
    *visible = 0;
    // A hidden box hides its contents only while the parent is locked; in an unlocked parent it
    // still counts as showing.
    if (!r || !parent || parent->p_filler || (parent->p_lock && x->b_box.b_hidden))
        return nullptr;
    // Touching edges do not overlap: a rectangle whose right equals the box's left is not visible.
    if (r->left >= b.right || b.left >= r->right || r->top >= b.bottom || b.top >= r->bottom)
        return nullptr;
    *visible = 1;
    // A partial answer from an inner level is kept; outer levels can set it but not clear it.
    if (partial && !*partial)
        *partial = r->left < b.left || r->top < b.top || r->right > b.right || r->bottom > b.bottom;
    static t_symbol *ps_boxvis = gensym("boxvis");
    // The enclosing box starts by writing 0 to *visible, so the 1 set here survives only if that
    // level finds an overlap too.
    if (t_box *owner = parent->p_vnewobj; owner && live_contains(owner))
        if (method m = zgetfn(&owner->b_ob, ps_boxvis))
            call_method<void *(void *, t_boxrect *, short *, short *)>(m, &owner->b_ob, r, visible, partial);
    return nullptr;
}

void *bpatcher_poffset(BPatcher *x, long h, long v)
{
    x->b_xoff = static_cast<short>(h);
    x->b_yoff = static_cast<short>(v);
    bpatcher_place(x);
    box_erase(&x->b_box);
    return nullptr;
}

// The single-axis messages pass the other offset through unchanged.
void *bpatcher_xoffset(BPatcher *x, long h) { return bpatcher_poffset(x, h, x->b_yoff); }
void *bpatcher_yoffset(BPatcher *x, long v) { return bpatcher_poffset(x, x->b_xoff, v); }

// The unused parameters give the method the shape defer calls it with.
void *bpatcher_redraw(BPatcher *x, t_symbol *, long, t_atom *)
{
    box_erase(&x->b_box);
    return nullptr;
}

void *bpatcher_border(BPatcher *x, long on)
{
    // Both sides are compared as on or off, so "border 5" on a box that has a border does nothing.
    if ((on != 0) == (x->b_box.b_outline != 0))
        return nullptr;
    x->b_box.b_outline = on ? 1 : 0;
    defer(x, reinterpret_cast<method>(bpatcher_redraw), nullptr, 0, nullptr);
    return nullptr;
}

} // namespace

void bpatcher_shift(t_patcher *p, long dx, long dy)
{
    if (!p || (!dx && !dy))
        return;
    // Moved without drawing: the box that shows them draws them again.
    std::vector<std::pair<t_box *, bool>> boxes;
    // Every drawn flag is cleared before the first box moves, and each box later gets its own
    // value back, so one that was not drawn does not come out marked as drawn.
    for (t_box *b = p->p_box; b; b = b->b_next) {
        boxes.emplace_back(b, b->b_drawn != 0);
        b->b_drawn = 0;
    }
    for (auto &[b, drawn] : boxes) {
        box_move(b, b->b_rect.left + dx, b->b_rect.top + dy, 0);
        b->b_drawn = drawn ? 1 : 0;
    }
    // Bends are stored apart from the boxes and have to be moved here, or cords would keep their
    // old corners. A cord of 3 segments has 2 bends, a straight one none.
    for (auto &[l, bends] : p->p_index->bends)
        for (int k = 0; k + 1 < l->l_segments && k < kCordPoints - 2; ++k) {
            bends.x[k] = static_cast<short>(bends.x[k] + dx);
            bends.y[k] = static_cast<short>(bends.y[k] + dy);
        }
}

void bpatcher_place(BPatcher *x)
{
    t_patcher *p = sub(x);
    if (!p)
        return;
    // Only the difference from the recorded place is applied, so repeated calls are harmless. With
    // left 50, offset -10 and a recorded place of 0, the contents move by 40; a second call finds
    // 40 wanted and 40 recorded and returns.
    const long wantx = x->b_box.b_rect.left + x->b_xoff, wanty = x->b_box.b_rect.top + x->b_yoff;
    const long dx = wantx - x->b_placedx, dy = wanty - x->b_placedy;
    if (!dx && !dy)
        return;
    x->b_placedx = static_cast<short>(wantx);
    x->b_placedy = static_cast<short>(wanty);
    bpatcher_shift(p, dx, dy);
}

void add_bpatcher_view_methods()
{
    add_direct<&bpatcher_setport>("setport");
    addmess(reinterpret_cast<method>(bpatcher_click), "click", ARG_DIRECT, 0);
    add_direct<&bpatcher_update>("update");
    addmess(reinterpret_cast<method>(bpatcher_dblclick), "dblclick", ARG_DIRECT, 0);
    add_direct<&bpatcher_invis>("invis");
    add_direct<&bpatcher_vis>("vis");
    add_method<&bpatcher_poffset>("offset");
    add_method<&bpatcher_border>("border");
    add_direct<&bpatcher_textport>("textport");
    add_direct<&bpatcher_key>("key");
    // bpatcher_boxvis finds this method by name on the enclosing box and calls it through a cast,
    // so its parameter list must keep matching that call.
    add_direct<&bpatcher_boxvis>("boxvis");
    addmess(reinterpret_cast<method>(bpatcher_bidle), "bidle", ARG_DIRECT, 0);
    add_direct<&bpatcher_boxclip>("boxclip");
    add_direct<&bpatcher_real>("realwind");
    add_method<&bpatcher_xoffset>("xoffset");
    add_method<&bpatcher_yoffset>("yoffset");
    add_method<&bpatcher_border>("boxborder");
}

} // namespace qib
