// The patcher's small calls and the messages that reach them: its window and title, where its
// contents come from, being obscured, the close hook, filling a patcher from the next "#N" line,
// the lock, and the messages an embedding box or the window menu sends ("offset", "border",
// "contextmenu", "write", "writeas", "flush", "drawline").
#include <qib/qib_files.h>
#include <qib/qib_flow.h>
#include <qib/qib_obex.h>
#include <qib/qib_patcher.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "files/loader.h"
#include "files/paths.h"
#include "patcher/patcher.h"
#include "patcher/screen.h"
#include "platform/gfx/port.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"
#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/method_table.h"

namespace qib {
namespace {

t_object *live(t_object *o) { return o && is_live_object(o) ? o : nullptr; }

template <class... A> bool send(t_object *o, const char *sel, A... args)
{
    if (!live(o))
        return false;
    method m = zgetfn(o, gensym(sel));
    if (!m)
        return false;
    call_method<void *(void *, A...)>(m, o, args...);
    return true;
}

// The window's name without the brackets of a patcher's title.
std::string unbracketed(const char *name)
{
    std::string s = name ? name : "";
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']')
        s = s.substr(1, s.size() - 2);
    return s;
}

// "write" and "writeas", deferred as the menu commands are: the window saves through the file
// layer's safe save, asking for a name (the save dialog) when it has none or when asked to.
void deferred_write(t_patcher *p, t_symbol *, short, t_atom *)
{
    if (live(&p->p_ob) && p->p_wind)
        wind_save(p->p_wind);
}
void deferred_writeas(t_patcher *p, t_symbol *, short, t_atom *)
{
    if (live(&p->p_ob) && p->p_wind)
        wind_saveas(p->p_wind);
}

void *patcher_write_m(t_patcher *p)
{
    defer_low(p, reinterpret_cast<method>(deferred_write), nullptr, 0, nullptr);
    return nullptr;
}
void *patcher_writeas_m(t_patcher *p)
{
    defer_low(p, reinterpret_cast<method>(deferred_writeas), nullptr, 0, nullptr);
    return nullptr;
}

void *patcher_okclose_m(t_patcher *p, char *question, short *answer)
{
    patcher_dookclose(p, question, answer);
    return nullptr;
}
void *patcher_setwind_m(t_patcher *p, t_wind *w) { return patcher_setwind(p, w); }
void *patcher_setobscured_m(t_patcher *p, long way)
{
    patcher_setobscured(p, way);
    return nullptr;
}
void *patcher_rawtitle_m(t_patcher *p, char *text)
{
    patcher_rawtitle(p, text);
    return nullptr;
}
void *patcher_patcherfile_m(t_patcher *p, char *name, short *vol)
{
    patcher_patcherfile(p, name, vol);
    return nullptr;
}
void *patcher_drawline_m(t_patcher *, t_patchline *l)
{
    patchline_optdraw(l);
    return nullptr;
}
void *patcher_contextmenu_m(t_patcher *p, long *item, char *text)
{
    patcher_contextmenu(p, item, text);
    return nullptr;
}

// An embedding box shows the patcher at an offset and with or without a border; the message
// goes on as a message, so a box that lacks it says so.
void forward_to_embedding(t_patcher *p, const char *sel, std::initializer_list<long> numbers)
{
    t_box *b = p->p_vnewobj;
    if (!b || !b->b_checkinvis || !live(&b->b_ob))
        return;
    t_atom av[2];
    short ac = 0;
    for (long n : numbers)
        atom_setlong(&av[ac++], n);
    typedmess(&b->b_ob, gensym(sel), ac, av);
}
void patcher_offset_m(t_patcher *p, long x, long y) { forward_to_embedding(p, "offset", {x, y}); }
void patcher_border_m(t_patcher *p, long on) { forward_to_embedding(p, "border", {on}); }

// Shows at once what was drawn into the window's buffer.
void patcher_flush_m(t_patcher *p)
{
    if (!p->p_wind || !patcher_window_shown(p))
        return;
    void *old = patcher_setport(p);
    if (!old)
        return;
    gfx::CGrafPtr port = reinterpret_cast<gfx::CGrafPtr>(gfx::GetQDPort());
    if (port && gfx::QDIsPortBufferDirty(port))
        gfx::QDFlushPortBuffer(port, nullptr);
    patcher_restoreport(old);
}

} // namespace

void add_patcher_call_methods()
{
    add_method<&patcher_write_m>("write");
    add_method<&patcher_writeas_m>("writeas");
    add_direct<&patcher_okclose_m>("okclose");
    add_direct<&patcher_contextmenu_m>("contextmenu");
    add_direct<&patcher_patcherfile_m>("patcherfile");
    add_direct<&patcher_setwind_m>("setwind");
    add_direct<&patcher_setobscured_m>("setobscured");
    add_direct<&patcher_rawtitle_m>("rawtitle");
    add_direct<&patcher_drawline_m>("drawline");
    add_method<&patcher_flush_m>("flush");
    add_method<&patcher_offset_m>("offset");
    add_method<&patcher_border_m>("border");
}

} // namespace qib

using namespace qib;

extern "C" {

const char *patcher_name(t_patcher *p) { return p && p->p_wind ? p->p_wind->w_name : ""; }

t_wind *patcher_setwind(t_patcher *p, t_wind *w)
{
    if (!p)
        return nullptr;
    t_wind *old = p->p_wind;
    p->p_wind = w;
    return old;
}

t_wind *patcher_getwind(t_patcher *p)
{
    if (!p)
        return nullptr;
    if (p->p_vnewobj && live(&p->p_vnewobj->b_ob)) {
        static t_symbol *ps_realwind = gensym("realwind");
        if (method m = zgetfn(&p->p_vnewobj->b_ob, ps_realwind))
            return static_cast<t_wind *>(call_method<void *(void *)>(m, &p->p_vnewobj->b_ob));
    }
    return p->p_wind;
}

t_patcher *patcher_fromwind(t_wind *w)
{
    t_object *owner = wind_owner(w);
    return owner && ispatcher(owner) ? reinterpret_cast<t_patcher *>(owner) : nullptr;
}

short wind_lockstate(t_wind *w)
{
    t_patcher *p = patcher_fromwind(w);
    return p ? p->p_lock : 1;
}

short wind_rockstate(t_wind *w)
{
    t_patcher *p = patcher_fromwind(w);
    return p ? p->p_enabled : 1;
}

t_patcher *patcher_topvisparent(t_patcher *p)
{
    // An embedding box always lies in a patcher of its own; the bound stops a malformed chain.
    for (int depth = 0; p && depth < 10000; ++depth) {
        t_box *b = p->p_vnewobj;
        if (!b || !b->b_checkinvis || !b->b_patcher)
            break;
        p = b->b_patcher;
    }
    return p;
}

short patcher_inside(t_patcher *p, t_patcher *other)
{
    for (int depth = 0; p && depth < 10000; ++depth) {
        t_box *b = p->p_vnewobj;
        if (!b || !b->b_checkinvis || !b->b_patcher)
            return 0;
        p = b->b_patcher;
        if (p == other)
            return 1;
    }
    return 0;
}

// While obscured no box of the patcher draws; when it ends the window is drawn again.
void patcher_setobscured(t_patcher *p, long way)
{
    if (!p)
        return;
    char was = p->p_filler;
    p->p_filler = way ? 1 : 0;
    if (was && !p->p_filler && patcher_window_shown(p))
        patcher_invalidate(p);
}

void patcher_rawtitle(t_patcher *p, const char *text)
{
    if (p && p->p_wind)
        wind_rawtitle(p->p_wind, text ? text : "");
}

void patcher_patcherfile(t_patcher *p, char *name, short *vol)
{
    if (name)
        name[0] = 0;
    if (vol)
        *vol = 0;
    if (!p || !name)
        return;
    t_box *owner = p->p_vnewobj;
    if (owner && live(&owner->b_ob) && owner->b_checkinvis) {
        send(&owner->b_ob, "patcherfile", name, vol);
        return;
    }
    if (!p->p_wind || (owner && !p->p_noedit) || p->p_wind->w_keeptitle)
        return;
    std::string file = unbracketed(p->p_wind->w_name);
    std::snprintf(name, 256, "%s", file.c_str());
    if (vol)
        *vol = p->p_wind->w_vol;
}

void patcher_okclose(t_patcher *p, t_object *hook)
{
    if (p)
        p->p_okhook = hook;
}

void patcher_dookclose(t_patcher *p, char *question, short *answer)
{
    if (p && live(p->p_okhook))
        send(p->p_okhook, "okclose", question, answer);
}

void patcher_noclose(t_patcher *p)
{
    if (p && p->p_wind)
        p->p_wind->w_close = 0;
}

// The next "#N vpatcher" line fills this patcher instead of making a new one.
void patcher_preventwindow(t_patcher *p)
{
    if (!p)
        return;
    symbol_setthing(gensym("#P"), &p->p_ob);
    symbol_setthing(gensym("#PO"), &p->p_ob);
}

void patcher_unpreventwindow(t_patcher *) { symbol_setthing(gensym("#PO"), nullptr); }

// Patchers are always locked: the lock can be set, never cleared. The queued boxes lose their
// marks only when the whole window is drawn again; a call that changes nothing keeps them queued.
void patcher_lock(t_patcher *p, long on)
{
    if (!p)
        return;
    if (on) {
        for (t_box *b = p->p_box; b; b = b->b_next)
            b->b_spooled = 0;
        p->p_lock = 1;
        if (patcher_window_shown(p))
            patcher_invalidate(p);
    }
    patcher_span(p);
}

void patcher_contextmenu(t_patcher *p, long *item, char *text)
{
    if (!p)
        return;
    if (item && *item) {
        patcher_openoriginal(p);
        return;
    }
    if (!item || !text || !p->p_vnewobj || !p->p_noedit || !p->p_wind)
        return;
    // Curly quotes in the system's text (Mac Roman).
    std::snprintf(text, 256, "Open Original \xD2%s\xD3", unbracketed(p->p_wind->w_name).c_str());
    *item = 1;
}

void patcher_openoriginal(t_patcher *p)
{
    if (!p || !p->p_noedit || !p->p_wind)
        return;
    std::string name = unbracketed(p->p_wind->w_name);
    short vol = p->p_wind->w_vol;
    if (name.empty() || name.find('/') != std::string::npos)
        return;
    t_fourcc type = path_getqibfiletype(name.c_str(), vol);
    if (type != QIB_FOURCC('T', 'E', 'X', 'T') && type != kTypeBinPatcher)
        return;
    void *x = fileload(name.c_str(), vol);
    if (x && is_live_object(x) && ispatcher(x)) {
        auto *opened = static_cast<t_patcher *>(x);
        patcher_vis(opened);
        patcher_lock(opened, 0);
    }
}

// The divider of the window's horizontal scroll bar, where assistance would show (the player
// shows none, so there is none to clear first).
void patcher_setassist(t_patcher *p, long divider)
{
    if (p && p->p_wind)
        wind_setdiv(p->p_wind, divider ? 1 : 0);
}

void patcher_setallassist(long divider)
{
    for (t_patcher *p : patcher_window_owners())
        patcher_setassist(p, divider);
}

// Placing a dialog template ("DLOG") beside a rectangle: the program's resources hold no dialog
// templates (its dialogs are the host's), so there is nothing to place.
void patcher_avoidrect(t_patcher *, t_rect *, short) {}

void patcher_avoidbox(t_patcher *p, t_box *b, short id)
{
    if (!p || !b)
        return;
    t_rect r{b->b_rect.top, b->b_rect.left, b->b_rect.bottom, b->b_rect.right};
    patcher_avoidrect(p, &r, id);
}

} // extern "C"
