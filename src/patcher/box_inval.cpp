// Drawing a box outside window updates: queueing the boxes it overlaps (invalidation), clipping
// to the box or to what the boxes in front of it leave, and erasing it to the background.
#include <qib/qib_patcher.h>

#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/screen.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "platform/gfx/region.h"
#include "kernel/classes.h"
#include "kernel/method_table.h"

namespace qib {
namespace {

// Strict comparisons: rectangles that only share an edge do not meet. With a.right at 50 and
// b.left at 50, 50 < 50 fails.
bool meets(const t_boxrect &a, const t_boxrect &b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

gfx::Rect grect(const t_boxrect &r) { return gfx::Rect{r.top, r.left, r.bottom, r.right}; }

// Hiding takes effect only in a locked patcher. While it is unlocked, hidden boxes still overlap,
// clip and get queued like the others.
bool locked_hidden(t_patcher *p, t_box *b) { return p->p_lock && b->b_hidden; }

// The box's answer to "clipregion": its code (0 shape, 1 rectangle, 2 nothing, 3 transparent),
// with the shape in rgn for code 0; -1 when it does not answer.
long clip_code(t_box *b, gfx::RgnHandle rgn)
{
    static t_symbol *ps_clipregion = gensym("clipregion");
    method m = zgetfn(&b->b_ob, ps_clipregion);
    if (!m)
        return -1;
    // Preset to 1, so a method that returns without writing a code counts as a plain rectangle.
    long code = 1;
    call_method<void *(void *, gfx::RgnHandle, long *)>(m, &b->b_ob, rgn, &code);
    return code;
}

// The caller owns the returned region and must dispose of it, directly or through box_unclip.
gfx::RgnHandle current_clip()
{
    gfx::RgnHandle old = gfx::NewRgn();
    gfx::GetClip(old);
    return old;
}

} // namespace

} // namespace qib

using namespace qib;

// box_new combines this with the load context's hide flag and keeps only bit 0, so an even value
// hides nothing.
char g_qib_hidethisobject = 0;

extern "C" {

// Takes the result of box_clip or box_clipabove, restores that clip and frees the region, so each
// result may be passed once only. Null means the clip was not changed, and callers need not test
// for it.
void box_unclip(void *previous)
{
    if (!previous)
        return;
    auto rgn = static_cast<gfx::RgnHandle>(previous);
    gfx::SetClip(rgn);
    gfx::DisposeRgn(rgn);
}

// The flags choose the part of the list to walk: above alone takes the boxes in front of b, below
// alone those behind it, and neither takes all but b. Note that box_inval has these two parameters
// in the opposite order.
void box_invalrect(t_box *b, t_boxrect *rect, long fudge, long above, long below, long propagate)
{
    t_patcher *p = b ? b->b_patcher : nullptr;
    if (!p || !rect || p->p_freed)
        return;
    // Marks b as being walked. Two overlapping boxes that propagate would otherwise call each
    // other without end; the mark is cleared once the walk is over.
    b->b_temp2 = 1;
    t_boxrect r = *rect;
    if (!p->p_lock && fudge)
        r.top = static_cast<short>(r.top - 1);
    for (t_box *o = above ? b->b_next : p->p_box; o; o = o->b_next) {
        if (o == b) {
            if (below)
                break;
            continue;
        }
        // A box already queued is passed over, and the invalidation does not spread through it
        // either.
        if (!meets(o->b_rect, r) || o->b_spooled || locked_hidden(p, o))
            continue;
        patcher_spoolbox(p, o);
        if (propagate && !o->b_temp2)
            box_inval(o, below, above);
    }
    b->b_temp2 = 0;
}

void box_inval(t_box *b, long below, long above)
{
    if (!b || !b->b_patcher)
        return;
    t_boxrect r = box_bigrect(b);
    box_invalrect(b, &r, 0, above, below, 1);
}

// Queues just the boxes in front that b itself overlaps, without propagating. In a locked patcher
// the rectangle shrinks by a pixel on each side: a box spanning 10 to 50 is tested as 11 to 49, so
// a neighbour whose left is 49 is not queued.
void box_invalabove(t_box *b)
{
    if (!b || !b->b_patcher)
        return;
    t_boxrect r = b->b_rect;
    if (b->b_patcher->p_lock) {
        r.top = static_cast<short>(r.top + 1);
        r.left = static_cast<short>(r.left + 1);
        r.bottom = static_cast<short>(r.bottom - 1);
        r.right = static_cast<short>(r.right - 1);
    } else {
        r.bottom = static_cast<short>(r.bottom + 1);
    }
    box_invalrect(b, &r, 0, 1, 0, 0);
}

void *box_clip(t_box *b)
{
    if (!b)
        return nullptr;
    gfx::RgnHandle old = current_clip();
    gfx::RgnHandle shape = gfx::NewRgn();
    // A dynamic box is not asked for its shape and gets the rectangle.
    long code = b->b_dynamic ? -1 : clip_code(b, shape);
    if (code != 0) {
        gfx::Rect r = grect(b->b_rect);
        // A negative inset grows the rectangle: 10 to 50 becomes 9 to 51. Code 3 keeps the exact
        // rectangle, and code 0 skips this and keeps the shape.
        if (code != 3)
            gfx::InsetRect(&r, -1, -1);
        gfx::RectRgn(shape, &r);
    }
    // Intersecting with the old clip means a nested call can narrow the drawing area but not widen
    // it.
    gfx::SectRgn(old, shape, shape);
    gfx::SetClip(shape);
    gfx::DisposeRgn(shape);
    return old;
}

// Returns the old clip, owned by the caller, or null when the clip stays as it was: b has nothing
// to draw or nothing in front cuts into it.
void *box_clipabove(t_box *b, long spool)
{
    t_patcher *p = b ? b->b_patcher : nullptr;
    if (!p)
        return nullptr;
    gfx::RgnHandle mine = gfx::NewRgn();
    long code = clip_code(b, mine);
    if (code == 2) {
        gfx::DisposeRgn(mine);
        return nullptr;
    }
    gfx::Rect area = grect(b->b_rect);
    // For a shape, its bounds replace the box rectangle in the search for boxes in front.
    if (code == 0)
        gfx::GetRegionBounds(mine, &area);
    t_boxrect abox{area.top, area.left, area.bottom, area.right};
    gfx::RgnHandle front = gfx::NewRgn(), one = gfx::NewRgn();
    for (t_box *o = b->b_next; o; o = o->b_next) {
        if (!meets(o->b_rect, abox) || locked_hidden(p, o))
            continue;
        // The region is reused for each box, so it is emptied lest the previous box's shape
        // remain.
        gfx::SetEmptyRgn(one);
        long c = clip_code(o, one);
        if (c == 2)
            continue;
        // A transparent box hides nothing, so it is not cut out. With spool it is queued, to be
        // drawn again over b.
        if (c == 3) {
            if (spool)
                patcher_spoolbox(p, o);
            continue;
        }
        if (c != 0) {
            gfx::Rect r = grect(o->b_rect);
            gfx::RectRgn(one, &r);
        }
        gfx::UnionRgn(front, one, front);
    }
    gfx::DisposeRgn(one);
    gfx::DisposeRgn(mine);
    if (gfx::EmptyRgn(front)) {
        gfx::DisposeRgn(front);
        return nullptr;
    }
    gfx::RgnHandle old = current_clip();
    gfx::RgnHandle clip = gfx::NewRgn();
    gfx::DiffRgn(old, front, clip);
    gfx::SetClip(clip);
    gfx::DisposeRgn(clip);
    gfx::DisposeRgn(front);
    return old;
}

// Fills with the patcher's background colour, whatever that is, in the current port. The caller
// must have set the port first, as box_invalnow does.
void box_erasewhite(t_box *b)
{
    t_patcher *p = b ? b->b_patcher : nullptr;
    if (!p)
        return;
    gfx::RgnHandle area = gfx::NewRgn(), behind = gfx::NewRgn();
    gfx::Rect r = grect(b->b_rect);
    gfx::RectRgn(area, &r);
    // The boxes before this one in the list lie behind it and keep their pixels.
    for (t_box *o = p->p_box; o && o != b; o = o->b_next) {
        if (!meets(o->b_rect, b->b_rect) || locked_hidden(p, o))
            continue;
        gfx::SetEmptyRgn(behind);
        // Only a box marked transparent that answers code 0 protects just its shape; the others
        // protect their whole rectangle.
        if (!(o->b_transparent && clip_code(o, behind) == 0)) {
            gfx::Rect orr = grect(o->b_rect);
            gfx::RectRgn(behind, &orr);
        }
        gfx::DiffRgn(area, behind, area);
    }
    gfx::RGBColor bg{p->p_bgred, p->p_bggreen, p->p_bgblue}, was;
    gfx::GetBackColor(&was);
    gfx::RGBBackColor(&bg);
    gfx::EraseRgn(area);
    gfx::RGBBackColor(&was);
    gfx::DisposeRgn(area);
    gfx::DisposeRgn(behind);
}

void box_invalnow(t_box *b)
{
    t_patcher *p = b ? b->b_patcher : nullptr;
    if (!p || !patcher_hasport(p))
        return;
    void *port = patcher_setport(p);
    if (!port)
        return;
    void *old = box_clip(b);
    box_erasewhite(b);
    // List order runs from back to front, so each box draws over those behind it. A box with a
    // non-empty rectangle meets itself and is redrawn in its turn.
    for (t_box *o = p->p_box; o; o = o->b_next)
        if (meets(o->b_rect, b->b_rect) && !locked_hidden(p, o))
            box_draw(o);
    box_unclip(old);
    patcher_restoreport(port);
}

} // extern "C"
