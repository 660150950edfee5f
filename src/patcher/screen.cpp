// The patcher on screen. A patcher's window is always locked: it shows the boxes and cords,
// hands clicks, keys and cursor moves to the frontmost box under the mouse, and redraws what
// changed from one low-priority call per patcher, back to front, the background layer first.
#include "patcher/screen.h"

#include <algorithm>
#include <cstring>

#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "kernel/pool.h"
#include "patcher/box.h"
#include "patcher/closing.h"
#include "patcher/commands.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/patchline.h"
#include "patcher/textobj.h"
#include "patcher/undo.h"
#include "patcher/upcalls.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "platform/host/host.h"
#include "toolkit/textbox.h"
#include "toolkit/upcalls.h"
#include "toolkit/window_port.h"

namespace qib {

namespace {

// grow box, both scroll bars, close box, zoom box
constexpr long kPatcherWindowFlags = WIND_GROW | WIND_HSCROLL | WIND_VSCROLL | WIND_CLOSE | 128 | WIND_ZOOM;
constexpr short kHelpKeyCode = 114;

std::vector<t_patcher *> &owners()
{
    static std::vector<t_patcher *> v;
    return v;
}

t_symbol *sym(const char *s) { return gensym(s); }

bool meets(const t_boxrect &a, const t_boxrect &b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool holds(const t_boxrect &r, t_point pt)
{
    return pt.h >= r.left && pt.h < r.right && pt.v >= r.top && pt.v < r.bottom;
}

gfx::Rect grect(const t_boxrect &r) { return gfx::Rect{r.top, r.left, r.bottom, r.right}; }

// Sends a box a direct message of one argument list, when its class has it.
template <class... A> bool send_box(t_box *b, t_symbol *s, A... args)
{
    method m = zgetfn(&b->b_ob, s);
    if (!m)
        return false;
    call_method<void *(void *, A...)>(m, &b->b_ob, args...);
    return true;
}

// The desktop: every screen's bounds together.
t_rect desktop()
{
    const auto &screens = host::host().screens();
    if (screens.empty())
        return t_rect{0, 0, 768, 1024};
    t_rect d = screens.front().bounds;
    for (const auto &s : screens) {
        d.top = std::min(d.top, s.bounds.top);
        d.left = std::min(d.left, s.bounds.left);
        d.bottom = std::max(d.bottom, s.bounds.bottom);
        d.right = std::max(d.right, s.bounds.right);
    }
    return d;
}

// A frame saved on a bigger desktop (or another screen arrangement) is cut to the screen that
// shows it: the screen holding most of it (else the main screen). A frame that screen holds is
// kept; any other is moved into the screen's area for windows, its title bar on the screen, at
// its saved size where that fits.
void onscreen_frame(long &x1, long &y1, long &x2, long &y2)
{
    const auto &screens = host::host().screens();
    if (screens.empty())
        return;
    const host::Screen *best = &screens.front();
    long most = 0;
    for (const auto &s : screens) {
        long w = std::min<long>(x2, s.bounds.right) - std::max<long>(x1, s.bounds.left);
        long h = std::min<long>(y2, s.bounds.bottom) - std::max<long>(y1, s.bounds.top);
        if (w > 0 && h > 0 && w * h > most) {
            most = w * h;
            best = &s;
        }
    }
    // A frame the screen holds stays as it is (saving writes it back).
    const t_rect &b = best->bounds;
    if (x1 >= b.left && y1 >= b.top && x2 <= b.right && y2 <= b.bottom)
        return;
    host::Structure frame = host::host().structure(0, true);
    t_rect a = best->available;
    long top = a.top + frame.top, left = a.left + frame.left;
    long bottom = a.bottom - frame.bottom, right = a.right - frame.right;
    if (bottom - top < 40 || right - left < 40)
        return;
    long width = std::min(x2 - x1, right - left), height = std::min(y2 - y1, bottom - top);
    x1 = std::clamp(x1, left, right - width);
    y1 = std::clamp(y1, top, bottom - height);
    x2 = x1 + width;
    y2 = y1 + height;
}

bool layer_hidden(t_patcher *p, t_box *b) { return b->b_background ? p->p_bghidden : p->p_fghidden; }

void draw_queue_fn(t_patcher *p)
{
    p->p_updset = 0;
    p->p_whenupd = 0;
    patcher_dodraw(p, nullptr);
}

// Whether the patcher's window has pixels to draw into. A window nobody reads (headless, until
// someone asks for its pixels) is not drawn at all: the boxes and cords are only marked as drawing
// would have left them, and the first reader's whole drawing shows them.
// A patcher drawn in the port its box lends it always has pixels.
bool inks(t_patcher *p) { return !patcher_window_shown(p) || host::host().draws(p->p_wind->w_wptr); }

void draw_cord(t_patchline *l, bool ink)
{
    if (l->l_hidden || l->l_segments < 1)
        return;
    if (!ink) {
        l->l_drawn = 1;
        return;
    }
    if (patchline_owndraw(l))
        return;
    gfx::PenNormal();
    gfx::ForeColor(33); // black, unless the cord has a colour
    t_rgbcolor saved;
    patchline_color(l, &saved);
    gfx::PenSize(l->l_outlet && flow::outlet_type(l->l_outlet) == gensym("signal") ? 2 : 1, 1);
    gfx::MoveTo(l->l_start.x, l->l_start.y);
    for (int i = 1; i <= l->l_segments && i < kCordPoints; ++i)
        gfx::LineTo(patchline_x(l, i), patchline_y(l, i));
    gfx::PenNormal();
    gfx::ForeColor(33);
    l->l_drawn = 1;
}

// A box drawn: its frame, its inlet and outlet marks and what its class draws ("update"). In a
// window that is not drawn a text box is only marked drawn: it makes no text record for it.
void draw_box(t_box *b, bool ink)
{
    t_patcher *p = b->b_patcher;
    if (!p || (p->p_lock && b->b_hidden) || layer_hidden(p, b))
        return;
    static t_symbol *ps_update = sym("update"), *ps_undrawn = sym("undrawn");
    if (!ink) {
        // A class that only draws (the text boxes) answers "undrawn" and is not drawn; any other
        // is drawn as ever, since its drawing may do more (load an image, report a missing file).
        method m = zgetfn(&b->b_ob, ps_undrawn);
        if (m && call_method<void *(void *)>(m, &b->b_ob)) {
            b->b_drawn = 1;
            return;
        }
    }
    gfx::Rect r = grect(b->b_rect);
    if (b->b_selected)
        gfx::EraseRect(&r);
    if (b->b_drawinlast)
        send_box(b, ps_update);
    box_drawmarks(b);
    if (!b->b_drawinlast)
        send_box(b, ps_update);
    if (b->b_outline) {
        // Drawing may have laid the text out, and the box taken its height.
        r = grect(b->b_rect);
        gfx::ForeColor(33);
        gfx::FrameRect(&r);
    }
    b->b_drawn = 1;
}

bool cords_shown(t_patcher *p) { return p->p_lock || !p->p_hideconnections; }

// ---- Direct methods the window object sends ----

void *patcher_update_m(t_patcher *p)
{
    patcher_update(p);
    return nullptr;
}

void *patcher_invis_m(t_patcher *p)
{
    if (!p->p_windowchanging)
        patcher_closebang(p);
    if (p->p_wind && p->p_wind->w_vis) {
        if (!p->p_windowchanging && (p->p_wind->w_flags & 8192)) {
            // Hiding ends full screen.
            p->p_wind->w_flags &= ~8192;
            host::host().set_menubar_visible(true);
        }
        p->p_hilited = nullptr;
        for (t_box *b = p->p_box; b; b = b->b_next)
            send_box(b, sym("invis"));
        for (t_box *b = p->p_box; b; b = b->b_next)
            b->b_spooled = 0, b->b_drawn = 0;
        patcher_forget_erases(p);
        for (t_patchline *l = p->p_line; l; l = l->l_next)
            l->l_spooled = 0;
    }
    return nullptr;
}

t_box *frontmost_at(t_patcher *p, t_point pt, bool for_click)
{
    t_box *hit = nullptr;
    for (t_box *b = p->p_box; b; b = b->b_next) {
        if (p->p_lock && (b->b_hidden || (for_click && b->b_ignorelockclick)))
            continue;
        if (for_click && b->b_ignoreclick)
            continue;
        if (layer_hidden(p, b))
            continue;
        if (!p->p_lock && b->b_background && p->p_bglocked)
            continue;
        t_boxrect r = b->b_rect;
        if (!p->p_lock)
            r.bottom = static_cast<short>(r.bottom + 3);
        if (holds(r, pt))
            hit = b;
    }
    return hit;
}

void patcher_boxclick(t_patcher *p, t_box *b, t_point pt, long mods, long dbl)
{
    bool option = mods & QIB_MOD_OPTION, command = mods & QIB_MOD_CMD, control = mods & QIB_MOD_CONTROL;
    if (option && !command && !control) {
        if (!p->p_lock)
            return;
    } else if (!p->p_lock && !command) {
        return;
    }
    if (b->b_ignoreclick || (p->p_lock && b->b_ignorelockclick))
        return;
    if (dbl) {
        static t_symbol *ps_dblclick = sym("dblclick");
        if (method m = zgetfn(&b->b_ob, ps_dblclick)) {
            call_method<void *(void *, t_point)>(m, &b->b_ob, pt);
            return;
        }
    }
    if (b->b_hiliteable)
        hilite_settarget(p, b);
    box_click(b, pt, mods);
}

void *patcher_click_m(t_patcher *p, t_point pt, long dbl, long mods)
{
    if (!p->p_wind)
        return nullptr;
    // A click in a scroll bar scrolls (arrows, page areas, the thumb); any other click in the bar
    // strips reaches no box.
    // A patcher shown inside a box has no scroll bars of its own.
    if (patcher_window_shown(p) && (wind_defaultscroll(p->p_wind, pt, 0) || wind_inscroll(p->p_wind, pt)))
        return nullptr;
    if (t_box *b = frontmost_at(p, pt, true))
        patcher_boxclick(p, b, pt, mods, dbl);
    else if (p->p_lock || ((mods & QIB_MOD_CMD) && !(mods & QIB_MOD_OPTION)))
        patcher_nohilite(p);
    return nullptr;
}

void *patcher_key_m(t_patcher *p, long ch, long mods, long code)
{
    if (code == kHelpKeyCode)
        return reinterpret_cast<void *>(1);
    t_box *b = p->p_hilited;
    if (!b || !live_contains(b) || b->b_patcher != p)
        return nullptr;
    static t_symbol *ps_key = sym("key");
    method m = zgetfn(&b->b_ob, ps_key);
    if (!m)
        return nullptr;
    call_method<void *(void *, long, long, long)>(m, &b->b_ob, ch, mods, code);
    return reinterpret_cast<void *>(1);
}

t_box *s_bidle_box = nullptr;

void patcher_bidleout(t_patcher *, t_point pt, t_box *b)
{
    if (s_bidle_box && s_bidle_box != b && live_contains(s_bidle_box))
        send_box(s_bidle_box, sym("bidleout"), pt);
    s_bidle_box = b;
}

void *patcher_cursor_m(t_patcher *p, t_point pt, long mods, long)
{
    if (p->p_seltext)
        return nullptr;
    if (p->p_cursor) {
        host::host().hide_cursor(false);
        patcher_bidleout(p, pt, nullptr);
        return nullptr;
    }
    if (host::host().button_down())
        return nullptr;
    t_box *b = nullptr;
    for (t_box *f = p->p_box; f; f = f->b_next)
        if (!(p->p_lock && f->b_hidden) && !layer_hidden(p, f) && holds(f->b_rect, pt))
            b = f;
    patcher_bidleout(p, pt, b);
    static t_symbol *ps_bidle = sym("bidle");
    if (!b || !send_box(b, ps_bidle, pt))
        host::host().set_cursor(0);
    (void)mods;
    return nullptr;
}

void *patcher_activate_m(t_patcher *p, long active)
{
    // The focus box waits while its window is inactive.
    if (active)
        hilite_activate(p);
    else
        hilite_deactivate(p);
    if (p->p_traceactive) {
        p->p_traceactive = 0;
        return nullptr;
    }
    static t_symbol *ps_active = sym("active");
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (t_object *o = b->b_firstin; o && o != &p->p_ob && live_contains(o))
            if (method m = zgetfn(o, ps_active))
                call_method<void *(void *, long)>(m, o, active ? 1 : 0);
    g_patcher_up.actobj(p, active ? 1 : 0);
    return nullptr;
}

void *patcher_widle_m(t_patcher *p)
{
    if (p->p_seltext && live_contains(p->p_seltext))
        if (t_textbox *t = textobj_textbox(p->p_seltext))
            textbox_idle(t);
    return reinterpret_cast<void *>(p->p_wind && wind_isfront(p->p_wind) ? 1 : 0);
}

} // namespace

void patcher_scroll(t_patcher *p)
{
    t_wind *w = p->p_wind;
    if (!w)
        return;
    short dx = static_cast<short>(p->p_scrollx - w->w_xoffset);
    short dy = static_cast<short>(p->p_scrolly - w->w_yoffset);
    if (!dx && !dy)
        return;
    for (t_box *b = p->p_box; b; b = b->b_next) {
        b->b_rect.left = static_cast<short>(b->b_rect.left + dx);
        b->b_rect.right = static_cast<short>(b->b_rect.right + dx);
        b->b_rect.top = static_cast<short>(b->b_rect.top + dy);
        b->b_rect.bottom = static_cast<short>(b->b_rect.bottom + dy);
        static t_symbol *ps_bsize = sym("bsize");
        send_box(b, ps_bsize);
    }
    for (t_patchline *l = p->p_line; l; l = l->l_next)
        patchline_offset(l, dx, dy);
    p->p_originx = static_cast<short>(p->p_originx - dx);
    p->p_originy = static_cast<short>(p->p_originy - dy);
    p->p_scrollx = w->w_xoffset;
    p->p_scrolly = w->w_yoffset;
    patcher_update(p);
    patcher_span(p);
}

namespace {

void *patcher_scroll_m(t_patcher *p)
{
    patcher_scroll(p);
    return nullptr;
}

void *patcher_setscroll_m(t_patcher *p)
{
    patcher_chkscroll(p);
    return nullptr;
}

void *patcher_wsize_m(t_patcher *p, long, long)
{
    patcher_chkscroll(p);
    return nullptr;
}

void *patcher_nothing(t_patcher *) { return nullptr; }

// The page port while a patcher prints: its boxes draw there instead of in the window.
t_patcher *s_printing = nullptr;
gfx::GrafPort *s_printport = nullptr;

// The window's contents, from the patcher's own origin to the far corner of its boxes, in
// window coordinates.
t_boxrect printed_area(t_patcher *p)
{
    short ox = static_cast<short>(-p->p_wind->w_xoffset), oy = static_cast<short>(-p->p_wind->w_yoffset);
    t_boxrect a{oy, ox, oy, ox};
    for (t_box *b = p->p_box; b; b = b->b_next) {
        if (p->p_lock && b->b_hidden)
            continue;
        a.top = std::min(a.top, b->b_rect.top);
        a.left = std::min(a.left, b->b_rect.left);
        a.bottom = std::max(a.bottom, b->b_rect.bottom);
        a.right = std::max(a.right, b->b_rect.right);
    }
    return a;
}

// "print" from the window's print command: page `*index` of the contents, cut into pages of the
// page rectangle's size, row by row; after the last page `*index` is -1.
void *patcher_print_m(t_patcher *p, t_rect *page, long *index, void *port)
{
    if (!page || !index || !port || !p->p_wind)
        return nullptr;
    const long pw = page->right - page->left, ph = page->bottom - page->top;
    if (pw <= 0 || ph <= 0 || *index < 1) {
        *index = -1;
        return nullptr;
    }
    const t_boxrect a = printed_area(p);
    const long across = std::max<long>(1, (a.right - a.left + pw - 1) / pw);
    const long down = std::max<long>(1, (a.bottom - a.top + ph - 1) / ph);
    const long n = *index - 1;
    if (n >= across * down) {
        *index = -1;
        return nullptr;
    }
    const long left = a.left + (n % across) * pw, top = a.top + (n / across) * ph;
    auto *pp = static_cast<gfx::GrafPort *>(port);
    gfx::GrafPtr saved = nullptr;
    gfx::GetPort(&saved);
    gfx::SetPort(pp);
    const gfx::Rect was_rect = pp->portRect;
    gfx::Region was_clip = pp->clipRgn;
    // The page's top-left shows the tile's top-left.
    gfx::SetOrigin(static_cast<int16_t>(was_rect.left + left - page->left),
                   static_cast<int16_t>(was_rect.top + top - page->top));
    gfx::Rect tile{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + ph),
                   static_cast<int16_t>(left + pw)};
    gfx::ClipRect(&tile);
    t_patcher *was_printing = s_printing;
    gfx::GrafPort *was_port = s_printport;
    s_printing = p;
    s_printport = pp;
    const t_boxrect view{tile.top, tile.left, tile.bottom, tile.right};
    for (int pass = 0; pass < 2; ++pass)
        for (t_box *b = p->p_box; b; b = b->b_next)
            if ((b->b_background != 0) == (pass == 0) && !layer_hidden(p, b) && meets(b->b_rect, view) &&
                live_contains(b))
                draw_box(b, true);
    if (cords_shown(p))
        for (t_patchline *l = p->p_line; l; l = l->l_next)
            draw_cord(l, true);
    s_printing = was_printing;
    s_printport = was_port;
    gfx::SetPort(pp);
    gfx::SetOrigin(was_rect.left, was_rect.top);
    pp->clipRgn = was_clip;
    gfx::SetPort(saved);
    if (n + 1 >= across * down)
        *index = -1;
    return nullptr;
}

// A file dropped at a point: every shown box whose object takes "drop" there gets it, and the
// patchers shown inside boxes pass it on.
void patcher_wdrop(t_patcher *p, t_point pt, t_symbol *name, long path)
{
    static t_symbol *ps_drop = sym("drop");
    for (t_box *b = p->p_box; b; b = b->b_next) {
        if (!box_visible(b) || !b->b_firstin || !live_contains(b->b_firstin))
            continue;
        t_object *o = b->b_firstin;
        if (o != &p->p_ob && ispatcher(o) && b->b_checkinvis) {
            patcher_wdrop(reinterpret_cast<t_patcher *>(o), pt, name, path);
            continue;
        }
        if (method m = zgetfn(o, ps_drop); m && holds(b->b_rect, pt))
            call_method<void *(void *, t_symbol *, long)>(m, o, name, path);
    }
}

void *patcher_wdrop_m(t_patcher *p, void *a, void *b, void *c)
{
    // The window hands the point, the file name and its folder.
    if (!a || !b)
        return nullptr;
    t_point pt = *static_cast<t_point *>(a);
    patcher_wdrop(p, pt, gensym(static_cast<const char *>(b)), reinterpret_cast<intptr_t>(c));
    return nullptr;
}

void *patcher_dorefresh(t_patcher *p, t_symbol *, long, t_atom *)
{
    if (ispatcher(p))
        patcher_invalidate(p);
    return nullptr;
}

void *patcher_refresh_m(t_patcher *p)
{
    defer_low(p, reinterpret_cast<method>(patcher_dorefresh), nullptr, 0, nullptr);
    return nullptr;
}

void *patcher_topmost_m(t_patcher *p, long way)
{
    if (patcher_window_shown(p))
        wind_setutility(p->p_wind, static_cast<short>(way ? 1 : 0));
    return nullptr;
}

// The window asks for the divider of its horizontal scroll bar: the player shows no assistance.
void *patcher_setdiv_m(t_patcher *p)
{
    if (p->p_wind)
        wind_setdiv(p->p_wind, 0);
    return nullptr;
}

// The mouse and modifiers read now, then the caret's blink.
void *patcher_pidle_m(t_patcher *p, long checkcursor)
{
    if (checkcursor && patcher_window_shown(p)) {
        t_point g = host::host().mouse_location();
        t_point local = host::make_point(g.h - p->p_wind->w_x1, g.v - p->p_wind->w_y1);
        patcher_cursor_m(p, local, host::host().current_modifiers(), 1);
    }
    return patcher_widle_m(p);
}

void *patcher_setorigin_m(t_patcher *p)
{
    p->p_originx = p->p_originy = 0;
    return nullptr;
}

void *patcher_restoreorigin_m(t_patcher *p)
{
    t_wind *w = p->p_wind;
    if (!w)
        return nullptr;
    w->w_xoffset = static_cast<short>(w->w_xoffset - p->p_originx);
    w->w_yoffset = static_cast<short>(w->w_yoffset - p->p_originy);
    if (patcher_window_shown(p))
        patcher_scroll(p);
    return nullptr;
}

// Later, from the low-priority queue: the box that holds the patcher goes (and the patcher with
// it); a document's window closes, asking about unsaved changes.
void *patcher_dodispose(t_patcher *p, t_symbol *, long, t_atom *)
{
    if (!ispatcher(p) || p->p_freed)
        return nullptr;
    if (t_box *holder = p->p_vnewobj; holder && live_contains(holder) && holder->b_firstin == &p->p_ob) {
        freeobject(&holder->b_ob);
        return nullptr;
    }
    if (p->p_wind)
        wind_close(p->p_wind);
    return nullptr;
}

void *patcher_dispose_m(t_patcher *p)
{
    if (p->p_wind && p->p_wind->w_wptr)
        g_toolkit_up.abortdrag(p->p_wind->w_wptr);
    defer_low(p, reinterpret_cast<method>(patcher_dodispose), nullptr, 0, nullptr);
    return nullptr;
}

} // namespace

// ---- The window object ----

t_wind *patcher_newwindow(t_patcher *p, long x1, long y1, long x2, long y2)
{
    bool inverted = x2 < x1 || y2 < y1;
    if (inverted) {
        x1 = y1 = 0;
        x2 = 600;
        y2 = 400;
    }
    if (x1 || y1) {
        onscreen_frame(x1, y1, x2, y2);
    } else {
        // A frame the window object places: never larger than the desktop.
        t_rect d = desktop();
        x2 = std::min<long>(x2, d.right - d.left);
        y2 = std::min<long>(y2, d.bottom - d.top);
    }
    t_wind *w = wind_new(&p->p_ob, static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2),
                         static_cast<short>(y2), kPatcherWindowFlags);
    if (!w)
        return nullptr;
    if (x1 || y1) {
        // The frame as the file gives it (saving writes it back).
        w->w_x1 = static_cast<short>(x1);
        w->w_y1 = static_cast<short>(y1);
        w->w_x2 = static_cast<short>(x2);
        w->w_y2 = static_cast<short>(y2);
    }
    p->p_updclock = qelem_new(p, reinterpret_cast<method>(draw_queue_fn));
    p->p_undo = undo_new(p);
    owners().insert(owners().begin(), p);
    return w;
}

void patcher_freewindow_begin(t_patcher *p)
{
    patcher_forget_erases(p);
    if (p->p_updclock)
        qelem_unset(static_cast<t_qelem *>(p->p_updclock));
    if (s_bidle_box && s_bidle_box->b_patcher == p)
        s_bidle_box = nullptr;
    patcher_leaveport(p);
    if (patcher_window_shown(p))
        p->p_goneport = host::host().drawing_port(p->p_wind->w_wptr);
    if (p->p_wind && p->p_wind->w_vis)
        wind_invis(p->p_wind);
}

void patcher_leaveport(t_patcher *p)
{
    // A port that goes with the window must not stay current.
    if (!patcher_window_shown(p))
        return;
    void *cur = port_current();
    if (cur && (cur == wind_port(p->p_wind) || cur == host::host().drawing_port(p->p_wind->w_wptr)))
        port_set(nullptr);
}

void patcher_freewindow(t_patcher *p)
{
    auto &v = owners();
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
    // Freeing the boxes may have made the old window's port current again.
    void *cur = port_current();
    if (cur && (cur == p->p_goneport || !gfx::IsValidPort(static_cast<gfx::GrafPtr>(cur))))
        port_set(nullptr);
    p->p_goneport = nullptr;
    if (p->p_updclock)
        qelem_free(static_cast<t_qelem *>(p->p_updclock));
    p->p_updclock = nullptr;
    p->p_updset = 0;
    undo_free(p->p_undo);
    p->p_undo = nullptr;
    p->p_savehilitebox = nullptr;
    if (t_wind *w = p->p_wind) {
        p->p_wind = nullptr;
        wind_free(w);
        freeobject(&w->w_ob);
    }
}

std::vector<t_patcher *> patcher_window_owners() { return owners(); }

bool patcher_window_shown(t_patcher *p) { return p && p->p_wind && p->p_wind->w_vis && p->p_wind->w_wptr; }

bool patcher_isvisible(t_patcher *p)
{
    if (patcher_window_shown(p))
        return true;
    return p->p_vnewobj && live_contains(p->p_vnewobj) && p->p_vnewobj->b_visible;
}

void patcher_vis(t_patcher *p)
{
    if (!p || !p->p_wind || p->p_freed)
        return;
    if (p->p_wind->w_vis) {
        wind_vis(p->p_wind);
        return;
    }
    // A patcher shown inside an embedding box has no window of its own: the window that shows
    // the box comes to the front.
    if (p->p_vnewobj && live_contains(p->p_vnewobj) && isbpatcher(p->p_vnewobj) &&
        p->p_vnewobj->b_firstin == &p->p_ob) {
        if (t_patcher *top = patcher_topvisparent(p); top && top != p)
            patcher_vis(top);
        return;
    }
    long was = lockout_set(0);
    wind_vis(p->p_wind);
    if (p->p_wind->w_vis) {
        // Often right after a load, whose document and atoms were freed: their pages go back
        // before the boxes' text records are made, so the two never add up.
        memory_trim();
        void *old = patcher_useport(p);
        patcher_boxvis(p);
        patcher_span(p);
        patcher_restoreport(old);
        patcher_invalidate(p);
    }
    lockout_set(was);
}

void patcher_boxvis(t_patcher *p)
{
    static t_symbol *ps_vis = sym("vis");
    // Showing a box never changes its rectangle: the text boxes take the boxes' frames.
    short linecount = p->p_linecount;
    p->p_linecount = 0;
    TextobjKeepGeometry keep;
    std::vector<t_box *> boxes;
    size_t count = 0;
    for (t_box *b = p->p_box; b; b = b->b_next)
        ++count;
    boxes.reserve(count);
    for (t_box *b = p->p_box; b; b = b->b_next)
        boxes.push_back(b);
    for (t_box *b : boxes)
        if (live_contains(b) && b->b_patcher == p)
            send_box(b, ps_vis);
    p->p_linecount = linecount;
}

void patcher_rebuildhide(t_patcher *p)
{
    if (!patcher_window_shown(p))
        return;
    p->p_windowchanging = 1;
    patcher_invis_m(p);
    patcher_leaveport(p);
    wind_invis(p->p_wind);
    p->p_windowchanging = 0;
}

// ---- Span and scroll bars ----

void patcher_span(t_patcher *p)
{
    bool any = false, shown = false;
    t_boxrect s{};
    for (t_box *b = p->p_box; b; b = b->b_next) {
        any = true;
        if (p->p_lock && b->b_hidden)
            continue;
        if (!shown) {
            s = b->b_rect;
            shown = true;
            continue;
        }
        s.top = std::min(s.top, b->b_rect.top);
        s.left = std::min(s.left, b->b_rect.left);
        s.bottom = std::max(s.bottom, b->b_rect.bottom);
        s.right = std::max(s.right, b->b_rect.right);
    }
    if (!shown) {
        short v = any ? 5 : 26;
        s = t_boxrect{v, v, v, v};
    }
    p->p_span = s;
    patcher_chkscroll(p);
}

void patcher_chkscroll(t_patcher *p)
{
    t_wind *w = p->p_wind;
    if (!w)
        return;
    int W = w->w_x2 - w->w_x1, H = w->w_y2 - w->w_y1;
    int hv = std::max(0, 1 - p->p_span.left);
    int hr = hv + std::max(0, p->p_span.right - W + 16);
    int margin = (p->p_lock || p->p_hidepalette) ? 1 : 22;
    int vv = std::max(0, margin - p->p_span.top);
    int vr = vv + std::max(0, p->p_span.bottom - H + 16);
    (void)hr;
    (void)vr;
    p->p_scrollx = w->w_xoffset;
    p->p_scrolly = w->w_yoffset;
    if (w->w_vis) {
        wind_setsmax(w, static_cast<short>(hr), static_cast<short>(vr));
        wind_setviewsize(w, static_cast<short>(W), static_cast<short>(H));
    }
}

// ---- Drawing ----

namespace {
// The box that holds the patcher and shows it, when it answers sel.
method owner_method(t_patcher *p, t_symbol *sel)
{
    t_box *b = p ? p->p_vnewobj : nullptr;
    if (!b || !live_contains(b) || b->b_firstin != &p->p_ob)
        return nullptr;
    return zgetfn(&b->b_ob, sel);
}
} // namespace

void *patcher_useport(t_patcher *p)
{
    if (!p)
        return nullptr;
    if (p == s_printing && s_printport) {
        void *old = port_current();
        gfx::SetPort(s_printport);
        return old ? old : reinterpret_cast<void *>(-1);
    }
    void *old = port_current();
    if (patcher_window_shown(p)) {
        wind_setport(p->p_wind);
    } else {
        // A patcher shown inside its box draws where the box says.
        static t_symbol *ps_setport = sym("setport");
        method m = owner_method(p, ps_setport);
        void *port = m ? call_method<void *(void *)>(m, &p->p_vnewobj->b_ob) : nullptr;
        if (!port)
            return nullptr;
        port_set(port);
    }
    return old ? old : reinterpret_cast<void *>(-1);
}

void patcher_restoreport(void *port)
{
    if (port)
        port_set(port == reinterpret_cast<void *>(-1) ? nullptr : port);
}

void patcher_invalidate(t_patcher *p)
{
    if (!patcher_window_shown(p))
        return;
    t_rect r;
    wind_localrect(p->p_wind, &r);
    if (p->p_wind->w_grow) {
        r.right = static_cast<short>(r.right - 15);
        r.bottom = static_cast<short>(r.bottom - 15);
    }
    wind_invalrect(p->p_wind, &r, 0);
}

void patcher_spoolbox(t_patcher *p, t_box *b)
{
    if (!p || !patcher_isvisible(p) || b->b_spooled || !box_visible(b))
        return;
    b->b_spooled = 1;
    if (!p->p_updset && p->p_updclock) {
        p->p_updset = 1;
        p->p_whenupd = gettime();
        qelem_set(static_cast<t_qelem *>(p->p_updclock));
    }
}

void patcher_spoolline(t_patcher *p, t_patchline *l)
{
    if (!p || !patcher_isvisible(p))
        return;
    l->l_spooled = 1;
    if (!p->p_updset && p->p_updclock) {
        p->p_updset = 1;
        p->p_whenupd = 1;
        qelem_set(static_cast<t_qelem *>(p->p_updclock));
    }
}

void patcher_unspoolline(t_patcher *p, t_patchline *l)
{
    if (patcher_window_shown(p))
        l->l_spooled = 0;
}

void patcher_drawnow(t_patcher *p)
{
    if (p->p_updclock)
        qelem_unset(static_cast<t_qelem *>(p->p_updclock));
    p->p_updset = 0;
    p->p_whenupd = 0;
    patcher_dodraw(p, nullptr);
}

void patcher_dodraw(t_patcher *p, t_box *end)
{
    if (p->p_freed)
        return;
    void *old = patcher_useport(p);
    if (!old)
        return;
    const bool ink = inks(p);
    // The box that shows the patcher inside itself clips its drawing.
    static t_symbol *ps_boxclip = sym("boxclip");
    gfx::RgnHandle saved = nullptr;
    if (owner_method(p, ps_boxclip)) {
        saved = gfx::NewRgn();
        gfx::GetClip(saved);
        patcher_clip(p);
    }
    patcher_erase_pending(p, ink);
    // A box out of the window's view is drawn as in a window without pixels: a text box lays
    // out its text only once it shows.
    t_boxrect view{};
    if (patcher_window_shown(p)) {
        t_rect r;
        wind_localrect(p->p_wind, &r);
        view = t_boxrect{r.top, r.left, r.bottom, r.right};
    }
    for (int pass = 0; pass < 2; ++pass) {
        bool background = pass == 0;
        for (t_box *b = p->p_box; b && b != end; b = b->b_next) {
            if (!b->b_spooled || (b->b_background != 0) != background)
                continue;
            if (layer_hidden(p, b))
                b->b_drawn = 1;
            else
                draw_box(b, ink && (!patcher_window_shown(p) || meets(b->b_rect, view)));
            b->b_spooled = 0;
        }
    }
    if (cords_shown(p))
        for (t_patchline *l = p->p_line; l; l = l->l_next)
            if (l->l_spooled) {
                draw_cord(l, ink);
                l->l_spooled = 0;
            }
    p->p_dirtybar = 0;
    p->p_updset = 0;
    p->p_whenupd = 0;
    if (saved) {
        gfx::SetClip(saved);
        gfx::DisposeRgn(saved);
    }
    patcher_restoreport(old);
}

void patcher_update(t_patcher *p)
{
    void *old = patcher_useport(p);
    if (!old)
        return;
    t_rect r;
    wind_localrect(p->p_wind, &r);
    const bool ink = inks(p);
    patcher_forget_erases(p); // the whole window is erased
    if (ink) {
        gfx::RGBColor bg{p->p_bgred, p->p_bggreen, p->p_bgblue};
        gfx::RGBColor was;
        gfx::GetBackColor(&was);
        gfx::RGBBackColor(&bg);
        gfx::Rect gr{r.top, r.left, r.bottom, r.right};
        gfx::EraseRect(&gr);
        gfx::RGBBackColor(&was);
    }
    t_boxrect view{r.top, r.left, r.bottom, r.right};
    for (int pass = 0; pass < 2; ++pass)
        for (t_box *b = p->p_box; b; b = b->b_next) {
            if ((b->b_background != 0) != (pass == 0) || layer_hidden(p, b))
                continue;
            if (!meets(b->b_rect, view))
                continue;
            draw_box(b, ink);
            b->b_spooled = 0;
        }
    if (cords_shown(p)) {
        for (int selected = 0; selected < 2; ++selected)
            for (t_patchline *l = p->p_line; l; l = l->l_next)
                if ((l->l_selected != 0) == (selected != 0)) {
                    draw_cord(l, ink);
                    l->l_spooled = 0;
                }
    }
    patcher_restoreport(old);
}

void patcher_drawcontents(t_patcher *p)
{
    if (!p || p->p_freed)
        return;
    for (int pass = 0; pass < 2; ++pass)
        for (t_box *b = p->p_box; b; b = b->b_next) {
            if ((b->b_background != 0) != (pass == 0) || layer_hidden(p, b))
                continue;
            draw_box(b, true);
            b->b_spooled = 0;
        }
    if (cords_shown(p))
        for (t_patchline *l = p->p_line; l; l = l->l_next) {
            draw_cord(l, true);
            l->l_spooled = 0;
        }
}

namespace {
std::vector<t_symbol *> &usersyms()
{
    static std::vector<t_symbol *> v;
    return v;
}
} // namespace

void patcher_addusersym(t_symbol *name)
{
    if (name)
        usersyms().insert(usersyms().begin(), name);
}

std::vector<t_symbol *> patcher_usersyms() { return usersyms(); }

void patcher_barinit() {}
void prototype_init() {}

void add_patcher_screen_methods()
{
    add_direct<&patcher_update_m>("update");
    add_direct<&patcher_invis_m>("invis");
    addmess(reinterpret_cast<method>(patcher_click_m), "click", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(patcher_cursor_m), "cursor", ARG_DIRECT, 0);
    add_direct<&patcher_key_m>("key");
    add_direct<&patcher_activate_m>("activate");
    add_direct<&patcher_widle_m>("widle");
    add_direct<&patcher_scroll_m>("scroll");
    add_direct<&patcher_setscroll_m>("setscroll");
    add_direct<&patcher_wsize_m>("wsize");
    add_method<&patcher_dispose_m>("dispose");
    add_direct<&patcher_wdrop_m>("wdrop");
    add_method<&patcher_refresh_m>("refresh");
    add_method<&patcher_topmost_m>("topmost");
    add_method<&patcher_setorigin_m>("setorigin");
    add_direct<&patcher_setdiv_m>("setdiv");
    add_direct<&patcher_pidle_m>("pidle");
    add_method<&patcher_restoreorigin_m>("restoreorigin");
    add_patcher_command_methods();
    addmess(reinterpret_cast<method>(patcher_print_m), "print", ARG_DIRECT, 0);
    for (const char *s : {"undo", "help"})
        add_direct<&patcher_nothing>(s);
}

void patcher_idleout()
{
    if (s_bidle_box)
        patcher_bidleout(nullptr, t_point{0, 0}, nullptr);
}

} // namespace qib

using namespace qib;

void qib::box_drawmarks(t_box *b)
{
    t_patcher *p = b->b_patcher;
    if (!p || b->b_rect.bottom - 2 <= b->b_rect.top)
        return;
    gfx::PenNormal();
    gfx::ForeColor(33);
    if (p->p_lock && b->b_outline)
        for (auto *o = b->b_ob.o_outlet; o; o = flow::outlet_next(o)) {
            gfx::MoveTo(static_cast<int16_t>(b->b_rect.left + flow::outlet_xloc(o)),
                        static_cast<int16_t>(b->b_rect.bottom - 2));
            gfx::Line(9, 0);
        }
    if (!p->p_lock || b->b_outline) {
        if (b->b_drawfirstin) {
            gfx::MoveTo(b->b_rect.left, static_cast<int16_t>(b->b_rect.top + 1));
            gfx::Line(9, 0);
        }
        for (auto *i = b->b_ob.o_inlet; i; i = flow::inlet_next(i)) {
            gfx::MoveTo(static_cast<int16_t>(b->b_rect.left + flow::inlet_xloc(i)),
                        static_cast<int16_t>(b->b_rect.top + 1));
            gfx::Line(9, 0);
        }
    }
    gfx::PenNormal();
}

extern "C" {

void *patcher_setport(t_patcher *p)
{
    if (!p || !ispatcher(p))
        return nullptr;
    void *old = patcher_useport(p);
    // A caller gives back what it was handed: with no port before, the patcher's own.
    return old == reinterpret_cast<void *>(-1) ? port_current() : old;
}

void patcher_clip(t_patcher *p)
{
    if (!p || !ispatcher(p))
        return;
    static t_symbol *ps_boxclip = sym("boxclip");
    if (method m = owner_method(p, ps_boxclip)) {
        call_method<void *(void *)>(m, &p->p_vnewobj->b_ob);
        return;
    }
    if (!patcher_window_shown(p))
        return;
    t_rect r;
    wind_localrect(p->p_wind, &r);
    gfx::Rect g{r.top, r.left, r.bottom, r.right};
    gfx::ClipRect(&g);
}

void box_draw(t_box *b)
{
    t_patcher *p = b->b_patcher;
    draw_box(b, !p || !patcher_window_shown(p) || inks(p));
}

void box_click(t_box *b, t_point pt, long mods)
{
    short nodraw = box_nodraw(b);
    static t_symbol *ps_click = sym("click");
    if (method m = zgetfn(&b->b_ob, ps_click))
        call_method<void *(void *, t_point, long)>(m, &b->b_ob, pt, mods);
    if (!nodraw)
        box_enddraw(b);
}

void box_hilite(t_box *b, long on)
{
    if (!b || !live_contains(b))
        return;
    t_patcher *p = b->b_patcher;
    if (!ispatcher(p))
        return;
    void *old = patcher_useport(p);
    static t_symbol *ps_bhilite = sym("bhilite");
    if (old && !box_nodraw(b)) {
        send_box(b, ps_bhilite, on);
        if (on)
            box_draw(b);
        else
            box_erase(b);
        box_enddraw(b);
    }
    patcher_restoreport(old);
    b->b_hilited = on ? 1 : 0;
    if (on)
        p->p_hilited = b;
    else if (p->p_hilited == b) {
        p->p_hilited = nullptr;
        patcher_drawnow(p);
    }
}

} // extern "C"
