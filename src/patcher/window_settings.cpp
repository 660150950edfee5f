// The window settings a patcher keeps in its window record: pending title, flags and frame set
// by "window" keywords and applied by "window" "exec", the answers to the "get" keywords, the
// window lines saved for a thispatcher object, and the patcher's enabled flag.
#include "patcher/window_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <qib/qib.h>

#include "kernel/live.h"
#include "kernel/method_table.h"
#include "kernel/trunc_long.h"
#include "patcher/closing.h"
#include "patcher/lines.h"
#include "patcher/screen.h"
#include "platform/host/host.h"

t_outlet *g_thispatcher_out = nullptr;
t_outlet *g_thispatcher_out2 = nullptr;

namespace qib {

namespace {

// Window flag bits.
constexpr long kGrow = 2, kClose = 16, kZoom = 2048, kFullScreen = 8192, kFloat = 16384, kNomad = 262144;

// Indexes into p_willwinds. A slot holds 1 for on, -1 for off and 0 for no change asked;
// kFlagsChanged and kFrame are only ever 0 or 1. kTitle runs the other way round from its name: 1
// asks for no title bar, -1 for one.
enum Pending { kTitle, kFlagsChanged, kFrame, kCloseBox, kGrowBox, kZoomBox, kFloating, kNomadic };

t_symbol *sym(const char *s) { return gensym(s); }

// Takes long and float atoms, the float cut to a whole number by trunc_long. For any other type it
// answers false and leaves out as it was, so callers must not read out then.
bool number(const t_atom &a, long &out)
{
    if (a.a_type == A_LONG)
        out = static_cast<long>(a.a_w.w_long);
    else if (a.a_type == A_FLOAT)
        out = static_cast<long>(trunc_long(a.a_w.w_float));
    else
        return false;
    return true;
}

short clamp16(long v) { return static_cast<short>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// A way of 0 leaves the bit alone, which is how a flag nobody mentioned keeps its value through
// "exec".
void apply_flag(long &flags, signed char way, long bit)
{
    if (way > 0)
        flags |= bit;
    else if (way < 0)
        flags &= ~bit;
}

// The window kind of a titled window: 512 with flag 256, else 2 with flag 512, else 0.
short titled_kind(long flags) { return (flags & 256) ? 512 : (flags & 512) ? 2 : 0; }

bool untitled(const t_wind *w) { return w->w_proc == kWindKindPlain || w->w_frame; }

// Applies what the keywords left in p_willwinds and p_willframe: title and flags first, then the
// frame. A window that was on screen is hidden for the first part and shown again just once, after
// the frame when one is pending, so it reappears already in its new place.
void window_exec(t_patcher *p)
{
    t_wind *w = p->p_wind;
    signed char *ww = p->p_willwinds;
    bool hidden = false;
    if (ww[kTitle] || ww[kFlagsChanged]) {
        // Rebuilding the window hides it without the closebang a user's close sends.
        if (patcher_window_shown(p)) {
            patcher_rebuildhide(p);
            hidden = true;
        }
        long flags = w->w_flags;
        // Without a pending title keyword the window keeps the kind it has: "flags nogrow" alone
        // on an untitled window leaves it untitled.
        bool notitle = ww[kTitle] ? ww[kTitle] > 0 : untitled(w);
        if (notitle) {
            w->w_proc = kWindKindPlain;
            w->w_grow = 0;
            w->w_frame = 1;
            w->w_scrollx = w->w_scrolly = 0;
        } else {
            // The kind, grow box and scroll bars are first derived from the flags as they stood;
            // the pending words below then change both these fields and the local copy of the
            // flags, which is stored at the end.
            w->w_proc = (flags & kFloat) ? kWindKindFloating : titled_kind(flags);
            w->w_grow = (flags & kGrow) ? 1 : 0;
            w->w_frame = 0;
            w->w_scrollx = (flags & 4) && (flags & kGrow);
            w->w_scrolly = (flags & 8) && (flags & kGrow);
        }
        if (ww[kCloseBox]) {
            w->w_close = ww[kCloseBox] > 0;
            apply_flag(flags, ww[kCloseBox], kClose);
        }
        // An untitled window takes no grow box, and the request then leaves the kGrow flag
        // unchanged too. Turning the box off works for both kinds.
        if (ww[kGrowBox] > 0 && !notitle) {
            w->w_grow = 1;
            w->w_scrollx = (flags & 4) != 0;
            w->w_scrolly = (flags & 8) != 0;
            flags |= kGrow;
        } else if (ww[kGrowBox] < 0) {
            w->w_grow = 0;
            w->w_scrollx = w->w_scrolly = 0;
            flags &= ~kGrow;
        }
        if (ww[kZoomBox]) {
            w->w_zoom = ww[kZoomBox] > 0;
            apply_flag(flags, ww[kZoomBox], kZoom);
        }
        // Comes after the title step because it overrides the kind chosen there. An untitled
        // window made floating keeps w_frame at 1, so untitled() still answers true for it.
        if (ww[kFloating] > 0) {
            w->w_proc = kWindKindFloating;
            flags |= kFloat;
        } else if (ww[kFloating] < 0) {
            flags &= ~kFloat;
            w->w_proc = notitle ? kWindKindPlain : titled_kind(flags);
        }
        apply_flag(flags, ww[kNomadic], kNomad);
        w->w_flags = static_cast<int32_t>(flags);
    }
    if (hidden) {
        p->p_traceactive = 1;
        // With a frame pending, showing the window waits until the new coordinates are stored
        // below.
        if (!ww[kFrame])
            patcher_vis(p);
    }
    if (ww[kFrame]) {
        short *f = p->p_willframe;
        if (patcher_window_shown(p)) {
            // Only a change of width or height needs a resize and redraw. Going from 100 100 400
            // 300 to 150 120 450 320 keeps 300 by 200, so the window is just moved.
            bool resized = f[2] - f[0] != w->w_x2 - w->w_x1 || f[3] - f[1] != w->w_y2 - w->w_y1;
            host::host().move_window(w->w_wptr, f[0], f[1]);
            if (resized) {
                host::host().size_window(w->w_wptr, f[2] - f[0], f[3] - f[1]);
                patcher_invalidate(p);
            }
        }
        w->w_x1 = f[0];
        w->w_y1 = f[1];
        w->w_x2 = f[2];
        w->w_y2 = f[3];
        if (hidden)
            patcher_vis(p);
        else if (patcher_window_shown(p))
            patcher_chkscroll(p);
    }
    // Each request is used once: a second "exec" with no keyword in between finds all slots 0 and
    // changes nothing.
    std::memset(p->p_willwinds, 0, sizeof p->p_willwinds);
}

// The rectangle of the screen that holds most of the window.
t_rect screen_of(const t_wind *w)
{
    const auto &screens = host::host().screens();
    t_rect best = screens.empty() ? t_rect{0, 0, 768, 1024} : screens.front().bounds;
    // Starting below zero lets the first screen win even with no overlap, so a window lying off
    // every screen gets the first one. On a tie the earlier screen stays.
    long most = -1;
    for (const auto &s : screens) {
        long l = std::max<long>(s.bounds.left, w->w_x1), r = std::min<long>(s.bounds.right, w->w_x2);
        long t = std::max<long>(s.bounds.top, w->w_y1), b = std::min<long>(s.bounds.bottom, w->w_y2);
        long area = (r > l && b > t) ? (r - l) * (b - t) : 0;
        if (area > most) {
            most = area;
            best = s.bounds;
        }
    }
    return best;
}

// A pending frame within the desktop: a file cannot ask for a window larger than it.
void set_frame(t_patcher *p, long l, long t, long r, long b)
{
    t_rect d = screen_of(p->p_wind);
    const auto &screens = host::host().screens();
    // Widens d from the window's own screen to the rectangle around all screens.
    for (const auto &s : screens) {
        d.top = std::min(d.top, s.bounds.top);
        d.left = std::min(d.left, s.bounds.left);
        d.bottom = std::max(d.bottom, s.bounds.bottom);
        d.right = std::max(d.right, s.bounds.right);
    }
    long dw = d.right - d.left, dh = d.bottom - d.top;
    // The left and top edges are settled first, since the limits of the right and bottom depend on
    // them. On a single 1024 by 768 screen at the origin, 100 100 5000 400 becomes 100 100 1124
    // 400: the right edge may lie at most one desktop width from the left.
    l = std::clamp<long>(l, d.left - dw, d.right);
    t = std::clamp<long>(t, d.top - dh, d.bottom);
    r = std::clamp<long>(r, l, l + dw);
    b = std::clamp<long>(b, t, t + dh);
    p->p_willframe[0] = clamp16(l);
    p->p_willframe[1] = clamp16(t);
    p->p_willframe[2] = clamp16(r);
    p->p_willframe[3] = clamp16(b);
    p->p_willwinds[kFrame] = 1;
}

// Only makes a frame pending; the window moves at the next "exec". A number after the keyword
// chooses, nonzero for filling the screen and 0 for going back. Without one it toggles, and a
// window whose four edges all lie within 10 pixels of its screen's counts as already zoomed.
void window_zoom(t_patcher *p, long argc, t_atom *argv)
{
    t_wind *w = p->p_wind;
    t_rect s = screen_of(w);
    bool in;
    long way;
    if (argc >= 2 && number(argv[1], way)) {
        in = way != 0;
    } else {
        bool near = std::abs(w->w_x1 - s.left) <= 10 && std::abs(w->w_y1 - s.top) <= 10 &&
                    std::abs(w->w_x2 - s.right) <= 10 && std::abs(w->w_y2 - s.bottom) <= 10;
        in = !near;
    }
    if (in) {
        // The present rectangle is kept for the way back. w_oldsize is shared with full screen,
        // which saves its own rectangle there.
        w->w_oldsize = host::make_rect(w->w_y1, w->w_x1, w->w_y2, w->w_x2);
        set_frame(p, s.left, s.top, s.right, s.bottom);
    } else if (w->w_oldsize.right > w->w_oldsize.left && w->w_oldsize.bottom > w->w_oldsize.top) {
        set_frame(p, w->w_oldsize.left, w->w_oldsize.top, w->w_oldsize.right, w->w_oldsize.bottom);
    }
}

// Without an outlet, as when no thispatcher is forwarding a message, the answer is dropped. The
// lockout is put back to its former value rather than to 0, so a caller that had already set it
// keeps it.
void answer(t_outlet *o, std::vector<t_atom> atoms)
{
    if (!o)
        return;
    long was = lockout_set(1);
    outlet_anything(o, sym("window"), static_cast<short>(atoms.size()), atoms.data());
    lockout_set(was);
}

t_atom sym_atom(const char *s)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = sym(s);
    return a;
}
t_atom long_atom(long n)
{
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = n;
    return a;
}

// Describes the window as it stands, not what is pending. The list begins with its keyword, so the
// same words serve as an answer and as a saved line that patcher_window_keyword can read back.
std::vector<t_atom> flag_words(t_wind *w)
{
    return {sym_atom("flags"), sym_atom(w->w_grow ? "grow" : "nogrow"),
            sym_atom(w->w_close ? "close" : "noclose"), sym_atom(w->w_zoom ? "zoom" : "nozoom"),
            sym_atom(w->w_flags & kFloat ? "float" : "nofloat")};
}
std::vector<t_atom> size_words(t_wind *w)
{
    return {sym_atom("size"), long_atom(w->w_x1), long_atom(w->w_y1), long_atom(w->w_x2), long_atom(w->w_y2)};
}
std::vector<t_atom> title_words(t_wind *w) { return {sym_atom(untitled(w) ? "notitle" : "title")}; }

// The folder of the patcher's file, as its path name, out of thispatcher's right outlet.
void *patcher_path(t_patcher *p)
{
    if (!p->p_wind || !p->p_wind->w_vol || !g_thispatcher_out2)
        return nullptr;
    char name[QIB_MAX_PATH_CHARS];
    if (path_topathname(p->p_wind->w_vol, "", name) != 0)
        return nullptr;
    std::size_t n = std::strlen(name);
    // A folder's name without the separator that ends it, unless it is the root itself.
    if (n > 1 && name[n - 1] == '/' && name[n - 2] != ':')
        name[n - 1] = 0;
    long was = lockout_set(1);
    // The path itself is the message name, with no arguments after it.
    outlet_anything(g_thispatcher_out2, sym(name), 0, nullptr);
    lockout_set(was);
    return nullptr;
}

void *patcher_setrock(t_patcher *p, long on, long recurse)
{
    patcher_rock(p, on, recurse);
    return nullptr;
}
void *patcher_wrock(t_patcher *p)
{
    patcher_rock(p, !p->p_enabled, 0);
    return nullptr;
}

// Closing a patcher's window: a document closes; a subpatcher's window is hidden, which sends
// its closebang.
void *patcher_dowclose(t_patcher *p, t_symbol *, long, t_atom *)
{
    // This runs later than the "wclose" that queued it, when the patcher may be gone or its window
    // already hidden, so both are checked again.
    if (!ispatcher(p) || !patcher_window_shown(p))
        return nullptr;
    if (p->p_vnewobj || p->p_parent || p->p_wind->w_refcount) {
        // The window's own close: "invis" (closebang) and then hidden.
        wind_close(p->p_wind);
        return nullptr;
    }
    patcher_close(p);
    return nullptr;
}

void *patcher_wclose(t_patcher *p)
{
    if (patcher_window_shown(p))
        defer_low(p, to_method(patcher_dowclose), nullptr, 0, nullptr);
    return nullptr;
}

// Lets full screen use the ordinary keywords, which patcher_window_keyword ignores while
// kFullScreen is set. The bit is taken out for the call and then put back as it was, whatever
// "exec" did to the other flags.
void send_window(t_patcher *p, std::vector<t_atom> words)
{
    t_wind *w = p->p_wind;
    long was = w->w_flags;
    w->w_flags &= ~kFullScreen; // the patcher's own settings pass
    patcher_window_keyword(p, words[0].a_w.w_sym, static_cast<long>(words.size()), words.data());
    w->w_flags = static_cast<int32_t>((w->w_flags & ~kFullScreen) | (was & kFullScreen));
}

void *patcher_dofullscreen(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    if (!ispatcher(p) || !p->p_wind || argc < 1 || argv[0].a_type != A_LONG)
        return nullptr;
    t_wind *w = p->p_wind;
    if (argv[0].a_w.w_long) {
        // Entering twice must do nothing, or the screen-sized rectangle would replace the one
        // saved for the way back.
        if (w->w_flags & kFullScreen)
            return nullptr;
        host::host().set_menubar_visible(false);
        t_rect s = screen_of(w);
        // The kind and the rectangle must both be saved before "exec", the step that overwrites
        // them; "notitle" and "size" only set pending values.
        w->w_oldproc = w->w_proc;
        send_window(p, {sym_atom("notitle")});
        w->w_oldsize = host::make_rect(w->w_y1, w->w_x1, w->w_y2, w->w_x2);
        send_window(p, {sym_atom("size"), long_atom(s.left), long_atom(s.top), long_atom(s.right),
                        long_atom(s.bottom)});
        send_window(p, {sym_atom("exec")});
        w->w_flags |= kFullScreen;
        return nullptr;
    }
    const t_rect o = w->w_oldsize;
    // An empty saved rectangle gives nothing to return to, so the window and the menu bar are left
    // as they are.
    if (o.right <= o.left || o.bottom <= o.top)
        return nullptr;
    host::host().set_menubar_visible(true);
    w->w_flags &= ~kFullScreen;
    w->w_proc = w->w_oldproc;
    send_window(
        p, {sym_atom("size"), long_atom(o.left), long_atom(o.top), long_atom(o.right), long_atom(o.bottom)});
    // The restored kind decides only between untitled and titled here. window_exec works the kind
    // out afresh, and for a titled window it takes it from the flags.
    p->p_willwinds[kTitle] = w->w_proc == kWindKindPlain ? 1 : -1;
    p->p_willwinds[kFlagsChanged] = 1;
    send_window(p, {sym_atom("exec")});
    return nullptr;
}

void *patcher_fullscreen(t_patcher *p, long way)
{
    t_atom a = long_atom(way ? 1 : 0);
    defer_low(p, to_method(patcher_dofullscreen), nullptr, 1, &a);
    return nullptr;
}

void *patcher_dblclick(t_patcher *p)
{
    patcher_vis(p);
    return nullptr;
}

} // namespace

// "title", "notitle", "flags", "size" and "zoom" only record a request that waits for "exec";
// "scroll" and the "get" words act at once. argv[0] is the keyword itself, so its arguments start
// at argv[1].
void patcher_window_keyword(t_patcher *p, t_symbol *kw, long argc, t_atom *argv)
{
    t_wind *w = p->p_wind;
    if (!w)
        return;
    signed char *ww = p->p_willwinds;
    const char *k = kw->s_name;
    // Full screen answers questions and scrolls; every other keyword waits until it ends.
    if ((w->w_flags & kFullScreen) && std::strcmp(k, "gettitle") && std::strcmp(k, "getsize") &&
        std::strcmp(k, "getflags") && std::strcmp(k, "scroll"))
        return;
    if (!std::strcmp(k, "title") || !std::strcmp(k, "notitle")) {
        ww[kTitle] = k[0] == 'n' ? 1 : -1;
    } else if (!std::strcmp(k, "flags")) {
        static const struct {
            const char *word;
            Pending which;
            signed char way;
        } kWords[] = {{"grow", kGrowBox, 1},      {"nogrow", kGrowBox, -1},   {"close", kCloseBox, 1},
                      {"noclose", kCloseBox, -1}, {"zoom", kZoomBox, 1},      {"nozoom", kZoomBox, -1},
                      {"float", kFloating, 1},    {"nofloat", kFloating, -1}, {"nomad", kNomadic, 1},
                      {"nonomad", kNomadic, -1}};
        // Unknown words and atoms that are not symbols are skipped. Of two opposite words the
        // later wins: "flags grow nogrow" leaves kGrowBox at -1. Requests from earlier "flags"
        // messages stay pending unless named again.
        for (long i = 1; i < argc; ++i) {
            if (argv[i].a_type != A_SYM)
                continue;
            for (const auto &f : kWords)
                if (!std::strcmp(argv[i].a_w.w_sym->s_name, f.word)) {
                    ww[f.which] = f.way;
                    ww[kFlagsChanged] = 1;
                }
        }
    } else if (!std::strcmp(k, "size")) {
        long r[4];
        bool ok = argc == 5;
        for (int i = 0; ok && i < 4; ++i)
            ok = number(argv[i + 1], r[i]);
        // An inverted rectangle is refused like a wrong count: no frame is pending.
        ok = ok && r[2] >= r[0] && r[3] >= r[1];
        // The earlier request is dropped before the new one is judged, so "size 0 0 400 300"
        // followed by "size 5" leaves no frame for "exec".
        ww[kFrame] = 0;
        if (ok)
            set_frame(p, r[0], r[1], r[2], r[3]);
    } else if (!std::strcmp(k, "zoom")) {
        window_zoom(p, argc, argv);
    } else if (!std::strcmp(k, "scroll")) {
        long x = 0, y = 0;
        // A missing or non-numeric x resets both offsets, a bad y only its own: "scroll 20" gives
        // 20 and 0. The offsets are stored for a hidden window too.
        if (argc < 2 || !number(argv[1], x))
            x = y = 0;
        else if (argc < 3 || !number(argv[2], y))
            y = 0;
        w->w_xoffset = clamp16(x);
        w->w_yoffset = clamp16(y);
        if (patcher_window_shown(p))
            patcher_scroll(p);
    } else if (!std::strcmp(k, "exec")) {
        window_exec(p);
    } else if (!std::strcmp(k, "getsize")) {
        answer(g_thispatcher_out, size_words(w));
    } else if (!std::strcmp(k, "getflags")) {
        answer(g_thispatcher_out, flag_words(w));
    } else if (!std::strcmp(k, "gettitle")) {
        answer(g_thispatcher_out, title_words(w));
    }
}

void patcher_savewindow(t_patcher *p, t_binbuf *b, t_symbol *head)
{
    t_wind *w = p->p_wind;
    if (!w)
        return;
    // The order matters when the lines are read back: the first three only set pending values, and
    // "exec" must come last to apply them together.
    const std::vector<t_atom> lines[] = {flag_words(w), size_words(w), title_words(w), {sym_atom("exec")}};
    for (const std::vector<t_atom> &words : lines) {
        std::vector<t_atom> line;
        t_atom h;
        h.a_type = A_SYM;
        h.a_w.w_sym = head;
        line.push_back(h);
        line.push_back(sym_atom("window"));
        line.insert(line.end(), words.begin(), words.end());
        binbuf_insert(b, nullptr, static_cast<short>(line.size()), line.data());
    }
}

void patcher_rock(t_patcher *p, long on, long recurse)
{
    if (!ispatcher(p))
        return;
    p->p_enabled = on ? 1 : 0;
    static t_symbol *ps_enable = gensym("enable");
    // The objects are gathered before any message goes out, because an "enable" method may change
    // the box list. An object freed by an earlier one's method is then caught by live_contains and
    // passed over.
    std::vector<t_object *> objects;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_firstin)
            objects.push_back(b->b_firstin);
    for (t_object *o : objects) {
        if (!live_contains(o))
            continue;
        // A patcher inside never gets "enable" from here: with recurse it is handled by its own
        // call, which sets its flag and reaches its boxes, and otherwise it is left alone.
        if (ispatcher(o)) {
            if (recurse)
                patcher_rock(reinterpret_cast<t_patcher *>(o), on, recurse);
        } else if (method m = zgetfn(o, ps_enable)) {
            call_method<void *(void *, intptr_t)>(m, o, p->p_enabled);
        }
    }
}

void add_patcher_window_methods()
{
    add_method<&patcher_path>("path");
    add_direct<&patcher_setrock>("setrock");
    add_direct<&patcher_wrock>("rock");
    add_method<&patcher_wclose>("wclose");
    add_direct<&patcher_dblclick>("dblclick");
    add_direct<&patcher_dblclick>("wvis");
    add_method<&patcher_fullscreen>("fullscreen");
}

} // namespace qib
