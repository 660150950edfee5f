// The box header: a box's place in its patcher, its rectangle, the layout of its inlet and outlet
// marks, visibility and the protocol for drawing outside window updates. The header never draws a
// box's content: it asks the box's class by name and skips what the class lacks.
#include "patcher/box.h"

#include <cstring>
#include <vector>

#include "files/load_context.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/patcher.h"
#include "patcher/patchline.h"
#include "patcher/screen.h"
#include "platform/gfx/draw.h"
#include "kernel/classes.h"
#include "kernel/live.h"

namespace qib {

namespace {

short r_right(const t_box *b) { return b->b_rect.right; }

short clamp16(long v) { return static_cast<short>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The working object's inlet and outlet chains, as the header copies them.
bool has_separate_object(t_box *b) { return b->b_firstin && b->b_firstin != &b->b_ob; }

// Half-open: a point on the bottom or right edge lies outside.
bool rect_contains(const t_boxrect &r, long x, long y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

bool box_covered(t_box *b)
{
    // Boxes after this one in the list lie in front of it.
    for (t_box *f = b->b_next; f; f = f->b_next) {
        if (f->b_transparent)
            continue;
        if (f->b_patcher && f->b_patcher->p_lock && f->b_hidden)
            continue;
        if (rect_contains(f->b_rect, b->b_rect.left, b->b_rect.top) &&
            rect_contains(f->b_rect, b->b_rect.right - 1, b->b_rect.bottom - 1))
            return true;
    }
    return false;
}

bool patcher_hasport(t_patcher *p) { return p && (patcher_window_shown(p) || patcher_isvisible(p)); }

std::vector<PendingErase> &pending_erases()
{
    static std::vector<PendingErase> v;
    return v;
}

void box_forget_erases(t_box *b)
{
    auto &v = pending_erases();
    if (v.empty())
        return;
    // The box's pixels still go when the patcher next draws.
    for (PendingErase &e : v)
        if (e.box == b)
            e.box = nullptr;
}

void patcher_erase_pending(t_patcher *p, bool ink)
{
    auto &v = pending_erases();
    if (v.empty())
        return;
    gfx::RGBColor bg{p->p_bgred, p->p_bggreen, p->p_bgblue}, was;
    gfx::GetBackColor(&was);
    gfx::RGBBackColor(&bg);
    for (auto it = v.begin(); it != v.end();) {
        if (it->patcher != p) {
            ++it;
            continue;
        }
        if (ink) {
            gfx::Rect gr{it->rect.top, it->rect.left, it->rect.bottom, it->rect.right};
            gfx::EraseRect(&gr);
        }
        it = v.erase(it);
    }
    gfx::RGBBackColor(&was);
}

void box_erasenext(t_box *b)
{
    t_patcher *p = b->b_patcher;
    if (!p || p->p_freed || !b->b_drawn || !patcher_hasport(p) || !patcher_window_shown(p)) {
        box_erase(b);
        return;
    }
    t_boxrect r = b->b_rect;
    if (!p->p_lock)
        r.bottom = static_cast<short>(r.bottom + 1);
    pending_erases().push_back({p, b, r});
    for (t_box *o = p->p_box; o; o = o->b_next)
        if (o != b && !o->b_spooled && o->b_rect.left < r.right && r.left < o->b_rect.right &&
            o->b_rect.top < r.bottom && r.top < o->b_rect.bottom)
            patcher_spoolbox(p, o);
    patcher_spoolbox(p, b);
}

void patcher_forget_erases(t_patcher *p)
{
    auto &v = pending_erases();
    for (auto it = v.begin(); it != v.end();)
        it = it->patcher == p ? v.erase(it) : it + 1;
}

} // namespace qib

using namespace qib;

extern "C" {

void box_new(t_box *b, t_patcher *p, long flags, long x1, long y1, long x2, long y2)
{
    auto *after_header = reinterpret_cast<char *>(b) + sizeof(t_object);
    std::memset(after_header, 0, sizeof(t_box) - sizeof(t_object));
    const LoadContext &load = LoadContext::current();
    b->b_rect.top = clamp16(y1 + load.box_offset_y);
    b->b_rect.left = clamp16(x1 + load.box_offset_x);
    b->b_rect.bottom = clamp16(y2 + load.box_offset_y);
    b->b_rect.right = clamp16(x2 + load.box_offset_x);
    b->b_patcher = p;
    b->b_outline = (flags & BOX_FLAG_NOOUTLINE) ? 0 : 1;
    b->b_drawfirstin = (flags & BOX_FLAG_DRAWFIRSTIN) ? 1 : 0;
    b->b_growy = (flags & BOX_FLAG_GROWY) ? 1 : 0;
    b->b_dynamic = (flags & BOX_FLAG_DYNAMIC) ? 1 : 0;
    b->b_growboth = (flags & BOX_FLAG_GROWBOTH) ? 1 : 0;
    b->b_ignorelockclick = (flags & BOX_FLAG_IGNORELOCKCLICK) ? 1 : 0;
    b->b_nogrow = (flags & BOX_FLAG_NOGROW) ? 1 : 0;
    b->b_hiliteable = (flags & BOX_FLAG_HILITEABLE) ? 1 : 0;
    b->b_drawinlast = (flags & BOX_FLAG_DRAWINLAST) ? 1 : 0;
    b->b_transparent = (flags & BOX_FLAG_TRANSPARENT) ? 1 : 0;
    b->b_clipaware = (flags & BOX_FLAG_CLIPAWARE) ? 1 : 0;
    b->b_background = (flags & BOX_FLAG_BACKGROUND) ? 1 : 0;
    b->b_nofloatinsp = (flags & BOX_FLAG_NOFLOATINSP) ? 1 : 0;
    b->b_hidden = (load.hide | g_qib_hidethisobject) & 1;
    if (p) {
        b->b_fontindex = p->p_wind ? p->p_wind->w_font : 0;
        patcher_linkbox(p, b);
    }
    box_spool(b);
}

void box_ready(t_box *b) { box_io(b); }

void box_free(t_box *b)
{
    t_patcher *p = b->b_patcher;
    if (!p)
        return;
    // Its inspector hears that it goes away.
    notify_free(b);
    if (p->p_hilited == b)
        p->p_hilited = nullptr;
    if (p->p_savehilitebox == b)
        p->p_savehilitebox = nullptr;
    hilite_forget(b);
    box_forget_erases(b);
    LoadContext::forget(&b->b_ob);
    b->b_drawn = 1;
    b->b_spooled = 1;
    if (!p->p_freed)
        box_erase(b);
    box_disconnect(b);
    patcher_unlinkbox(p, b);
    b->b_patcher = nullptr;
}

void *box_thing(t_box *b)
{
    t_object *prev = symbol_thing(sym_B());
    symbol_setthing(sym_B(), &b->b_ob);
    return prev;
}

void box_setinlet(t_box *b, t_object *o)
{
    static t_symbol *ps_imbed = gensym("imbed");
    box_erase(b);
    b->b_drawfirstin = 0;
    b->b_firstin = o;
    if (o != &b->b_ob) {
        b->b_ob.o_inlet = nullptr;
        b->b_ob.o_outlet = nullptr;
    }
    if (!o)
        return;
    // The caller hands a live object; the method table is read directly.
    if (t_messlist *m = getml(o, ps_imbed)) {
        call_method<void *(void *, t_box *)>(m->m_fun, o, b);
        return;
    }
    if (!class_of(o)->c_noinlet)
        b->b_drawfirstin = 1;
    box_io(b);
}

void box_iocount(t_box *b, long *ins, long *outs)
{
    long ni = 0, no = 0;
    if (b->b_firstin) {
        for (auto *i = b->b_ob.o_inlet; i; i = flow::inlet_next(i))
            ++ni;
        for (auto *o = b->b_ob.o_outlet; o; o = flow::outlet_next(o))
            ++no;
        if (b->b_drawfirstin)
            ++ni;
    }
    if (ins)
        *ins = ni;
    if (outs)
        *outs = no;
}

long box_iowidth(t_box *b)
{
    long ni, no;
    box_iocount(b, &ni, &no);
    long n = ni > no ? ni : no;
    return n ? 13 * n - 3 : 0;
}

void box_io(t_box *b)
{
    if (has_separate_object(b)) {
        b->b_ob.o_inlet = b->b_firstin->o_inlet;
        b->b_ob.o_outlet = b->b_firstin->o_outlet;
    }
    long ni, no;
    box_iocount(b, &ni, &no);
    long w = b->b_rect.right - b->b_rect.left;
    long step = ni >= 2 ? (w - 10) / (ni - 1) : 0;
    long x = b->b_drawfirstin ? step : 0;
    for (auto *i = b->b_ob.o_inlet; i; i = flow::inlet_next(i), x += step)
        flow::inlet_xloc(i) = clamp16(x);
    step = no >= 2 ? (w - 10) / (no - 1) : 0;
    x = 0;
    for (auto *o = b->b_ob.o_outlet; o; o = flow::outlet_next(o), x += step)
        flow::outlet_xloc(o) = clamp16(x);
}

void box_erase(t_box *b)
{
    t_patcher *p = b->b_patcher;
    // Only a drawn box of a shown patcher has pixels to take away.
    if (!p || p->p_freed || !b->b_drawn || !patcher_hasport(p))
        return;
    void *old = patcher_useport(p);
    if (old) {
        t_boxrect r = b->b_rect;
        if (!p->p_lock)
            r.bottom = static_cast<short>(r.bottom + 1);
        gfx::RGBColor bg{p->p_bgred, p->p_bggreen, p->p_bgblue}, was;
        gfx::GetBackColor(&was);
        gfx::RGBBackColor(&bg);
        // A patcher shown inside a box erases only within that box.
        gfx::RgnHandle clip = nullptr;
        if (p->p_vnewobj && !patcher_window_shown(p)) {
            clip = gfx::NewRgn();
            gfx::GetClip(clip);
            patcher_clip(p);
        }
        gfx::Rect gr{r.top, r.left, r.bottom, r.right};
        gfx::EraseRect(&gr);
        if (clip) {
            gfx::SetClip(clip);
            gfx::DisposeRgn(clip);
        }
        gfx::RGBBackColor(&was);
        patcher_restoreport(old);
    }
    // What overlapped it shows again.
    for (t_box *o = p->p_box; o; o = o->b_next)
        if (o != b && !o->b_spooled && o->b_rect.left < r_right(b) && b->b_rect.left < o->b_rect.right &&
            o->b_rect.top < b->b_rect.bottom && b->b_rect.top < o->b_rect.bottom)
            patcher_spoolbox(p, o);
    b->b_drawn = 0;
    patcher_spoolbox(p, b);
}

void box_redraw(t_box *b) { box_erase(b); }

void box_spool(t_box *b)
{
    if (b && b->b_patcher)
        patcher_spoolbox(b->b_patcher, b);
}

short box_ownerlocked(t_box *b) { return b->b_patcher ? b->b_patcher->p_lock : 1; }

short box_invisible(t_box *b, short *partial)
{
    if (partial)
        *partial = 0;
    t_patcher *p = b->b_patcher;
    if (!p)
        return 1;
    if (p->p_filler || p->p_freed)
        return 1;
    if (p->p_lock && b->b_hidden)
        return 1;
    // In a patcher shown inside an embedding box, the box (and those around it) says whether the
    // box's rectangle shows through it.
    static t_symbol *ps_boxvis = gensym("boxvis");
    if (t_box *owner = p->p_vnewobj; owner && owner->b_checkinvis && live_contains(owner) &&
                                     owner->b_firstin == &p->p_ob && !patcher_window_shown(p))
        if (method m = zgetfn(&owner->b_ob, ps_boxvis)) {
            short visible = 0, part = 0;
            t_boxrect r = b->b_rect;
            call_method<void *(void *, t_boxrect *, short *, short *)>(m, &owner->b_ob, &r, &visible, &part);
            if (partial)
                *partial = part;
            return visible ? 0 : 1;
        }
    return 0;
}

short box_visible(t_box *b) { return !box_invisible(b, nullptr); }

short box_nodraw(t_box *b)
{
    if (box_invisible(b, nullptr) || box_covered(b))
        return 1;
    // No port to draw into until the patcher is on screen.
    return patcher_hasport(b->b_patcher) ? 0 : 1;
}

void box_enddraw(t_box *) {}

t_boxrect box_terect(t_box *b)
{
    t_boxrect r = b->b_rect;
    r.top = static_cast<short>(r.top + b->b_inset);
    r.left = static_cast<short>(r.left + 1);
    r.bottom = static_cast<short>(r.bottom - b->b_inset);
    r.right = static_cast<short>(r.right - 1);
    return r;
}

t_boxrect box_bigrect(t_box *b)
{
    t_boxrect r = b->b_rect;
    if (!box_ownerlocked(b))
        r.bottom = static_cast<short>(r.bottom + 1);
    return r;
}

t_boxrect box_outrect(t_box *b, struct outlet *o)
{
    t_boxrect r;
    r.left = static_cast<short>(b->b_rect.left + flow::outlet_xloc(o));
    r.top = static_cast<short>(b->b_rect.bottom - 2);
    r.right = static_cast<short>(r.left + 10);
    r.bottom = static_cast<short>(b->b_rect.bottom + 1);
    return r;
}

long box_fontinfo(t_box *b)
{
    return (static_cast<long>(static_cast<unsigned short>(b->b_fontindex)) << 16) | (b->b_fsize & 0xFF);
}

void box_newends(t_box *b)
{
    if (!b->b_patcher)
        return;
    // A copy: recomputing ends may resort, which leaves the per-box lists alone, but stay safe.
    std::vector<t_patchline *> cords = patcher_cordsat(b->b_patcher, b);
    for (t_patchline *l : cords)
        patchline_newends(l, 0);
}

void box_disconnect(t_box *b)
{
    if (!b->b_patcher)
        return;
    // Newest first: each cord's connection is then the newest at the inlet it reaches and at
    // the object it reaches, where removing it costs nothing, so a box with thousands of cords
    // goes in linear time.
    std::vector<t_patchline *> cords = patcher_takecordsat(b->b_patcher, b);
    for (auto it = cords.rbegin(); it != cords.rend(); ++it)
        freeobject(*it);
}

void box_move(t_box *b, long x, long y, long resort)
{
    long dx = x - b->b_rect.left, dy = y - b->b_rect.top;
    if (!dx && !dy)
        return;
    box_erase(b);
    b->b_rect.left = clamp16(b->b_rect.left + dx);
    b->b_rect.right = clamp16(b->b_rect.right + dx);
    b->b_rect.top = clamp16(b->b_rect.top + dy);
    b->b_rect.bottom = clamp16(b->b_rect.bottom + dy);
    if (!b->b_patcher)
        return;
    std::vector<t_patchline *> cords = patcher_cordsat(b->b_patcher, b);
    for (t_patchline *l : cords)
        patchline_newends(l, l->l_box2 == b ? resort : 0);
    static t_symbol *ps_bsize = gensym("bsize");
    if (box_textvisible(b))
        if (method m = zgetfn(&b->b_ob, ps_bsize))
            call_method<void *(void *)>(m, &b->b_ob);
    // An inlet or outlet box takes its new place among the owner's inlets or outlets.
    if (t_box *owner = b->b_patcher->p_vnewobj; owner && live_contains(owner)) {
        if (b->b_inlet && b->b_un.u_inlet)
            box_moveinlet(owner, b->b_un.u_inlet);
        else if (b->b_outlet && b->b_un.u_outlet)
            box_moveoutlet(owner, b->b_un.u_outlet);
    }
}

void c_box_size(t_box *b, long width, long height, long resort)
{
    box_erase(b);
    b->b_rect.right = clamp16(b->b_rect.left + width);
    b->b_rect.bottom = clamp16(b->b_rect.top + height);
    box_io(b);
    if (b->b_patcher) {
        if (resort)
            patcher_resortbox(b->b_patcher, b);
        else
            box_newends(b);
    }
}

} // extern "C"
