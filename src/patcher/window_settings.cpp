// The window settings a patcher keeps in its window record: pending title, flags and frame set
// by "window" keywords and applied by "window" "exec", the answers to the "get" keywords, the
// window lines saved for a thispatcher object, and the patcher's enabled flag.
#include "patcher/window_settings.h"

#include <cstring>
#include <vector>

#include <qib/qib.h>

#include "kernel/live.h"
#include "kernel/method_table.h"
#include "kernel/trunc_long.h"
#include "patcher/closing.h"
#include "patcher/lines.h"

t_outlet *g_thispatcher_out = nullptr;
t_outlet *g_thispatcher_out2 = nullptr;

namespace qib {

namespace {

// Window flag bits.
constexpr long kGrow = 2, kClose = 16, kZoom = 2048, kFloat = 16384, kNomad = 262144;

enum Pending { kTitle, kFlagsChanged, kFrame, kCloseBox, kGrowBox, kZoomBox, kFloating, kNomadic };

t_symbol *sym(const char *s) { return gensym(s); }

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

void apply_flag(long &flags, signed char way, long bit)
{
    if (way > 0)
        flags |= bit;
    else if (way < 0)
        flags &= ~bit;
}

void window_exec(t_patcher *p)
{
    PatcherWindow *w = p->p_wind;
    signed char *ww = p->p_willwinds;
    bool hidden = false;
    if (ww[kTitle] || ww[kFlagsChanged]) {
        // Rebuilding the window hides it without the closebang a user's close sends.
        if (w->vis) {
            p->p_windowchanging = 1;
            w->vis = false;
            p->p_windowchanging = 0;
            hidden = true;
        }
        if (ww[kTitle])
            w->untitled = ww[kTitle] > 0;
        apply_flag(w->flags, ww[kCloseBox], kClose);
        if (ww[kGrowBox] > 0 && !w->untitled)
            w->flags |= kGrow;
        else if (ww[kGrowBox] < 0)
            w->flags &= ~kGrow;
        apply_flag(w->flags, ww[kZoomBox], kZoom);
        apply_flag(w->flags, ww[kFloating], kFloat);
        apply_flag(w->flags, ww[kNomadic], kNomad);
    }
    if (hidden)
        p->p_traceactive = 1;
    if (ww[kFrame]) {
        w->x1 = p->p_willframe[0];
        w->y1 = p->p_willframe[1];
        w->x2 = p->p_willframe[2];
        w->y2 = p->p_willframe[3];
    }
    if (hidden)
        w->vis = true;
    std::memset(p->p_willwinds, 0, sizeof p->p_willwinds);
}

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

std::vector<t_atom> flag_words(PatcherWindow *w)
{
    bool grow = !w->untitled && (w->flags & kGrow);
    return {sym_atom("flags"), sym_atom(grow ? "grow" : "nogrow"),
            sym_atom(w->flags & kClose ? "close" : "noclose"), sym_atom(w->flags & kZoom ? "zoom" : "nozoom"),
            sym_atom(w->flags & kFloat ? "float" : "nofloat")};
}
std::vector<t_atom> size_words(PatcherWindow *w)
{
    return {sym_atom("size"), long_atom(w->x1), long_atom(w->y1), long_atom(w->x2), long_atom(w->y2)};
}
std::vector<t_atom> title_words(PatcherWindow *w) { return {sym_atom(w->untitled ? "notitle" : "title")}; }

// The folder of the patcher's file, as its path name, out of thispatcher's right outlet.
void *patcher_path(t_patcher *p)
{
    if (!p->p_wind || !p->p_wind->vol || !g_thispatcher_out2)
        return nullptr;
    char name[QIB_MAX_PATH_CHARS];
    if (path_topathname(p->p_wind->vol, "", name) != 0)
        return nullptr;
    std::size_t n = std::strlen(name);
    // A folder's name without the separator that ends it, unless it is the root itself.
    if (n > 1 && name[n - 1] == '/' && name[n - 2] != ':')
        name[n - 1] = 0;
    long was = lockout_set(1);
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
    if (!ispatcher(p) || !p->p_wind || !p->p_wind->vis)
        return nullptr;
    if (p->p_vnewobj || p->p_parent || p->p_wind->refcount) {
        p->p_wind->vis = false;
        if (!p->p_windowchanging)
            patcher_closebang(p);
        return nullptr;
    }
    patcher_close(p);
    return nullptr;
}

void *patcher_wclose(t_patcher *p)
{
    if (p->p_wind && p->p_wind->vis)
        defer_low(p, to_method(patcher_dowclose), nullptr, 0, nullptr);
    return nullptr;
}

void *patcher_dblclick(t_patcher *p)
{
    if (p->p_wind)
        p->p_wind->vis = true;
    return nullptr;
}

} // namespace

void patcher_window_keyword(t_patcher *p, t_symbol *kw, long argc, t_atom *argv)
{
    PatcherWindow *w = p->p_wind;
    if (!w)
        return;
    signed char *ww = p->p_willwinds;
    const char *k = kw->s_name;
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
        ww[kFrame] = ok ? 1 : 0;
        if (ok)
            for (int i = 0; i < 4; ++i)
                p->p_willframe[i] = clamp16(r[i]);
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
    PatcherWindow *w = p->p_wind;
    if (!w)
        return;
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
    std::vector<t_object *> objects;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_firstin)
            objects.push_back(b->b_firstin);
    for (t_object *o : objects) {
        if (!live_contains(o))
            continue;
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
}

} // namespace qib
