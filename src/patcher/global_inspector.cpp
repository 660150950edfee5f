// The floating inspector. Its window is an invisible-at-first patcher owned by the one global
// record, holding a title comment and an embedded patcher box into which the selected object's
// inspector is loaded (without a window of its own). Closing the window frees that patcher; the
// record stays and remembers where the window was.
#include "patcher/global_inspector.h"

#include <string>
#include <vector>

#include <qib/qib.h>

#include "kernel/live.h"
#include "kernel/method_table.h"
#include "patcher/bpatcher.h"
#include "patcher/closing.h"
#include "patcher/inspector.h"
#include "patcher/patcher.h"
#include "patcher/screen.h"
#include "patcher/window_settings.h"
#include "toolkit/window.h"

namespace qib {
namespace {

// Height of the title strip above the embedded box; an inspector 200 by 100 needs a window 200 by
// 118.
constexpr long kTitleHeight = 18;
constexpr int32_t kFloatingWindow = 0x4000; // the window flag of a floating window

// One record serves the whole program and outlives its window. Its pointers name things that can
// be freed elsewhere, hence the live_contains tests before they are followed.
struct Global {
    t_object g_ob;
    t_patcher *g_container;
    t_box *g_bp;
    t_box *g_comment;
    t_patcher *g_inspector;
    // The object to inspect. It is set together with g_selected and g_selpatcher, and the three
    // are forgotten together.
    void *g_owner;
    t_box *g_selected;
    t_patcher *g_selpatcher;
    t_point g_topleft;
    // How many objects the last report counted; the title uses it only when there is no owner.
    long g_count;
    // Set while global_selected swaps inspectors, so that reports arriving meanwhile are dropped.
    bool g_busy;
};

t_messlist *s_global_class = nullptr;
Global *s_global_instance = nullptr;

t_atom sym_atom(const char *s)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = gensym(s);
    return a;
}
t_atom long_atom(long n)
{
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = static_cast<t_atom_long>(n);
    return a;
}

// Takes null, so callers need not check that the record exists. The live test covers a container
// freed without the record being told.
bool open(const Global *g) { return g && g->g_container && live_contains(g->g_container); }

// Saves the window corner while the window can still be read, then forgets what the container
// held. Owner, box and patcher of the selection stay, so global_show can load the same inspector
// again.
void *global_pclose(Global *g, t_patcher *p)
{
    if (p != g->g_container)
        return nullptr;
    if (p->p_wind)
        g->g_topleft = t_point{p->p_wind->w_y1, p->p_wind->w_x1};
    g->g_container = nullptr;
    g->g_bp = nullptr;
    g->g_comment = nullptr;
    g->g_inspector = nullptr;
    return nullptr;
}

void global_vis(Global *) {}

void c_global(long)
{
    c_new(gensym("global"), nullptr, sizeof(Global), 0, 0);
    add_direct<&global_pclose>("pclose");
    add_direct<&global_vis>("vis");
}

Global *global_new()
{
    auto *g = static_cast<Global *>(obj_new(&s_global_class, reinterpret_cast<method>(c_global)));
    if (!g)
        return nullptr;
    g->g_container = nullptr;
    g->g_bp = g->g_comment = g->g_selected = nullptr;
    g->g_inspector = g->g_selpatcher = nullptr;
    g->g_owner = nullptr;
    g->g_topleft = t_point{100, 100};
    g->g_count = 0;
    g->g_busy = false;
    return g;
}

// Makes the record on first use, or again if it was freed. Only global_show calls this, so
// selections reported before the first show are not remembered.
Global *global_init()
{
    if (!s_global_instance || !live_contains(s_global_instance))
        s_global_instance = global_new();
    return s_global_instance;
}

void global_makecomment(Global *g)
{
    static t_symbol *ps_comment = gensym("comment");
    t_atom a[4] = {long_atom(3), long_atom(2), long_atom(500), long_atom((3L << 16) | 10)};
    void *b = typedmess(&g->g_container->p_ob, ps_comment, 4, a);
    g->g_comment = b && live_contains(b) ? static_cast<t_box *>(b) : nullptr;
}

void global_makebpatcher(Global *g)
{
    static t_symbol *ps_bpatcher = gensym("bpatcher");
    t_atom a[6] = {long_atom(0), long_atom(kTitleHeight), long_atom(100), long_atom(100), long_atom(0),
                   long_atom(0)};
    t_box *b = patcher_bpatcher(g->g_container, ps_bpatcher, 6, a);
    // The box starts empty; global_loadinspector gives it its real size once an inspector is
    // installed.
    g->g_bp = b && live_contains(b) ? b : nullptr;
}

// Opens the window at the remembered corner, 200 wide and 100 high. If no patcher can be made,
// g_container stays null, which is why global_show tests open() again.
void global_instantiate(Global *g)
{
    short l = g->g_topleft.h, t = g->g_topleft.v;
    t_patcher *p = vpatcher_new(l, t, l + 200, t + 100);
    if (!p)
        return;
    // Set before the title and box are made, since both are created through g_container.
    g->g_container = p;
    p->p_noedit = 1;
    p->p_assoc = &g->g_ob;
    if (t_wind *w = p->p_wind) {
        // A floating window: it stays above the documents.
        w->w_flags |= kFloatingWindow;
        w->w_proc = kWindKindFloating;
        w->w_scrollx = w->w_scrolly = 0;
        w->w_grow = 0;
        wind_settitle(w, "", 0);
    }
    global_makecomment(g);
    global_makebpatcher(g);
}

std::string class_of_box(t_box *b)
{
    if (!b || !live_contains(b))
        return "";
    // A box without an inner object is itself the object to name.
    t_object *o = b->b_firstin ? b->b_firstin : &b->b_ob;
    t_symbol *s = live_contains(o) ? ob_name(o) : nullptr;
    return s ? s->s_name : "";
}

// What the window shows may have gone away (its patcher closed) since it was selected.
void global_forget_gone(Global *g)
{
    // One dead pointer drops all three, since they describe one selection. g_count stays: with a
    // count of 1 and no box left, the title becomes "No Inspector".
    if ((g->g_owner && !live_contains(g->g_owner)) || (g->g_selected && !live_contains(g->g_selected)) ||
        (g->g_selpatcher && !live_contains(g->g_selpatcher))) {
        g->g_owner = nullptr;
        g->g_selected = nullptr;
        g->g_selpatcher = nullptr;
    }
}

// Words the title from the state the record is in now, so it must run after g_inspector is
// settled. A shown inspector comes first, then the reason an owner has none, then the selection
// count. A dial named vol reads "dial (vol) Inspector".
void global_setcomment(Global *g)
{
    global_forget_gone(g);
    if (!g->g_comment || !live_contains(g->g_comment))
        return;
    std::vector<std::string> words;
    std::string cls = g->g_owner ? std::string(ob_name(g->g_owner)->s_name) : "";
    if (g->g_inspector) {
        if (g->g_owner) {
            words.push_back(cls);
            t_symbol *name = nullptr;
            if (g->g_selected && patcher_boxname(g->g_selpatcher, g->g_selected, &name) && name)
                words.push_back(std::string("(") + name->s_name + ")");
            words.push_back("Inspector");
        } else
            words.push_back("");
    } else if (g->g_owner) {
        // Tested before the search for an open inspector, so a box that refuses the floating
        // window gets this wording either way.
        if (g->g_selected && g->g_selected->b_nofloatinsp)
            words = {"Use", "Get", "Info...", "to", "Inspect", cls};
        else if (inspector_searchpatcher(g->g_owner))
            words = {"Inspector", "Already", "Open", "for", cls};
        else
            words = {"No", "Inspector", "for", cls};
    } else if (g->g_count == 0)
        words = {"No", "Objects", "Selected"};
    else if (g->g_count >= 2)
        words = {"Multiple", "Objects", "Selected"};
    else if (g->g_count == 1 && g->g_selected)
        words = {"No", "Inspector", "for", class_of_box(g->g_selected)};
    else
        words = {"No", "Inspector"};
    // Each word travels as its own atom of one "set" message; every branch above leaves at least
    // one word.
    std::vector<t_atom> a;
    for (const std::string &w : words)
        a.push_back(sym_atom(w.c_str()));
    static t_symbol *ps_set = gensym("set");
    typedmess(&g->g_comment->b_ob, ps_set, static_cast<short>(a.size()), a.data());
}

// Resizes through the window keywords, keeping the top left corner. With the corner at 100, 100, a
// size of 300 by 168 sends "size 100 100 400 268", then "exec". The atom count includes the
// keyword itself.
void global_resize(Global *g, long width, long height)
{
    t_patcher *p = g->g_container;
    t_wind *w = p->p_wind;
    if (!w)
        return;
    t_atom size[5] = {sym_atom("size"), long_atom(w->w_x1), long_atom(w->w_y1), long_atom(w->w_x1 + width),
                      long_atom(w->w_y1 + height)};
    patcher_window_keyword(p, size[0].a_w.w_sym, 5, size);
    t_atom exec = sym_atom("exec");
    patcher_window_keyword(p, exec.a_w.w_sym, 1, &exec);
}

// Needs an open container. Without an owner, or when no inspector opens, the window keeps its size
// and only the title changes.
void global_loadinspector(Global *g)
{
    g->g_inspector = nullptr;
    global_forget_gone(g);
    if (g->g_owner && live_contains(g->g_owner))
        g->g_inspector = inspector_doopen(g->g_owner, g->g_selpatcher, g->g_selected, false);
    if (g->g_inspector && !g->g_bp) {
        // Nowhere to show it: it does not stay open on its own.
        patcher_close(g->g_inspector);
        g->g_inspector = nullptr;
    }
    if (g->g_inspector) {
        // The embedded box takes the patcher over and shows it at the inspector's window size.
        t_patcher *insp = g->g_inspector;
        long width = 200, height = 100;
        // Measured before bpatcher_install takes the patcher over; 200 by 100 stands in when it
        // has no window.
        if (insp->p_wind) {
            width = insp->p_wind->w_x2 - insp->p_wind->w_x1;
            height = insp->p_wind->w_y2 - insp->p_wind->w_y1;
        }
        bpatcher_install(g->g_bp, insp, nullptr);
        // The patcher may not survive the installation, so it is checked before being touched
        // again.
        if (live_contains(insp)) {
            insp->p_noedit = 1;
            c_box_size(g->g_bp, width, height, 0);
        } else
            g->g_inspector = nullptr;
        global_resize(g, width, height + kTitleHeight);
    }
    global_setcomment(g);
}

// The old inspector is embedded in the old box, so its pointer is dropped along with the box. A
// fresh box is then ready for the next one.
void global_remake(Global *g)
{
    if (g->g_bp && live_contains(g->g_bp))
        freeobject(g->g_bp);
    g->g_bp = nullptr;
    g->g_inspector = nullptr;
    global_makebpatcher(g);
}

} // namespace

t_patcher *global_container() { return open(s_global_instance) ? s_global_instance->g_container : nullptr; }
t_box *global_comment() { return open(s_global_instance) ? s_global_instance->g_comment : nullptr; }
t_box *global_bpatcher() { return open(s_global_instance) ? s_global_instance->g_bp : nullptr; }

void global_show()
{
    Global *g = global_init();
    if (!g)
        return;
    if (!open(g)) {
        global_instantiate(g);
        if (!open(g))
            return;
        // Loads whatever selection the record still holds. On the very first show there is none
        // and the count is 0, so the title reads "No Objects Selected".
        global_loadinspector(g);
    }
    static t_symbol *ps_front = gensym("front");
    typedmess(&g->g_container->p_ob, ps_front, 0, nullptr);
}

// Closes only the patcher; the record keeps the selection for the next global_show.
void global_hide()
{
    Global *g = s_global_instance;
    if (open(g))
        patcher_close(g->g_container);
}

void global_toggle()
{
    if (global_visible())
        global_hide();
    else
        global_show();
}

bool global_visible()
{
    const Global *g = s_global_instance;
    // An open container whose window is hidden counts as not visible, so global_toggle brings it
    // forward instead of closing it.
    return open(g) && g->g_container->p_wind && g->g_container->p_wind->w_vis;
}

// Compares the selected box only; it can be true while the title says there is no inspector.
bool global_inspecting(t_box *b) { return global_visible() && s_global_instance->g_selected == b; }

void global_selected(t_patcher *p, t_box *b, void *o, long count)
{
    Global *g = s_global_instance;
    if (!g || g->g_busy)
        return;
    // Stored ahead of the early returns, so the count follows even reports that change nothing
    // else.
    g->g_count = count;
    // Selecting something inside the floating window must not replace the inspector being used.
    if (open(g) && (p == g->g_container || patcher_inside(p, g->g_container)))
        return;
    // The same object again keeps its loaded inspector; a null object goes on, so that deselecting
    // empties the window.
    if (o && o == g->g_owner)
        return;
    g->g_busy = true;
    if (open(g)) {
        global_remake(g);
    }
    g->g_owner = o;
    g->g_selected = b;
    g->g_selpatcher = p;
    // With the window closed the selection is only remembered, and global_show loads it later.
    if (open(g))
        global_loadinspector(g);
    g->g_busy = false;
}

const char *global_menustring()
{
    return global_visible() ? "Hide Floating Inspector//" : "Show Floating Inspector//";
}

} // namespace qib
