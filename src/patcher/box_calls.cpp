// The box header's smaller calls: sending a box its optional messages (enter, textport, vis,
// invis), its visibility questions, the grow handle and its cursor, and the editor's operations
// that the player keeps as registered names.
#include <qib/qib_patcher.h>

#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/screen.h"
#include "patcher/vnewobj.h"
#include "platform/gfx/port.h"
#include "platform/gfx/region.h"
#include "platform/host/host.h"
#include "toolkit/cursors.h"
#include "toolkit/textbox.h"
#include "kernel/classes.h"
#include "kernel/method_table.h"

namespace qib {
namespace {

template <class... A> bool send_box(t_box *b, const char *sel, A... args)
{
    method m = zgetfn(&b->b_ob, gensym(sel));
    if (!m)
        return false;
    call_method<void *(void *, A...)>(m, &b->b_ob, args...);
    return true;
}

// The classic modifier bits the grow cursor reads.
constexpr uint16_t kShiftKey = 0x0200;
constexpr uint16_t kOptionKey = 0x0800;

} // namespace
} // namespace qib

using namespace qib;

extern "C" {

void box_enter(t_box *b)
{
    t_patcher *p = b ? b->b_patcher : nullptr;
    if (!p || !patcher_hasport(p))
        return;
    void *old = patcher_setport(p);
    if (!old)
        return;
    send_box(b, "enter");
    patcher_restoreport(old);
}

void box_textport(t_box *b, void *port, long dx, long dy)
{
    if (!b)
        return;
    if (send_box(b, "textport", port, dx, dy))
        return;
    b->b_rect.left = static_cast<short>(b->b_rect.left + dx);
    b->b_rect.right = static_cast<short>(b->b_rect.right + dx);
    b->b_rect.top = static_cast<short>(b->b_rect.top + dy);
    b->b_rect.bottom = static_cast<short>(b->b_rect.bottom + dy);
}

short box_textvisible(t_box *b)
{
    if (!b || b->b_inlet || b->b_outlet || !b->b_un.u_teh)
        return 0;
    return b->b_un.u_teh->vis ? 1 : 0;
}

void box_vis(t_box *b)
{
    if (b)
        send_box(b, "vis");
}

void box_invis(t_box *b)
{
    if (!b)
        return;
    patcher_idleout();
    send_box(b, "invis");
}

short box_isvisible(t_box *b)
{
    gfx::GrafPtr port = gfx::GetQDPort();
    if (!b || !port)
        return 0;
    gfx::Rect r{b->b_rect.top, b->b_rect.left, b->b_rect.bottom, b->b_rect.right};
    gfx::RgnHandle vis = gfx::NewRgn(), clip = gfx::NewRgn();
    gfx::GetPortVisibleRegion(port, vis);
    gfx::GetClip(clip);
    bool meets = gfx::RectInRgn(&r, vis) && gfx::RectInRgn(&r, clip);
    gfx::DisposeRgn(vis);
    gfx::DisposeRgn(clip);
    return meets ? 1 : 0;
}

short box_isinvis(t_box *b)
{
    t_patcher *p = b ? b->b_patcher : nullptr;
    if (!p || !patcher_isvisible(p))
        return 1;
    return p->p_lock && b->b_hidden ? 1 : 0;
}

short box_ingrow(t_box *b, t_boxrect *r, t_point pt)
{
    if (!b || !r || box_ownerlocked(b) || b->b_nogrow)
        return 0;
    return pt.h >= r->right - 3 && pt.h < r->right && pt.v >= r->bottom - 8 && pt.v < r->bottom - 4 ? 1 : 0;
}

void box_growcursor(t_box *b)
{
    if (!b)
        return;
    uint16_t mods = host::host().current_modifiers();
    if (mods & (kShiftKey | kOptionKey))
        arrowcursor();
    else if (b->b_growy)
        diaggrowcursor();
    else if (!b->b_growboth)
        twogrowcursor();
    else
        fourgrowcursor();
}

// The editor's "fix width" is not part of the player: registered, does nothing.
void box_fixwidth(t_box *) {}

// An object box without an object has no help to ask for.
short box_help(t_box *b)
{
    if (!b)
        return 0;
    return isnewex(b) && !b->b_firstin ? 0 : 1;
}

} // extern "C"
