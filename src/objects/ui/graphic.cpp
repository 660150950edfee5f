// The graphic window: a named plain window whose picture is kept in an off-screen buffer that
// plug-ins draw into with sprites (media/sprite.cpp). Boxes of one name share the window and its
// buffer; the name names the first of them. When the graphic that owns the window goes while
// others of its name remain, the window, its events and the buffer pass to one of them; the last
// one frees both. Main thread only.
#include <qib/qib.h>

#include <cstdio>

#include "objects/class_util.h"
#include "kernel/live.h"
#include "kernel/registry.h"
#include "platform/gfx/draw.h"
#include "platform/host/host.h"
#include "toolkit/cursors.h"
#include "toolkit/window.h"

namespace qib::ui {
namespace {

// Takes the untyped port that wind_setport returns, so callers can save the current port, switch
// to the window's and put the old one back.
void port_set(void *port) { gfx::SetPort(static_cast<gfx::GrafPtr>(port)); }

// In both pairs the resizable value is the plain one plus 512, and the values for boxes are those
// for gwind_new plus 16.
constexpr long kFlagsPlain = 209, kFlagsResizable = 721;           // made by a box
constexpr long kFlagsOwnedPlain = 193, kFlagsOwnedResizable = 705; // made by gwind_new

// Null until register_graphic installs the class; is_gwind answers false up to then.
t_messlist *s_gwind = nullptr;
t_gwind *s_list = nullptr; // every graphic, the newest first
short s_counter = 0;       // for the generated names

// The shared palette: the application's colour table when it has one, else black and white.
struct Palette {
    gfx::RGBColor colors[2];
};
void *gwind_palette()
{
    // One static pair, black at index 0 and white at index 1, is handed to every graphic, so none
    // of them owns it or may free it.
    static Palette p{{{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}}};
    return &p;
}

bool is_gwind(const void *o)
{
    // The order of the tests matters: o_messlist may be read only after live_contains has found
    // the pointer, since callers pass in pointers that may already have been freed.
    return o && s_gwind && live_contains(o) && static_cast<const t_object *>(o)->o_messlist == s_gwind + 1;
}

void link(t_gwind *x)
{
    x->g_next = s_list;
    s_list = x;
}

void unlink(t_gwind *x)
{
    // Walks the links themselves rather than the nodes, so removing the head needs no special
    // case. A graphic that is not in the list just gets its g_next cleared.
    for (t_gwind **at = &s_list; *at; at = &(*at)->g_next)
        if (*at == x) {
            *at = x->g_next;
            break;
        }
    x->g_next = nullptr;
}

bool window_live(const t_gwind *x) { return x->g_wind && wind_is_live(x->g_wind); }

// Needs a non-null g_wind, which both callers check. A window that is not visible yet keeps
// g_inited at 0; gwind_open finishes the job when the window first shows.
void gwind_init(t_gwind *x)
{
    x->g_inited = 0;
    x->g_last = t_point{0, 0};
    x->g_mousein = 0;
    wind_filename(x->g_wind, x->g_sym->s_name, 0, 0);
    if (x->g_wind->w_vis) {
        void *was = wind_setport(x->g_wind);
        x->g_palette = gwind_palette();
        x->g_inited = 1;
        port_set(was);
    }
}

void gwind_offscreen(t_gwind *x)
{
    if (x->g_off) {
        post("graphic: offscreen already exists");
        return;
    }
    // off_new is given the window's port, so the window must be on the screen first. On failure
    // g_off stays null, and the handlers that use the buffer test for that.
    if (!window_live(x) || !x->g_wind->w_vis) {
        qib_error("graphic: window must be visible to initialize offscreen");
        return;
    }
    void *was = wind_setport(x->g_wind);
    x->g_off = off_new(wind_sysport(x->g_wind));
    port_set(was);
}

// Fills in each field but neither links the graphic nor binds its name; the callers do both,
// because a graphic that joins an existing name must not take the binding over.
t_gwind *make(t_symbol *name)
{
    auto *x = static_cast<t_gwind *>(obj_new(&s_gwind, nullptr));
    if (!x)
        return nullptr;
    x->g_wind = nullptr;
    x->g_style = 0;
    x->g_last = t_point{0, 0};
    x->g_palette = nullptr;
    x->g_inited = x->g_mousein = 0;
    x->g_sym = name;
    x->g_assoc = nullptr;
    x->g_off = nullptr;
    x->g_next = nullptr;
    return x;
}

// Every view of the window, this one included.
template <class F> void each_view(t_gwind *x, F &&f)
{
    // The callback must not unlink the graphic it is given: g_next is read after the call, and
    // unlink clears it, which would end the walk early.
    for (t_gwind *g = s_list; g; g = g->g_next)
        if (g->g_wind == x->g_wind)
            f(g);
}

// Only a click with the Command key held does anything: it drags the whole window, whatever its
// style.
void *gwind_click(t_gwind *x, t_point pt, long, long modifiers)
{
    if (!(modifiers & QIB_MOD_CMD) || !window_live(x) || !x->g_wind->w_wptr)
        return nullptr;
    t_wind *w = x->g_wind;
    // The click is relative to the window, the drag needs screen coordinates. With the window's
    // corner at v 100, h 40, a click at v 10, h 20 becomes v 110, h 60.
    t_point global{static_cast<short>(pt.v + w->w_y1), static_cast<short>(pt.h + w->w_x1)};
    t_rect limit{};
    for (const auto &s : host::host().screens()) {
        t_rect b = s.bounds, u;
        // The first screen replaces the empty starting rectangle instead of being merged with it;
        // a merge would pull the point 0, 0 into the limit even when no screen covers it.
        if (host::width(limit) <= 0)
            u = b;
        else
            u = host::make_rect(std::min(limit.top, b.top), std::min(limit.left, b.left),
                                std::max(limit.bottom, b.bottom), std::max(limit.right, b.right));
        limit = u;
    }
    // Keeps the drag four units inside the joined screens: top 0, left 0, bottom 1080, right 1920
    // becomes 4, 4, 1076, 1916.
    limit = host::make_rect(static_cast<short>(limit.top + 4), static_cast<short>(limit.left + 4),
                            static_cast<short>(limit.bottom - 4), static_cast<short>(limit.right - 4));
    t_point to = host::host().drag_window(w->w_wptr, global, limit);
    // The result is taken as the window's new top left corner. Adding one offset to both edges
    // keeps the size: moving from left 40, right 350 to left 60 gives an offset of 20 and a right
    // edge of 370.
    short dh = static_cast<short>(to.h - w->w_x1), dv = static_cast<short>(to.v - w->w_y1);
    w->w_x1 += dh, w->w_x2 += dh, w->w_y1 += dv, w->w_y2 += dv;
    return nullptr;
}

void *gwind_update(t_gwind *x)
{
    if (x->g_off)
        offscreen_update(x->g_off);
    return nullptr;
}

void *gwind_activate(t_gwind *x, long on)
{
    if (!on)
        x->g_mousein = 0;
    return nullptr;
}

void *gwind_wsize(t_gwind *x, long, long)
{
    if (!x->g_off)
        return nullptr;
    // The buffer is resized first and then erased between PreparePort and CleanupPort, so the
    // picture drawn before the resize is not kept.
    off_size(x->g_off);
    PreparePort(x->g_off);
    EraseOffScreen(x->g_off);
    CleanupPort(x->g_off);
    return nullptr;
}

void *gwind_idle(t_gwind *x, t_point, long inside)
{
    if (!inside)
        return nullptr;
    // The four-way cursor appears only when the graphic has a non-zero style and the Command key
    // is down at this moment; otherwise the arrow is set again.
    if (x->g_style && (host::host().current_modifiers() & QIB_MOD_CMD))
        fourgrowcursor();
    else
        arrowcursor();
    return nullptr;
}

// Handled as an idle call with the mouse inside, so both messages choose the cursor by the same
// rule.
void *gwind_cursor(t_gwind *x, t_point pt, long, long) { return gwind_idle(x, pt, 1); }

void *gwind_open(t_gwind *x)
{
    if (!window_live(x))
        return nullptr;
    t_wind *w = x->g_wind;
    bool was_visible = w->w_vis;
    wind_vis(w);
    // Only a change from hidden to visible sets up the views. w_vis is read again after wind_vis,
    // so a window that did not show is left alone.
    if (!was_visible && w->w_vis) {
        void *was = wind_setport(w);
        each_view(x, [](t_gwind *g) {
            g->g_palette = gwind_palette();
            g->g_inited = 1;
        });
        port_set(was);
    }
    // Undoes what hidden did: the buffer gets the window's port as its destination again. The
    // views share one buffer, so doing this through one of them serves them all.
    if (x->g_off && w->w_vis)
        off_setdest(x->g_off, wind_sysport(w));
    return nullptr;
}

// The window is gone from the screen: its port with it, so copies stop until it shows again.
void hidden(t_gwind *x)
{
    if (x->g_off)
        off_setdest(x->g_off, nullptr);
}

void deferred_close(t_gwind *x, t_symbol *, short, t_atom *)
{
    // The call was deferred, so the graphic or its window may have gone in the meantime; both are
    // checked again before use.
    if (!is_gwind(x) || !window_live(x))
        return;
    hidden(x);
    wind_invis(x->g_wind);
}

// Closing only hides the window. The window, the buffer and the graphic stay, and "open" or a
// double-click shows them again.
void *gwind_wclose(t_gwind *x)
{
    defer(x, reinterpret_cast<method>(deferred_close), nullptr, 0, nullptr);
    return nullptr;
}

void *gwind_invis(t_gwind *x) { return hidden(x), nullptr; }

void *gwind_save(t_gwind *x, t_binbuf *b, long)
{
    t_wind *w = window_live(x) ? x->g_wind : nullptr;
    // After the class name come the name, style, left, top, right and bottom, the order
    // c_gwind_new reads. Without a live window the four edges are written as zeros.
    binbuf_vinsert(b, "ssslllll", gensym("#N"), gensym("graphic"), x->g_sym, static_cast<long>(x->g_style),
                   static_cast<long>(w ? w->w_x1 : 0), static_cast<long>(w ? w->w_y1 : 0),
                   static_cast<long>(w ? w->w_x2 : 0), static_cast<long>(w ? w->w_y2 : 0));
    return nullptr;
}

void gwind_free(t_gwind *x)
{
    // Must come first, so that the two searches below cannot pick the graphic that is being freed.
    unlink(x);
    t_gwind *heir = nullptr;
    for (t_gwind *g = s_list; g && !heir; g = g->g_next)
        if (g->g_sym == x->g_sym)
            heir = g;
    // Only the graphic the name is bound to passes the binding on. The list runs newest first, so
    // the newest one left with that name gets it, or the name is unbound.
    if (symbol_thing(x->g_sym) == &x->g_ob)
        symbol_setthing(x->g_sym, heir ? &heir->g_ob : nullptr);
    t_gwind *view = nullptr;
    for (t_gwind *g = s_list; g && !view; g = g->g_next)
        if (x->g_wind && g->g_wind == x->g_wind)
            view = g;
    if (view) {
        // The window stays for the others; its events go to one of them from now on.
        if (window_live(x) && x->g_wind->w_assoc == &x->g_ob)
            x->g_wind->w_assoc = &view->g_ob;
        return;
    }
    // Reached only when no other graphic uses the window, so window and buffer can go. The window
    // may have been freed already, hence the live test.
    if (x->g_wind && wind_is_live(x->g_wind))
        freeobject(&x->g_wind->w_ob);
    x->g_wind = nullptr;
    off_free(x->g_off);
    x->g_off = nullptr;
}

void gwind_setup(long)
{
    c_new(gensym("graphic"), reinterpret_cast<method>(gwind_free), sizeof(t_gwind), 0, 0);
    addmess(reinterpret_cast<method>(gwind_click), "click", ARG_DIRECT, 0);
    add_direct<&gwind_update>("update");
    add_direct<&gwind_activate>("activate");
    add_direct<&gwind_wsize>("wsize");
    addmess(reinterpret_cast<method>(gwind_idle), "idle", ARG_DIRECT, 0);
    add_direct<&gwind_open>("dblclick");
    add_method<&gwind_open>("open");
    add_method<&gwind_wclose>("wclose");
    add_direct<&gwind_save>("save");
    add_direct<&objects::noassist>(ps_assist);
    add_direct<&gwind_invis>("invis");
    addmess(reinterpret_cast<method>(gwind_cursor), "cursor", ARG_DIRECT, 0);
}

// Fails both past the end of the arguments and on an atom that is not an integer, so a list that
// is too short is reported like one of the wrong type.
bool int_at(long argc, const t_atom *argv, long i, long *v)
{
    if (i >= argc || argv[i].a_type != A_LONG)
        return false;
    *v = argv[i].a_w.w_long;
    return true;
}

// Takes an optional name, then either nothing, four edges, or a style and four edges. When the
// name already belongs to a graphic, the remaining arguments are ignored and the new one joins
// that window.
void *c_gwind_new(t_symbol *, long argc, t_atom *argv)
{
    long at = 0;
    t_symbol *name = nullptr;
    if (argc > 0 && argv[0].a_type == A_SYM) {
        name = argv[0].a_w.w_sym;
        at = 1;
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "Graphics-%d", ++s_counter);
        name = gensym(text);
    }
    if (t_object *bound = symbol_thing(name)) {
        if (!is_gwind(bound)) {
            qib_error("gwind: %s already exists", name->s_name);
            return nullptr;
        }
        auto *first = reinterpret_cast<t_gwind *>(bound);
        t_gwind *x = make(name);
        if (!x)
            return nullptr;
        // These pointers are shared, not copied objects; gwind_free releases them only with the
        // last graphic that holds the window.
        x->g_wind = first->g_wind;
        x->g_assoc = first->g_assoc;
        x->g_off = first->g_off;
        x->g_style = first->g_style;
        x->g_last = first->g_last;
        x->g_mousein = first->g_mousein;
        x->g_palette = first->g_palette;
        x->g_inited = 1;
        link(x);
        return x;
    }
    long left = 40, top = 100, right = 350, bottom = 300, style = 0;
    long rest = argc - at;
    if (rest > 0) {
        if (argv[at].a_type != A_LONG) {
            qib_error("gwind: bad arguments");
            return nullptr;
        }
        // More than four values means the style comes first: 0 40 100 350 300 gives style 0 and
        // left 40, while 40 100 350 300 starts at left and keeps style 0.
        if (rest > 4) {
            style = argv[at].a_w.w_long;
            ++at;
        }
        if (!int_at(argc, argv, at, &left) || !int_at(argc, argv, at + 1, &top) ||
            !int_at(argc, argv, at + 2, &right) || !int_at(argc, argv, at + 3, &bottom)) {
            qib_error("gwind: bad arguments");
            return nullptr;
        }
    }
    // Equal edges pass; only a reversed rectangle is refused. This happens before make, so no
    // object has to be undone.
    if (right < left || bottom < top) {
        qib_error("gwind: bad arguments");
        return nullptr;
    }
    t_gwind *x = make(name);
    if (!x)
        return nullptr;
    symbol_setthing(name, &x->g_ob);
    x->g_style = static_cast<short>(style);
    x->g_wind = wind_new(x, static_cast<short>(left), static_cast<short>(top), static_cast<short>(right),
                         static_cast<short>(bottom), style ? kFlagsResizable : kFlagsPlain);
    link(x);
    // If no window could be made, the graphic is still returned, with null window and buffer.
    if (x->g_wind) {
        gwind_init(x);
        gwind_offscreen(x);
    }
    return x;
}

} // namespace

void register_graphic()
{
    registry_add<&c_gwind_new>("graphic");
    c_setup(nullptr, nullptr, 0, nullptr);
    gwind_setup(0);
    c_install(&s_gwind);
}

} // namespace qib::ui

using namespace qib;
using namespace qib::ui;

extern "C" {

// The edges arrive as left, top, bottom, right, while wind_new takes left, top, right, bottom. No
// off-screen buffer is made here, so g_off stays null.
t_gwind *gwind_new(t_object *assoc, t_symbol *name, short style, short left, short top, short bottom,
                   short right)
{
    if (!name)
        return nullptr;
    t_gwind *x = make(name);
    if (!x)
        return nullptr;
    symbol_setthing(name, &x->g_ob);
    x->g_assoc = assoc;
    x->g_style = style;
    x->g_wind = wind_new(x, left, top, right, bottom, style ? kFlagsOwnedResizable : kFlagsOwnedPlain);
    if (x->g_wind)
        gwind_init(x);
    link(x);
    return x;
}

// Gives the graphic the name is bound to, not each one that shares it, and null when the name is
// free or held by another kind of object.
t_gwind *gwind_get(t_symbol *name)
{
    t_object *o = name ? symbol_thing(name) : nullptr;
    return is_gwind(o) ? reinterpret_cast<t_gwind *>(o) : nullptr;
}

// On success the window's port is current and the previous one is returned, for the caller to put
// back. Null is returned, with the port unchanged, when the window is gone or hidden.
void *gwind_setport(t_gwind *g)
{
    if (!is_gwind(g) || !window_live(g) || !g->g_wind->w_vis)
        return nullptr;
    return wind_setport(g->g_wind);
}

// Goes by the object the window is tied to; gwind_free moves that tie to another view, so the
// answer holds after the first graphic is gone.
long isgwind(t_wind *w) { return w && wind_is_live(w) && is_gwind(w->w_assoc) ? 1 : 0; }

} // extern "C"
