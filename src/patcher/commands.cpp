// The patcher's commands. A patcher is always locked here, so the clipboard commands go to the
// focus box ("bclr", "bcut", "bcopy", "bpaste", "bpastepic", "bfont"); the menu states follow
// the patcher and its focus box; layers, order and display options change what is drawn.
#include "patcher/commands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <qib/qib_obex.h>

#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "message/binbuf.h"
#include "patcher/box.h"
#include "patcher/deps.h"
#include "patcher/recent.h"
#include "patcher/screen.h"
#include "patcher/upcalls.h"
#include "platform/host/host.h"

namespace qib {

namespace {

t_symbol *sym(const char *s) { return gensym(s); }

// Passes sel to the focus box when p is locked and does nothing when it is unlocked. The answer is
// null either way, so a caller can't learn whether a box took the command.
void *send_focus(t_patcher *p, const char *sel)
{
    if (p->p_lock)
        hilite_menuevent(sym(sel));
    return nullptr;
}

void *patcher_clear_m(t_patcher *p) { return send_focus(p, "bclr"); }
void *patcher_cut_m(t_patcher *p) { return send_focus(p, "bcut"); }
void *patcher_copy_m(t_patcher *p) { return send_focus(p, "bcopy"); }
void *patcher_paste_m(t_patcher *p) { return send_focus(p, "bpaste"); }
void *patcher_pastepicture_m(t_patcher *p) { return send_focus(p, "bpastepic"); }

// The message carries size before font while hilite_font takes font first, so the two swap places
// here; both are narrowed to short.
void *patcher_font_m(t_patcher *p, long size, long font)
{
    if (p->p_lock)
        hilite_font(static_cast<short>(font), static_cast<short>(size));
    return nullptr;
}

long clipboard_textlength()
{
    std::string text;
    return g_patcher_up.clipboard_text_get(text) ? static_cast<long>(text.size()) : 0;
}

// Fills in the caller's record. With p unlocked, i_paste and i_pastepic are not written and keep
// whatever the caller put there.
void *patcher_chkmenu_m(t_patcher *p, t_menuinfo *m)
{
    if (!m)
        return nullptr;
    const long cliptext = clipboard_textlength();
    m->i_save = !p->p_paranoid && !p->p_collective ? 1 : 0;
    m->i_print = 0;
    m->i_dup = p->p_nselect;
    m->i_range = !p->p_lock && p->p_nselect == 0 ? 1 : 0;
    if (!p->p_lock) {
        m->i_cut = p->p_nselect;
    } else {
        // Having a "bcut" method is not enough; the box must also report a non-empty selection.
        // With nothing selected and 5 bytes of clipboard text, i_cut is 0 and, if the box has
        // "bpaste", i_paste is 1.
        m->i_cut = hilite_chkmenu(sym("bcut")) && hilite_selected() ? 1 : 0;
        m->i_paste = hilite_chkmenu(sym("bpaste")) && cliptext > 0 ? 1 : 0;
        m->i_pastepic = hilite_chkmenu(sym("bpastepic"));
    }
    m->i_size = p->p_defsize;
    m->i_font = p->p_deffont;
    return nullptr;
}

void changed(t_patcher *p, bool scroll)
{
    patcher_invalidate(p);
    if (scroll)
        patcher_chkscroll(p);
}

// Each call flips the flag, so sending the message twice restores the first state; the other show
// commands work the same way.
void *patcher_showfg_m(t_patcher *p)
{
    p->p_fghidden = !p->p_fghidden;
    changed(p, false);
    return nullptr;
}
void *patcher_showbg_m(t_patcher *p)
{
    p->p_bghidden = !p->p_bghidden;
    changed(p, false);
    return nullptr;
}
void *patcher_showconnections_m(t_patcher *p)
{
    p->p_hideconnections = !p->p_hideconnections;
    changed(p, false);
    return nullptr;
}
void *patcher_showpalette_m(t_patcher *p)
{
    p->p_hidepalette = !p->p_hidepalette;
    changed(p, true);
    return nullptr;
}
void *patcher_showimages_m(t_patcher *p)
{
    p->p_hideimages = !p->p_hideimages;
    changed(p, true);
    return nullptr;
}
void *patcher_lockbg_m(t_patcher *p)
{
    p->p_bglocked = !p->p_bglocked;
    return nullptr;
}

// Reads b_next after f returns, so f must not unlink, move or free the box it is given. Reordering
// goes through move_selected instead.
template <class F> void each_selected(t_patcher *p, F f)
{
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_selected)
            f(b);
}

void *patcher_ignoreclick_m(t_patcher *p)
{
    each_selected(p, [](t_box *b) { b->b_ignoreclick = 1; });
    return nullptr;
}
void *patcher_respondtoclick_m(t_patcher *p)
{
    each_selected(p, [](t_box *b) { b->b_ignoreclick = 0; });
    return nullptr;
}
void *patcher_includebg_m(t_patcher *p)
{
    // The flag has to be set before the move, because patcher_sendboxtoback picks the destination
    // by b_background. Unmarked, these boxes would be placed among the foreground ones.
    each_selected(p, [](t_box *b) { b->b_background = 1; });
    patcher_dosendtoback(p, true);
    return nullptr;
}
void *patcher_excludebg_m(t_patcher *p)
{
    each_selected(p, [](t_box *b) { b->b_background = 0; });
    patcher_invalidate(p);
    return nullptr;
}
void *patcher_sendtoback_m(t_patcher *p)
{
    patcher_dosendtoback(p, true);
    return nullptr;
}
void *patcher_bringtofront_m(t_patcher *p)
{
    patcher_dobringtofront(p, true);
    return nullptr;
}

// The list, from its head (backmost) to its tail, rebuilt from a vector.
std::vector<t_box *> box_list(t_patcher *p)
{
    std::vector<t_box *> v;
    for (t_box *b = p->p_box; b; b = b->b_next)
        v.push_back(b);
    return v;
}
// v must hold every box of p exactly once: a box left out can no longer be reached from p_box, and
// one listed twice would spoil the links. An empty v leaves p_box null.
void set_list(t_patcher *p, const std::vector<t_box *> &v)
{
    p->p_box = v.empty() ? nullptr : v.front();
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i]->b_next = i + 1 < v.size() ? v[i + 1] : nullptr;
    patcher_droporder(p);
}

// Takes b out and puts it before the first box `before` accepts (at the end without one).
template <class F> void reinsert(t_patcher *p, t_box *b, F before)
{
    std::vector<t_box *> v = box_list(p);
    std::erase(v, b);
    auto at = v.begin();
    while (at != v.end() && !before(*at))
        ++at;
    v.insert(at, b);
    set_list(p, v);
}

// Calls move once for each selected box, from the head on. b_temp is 1 on a box still waiting and
// 0 once moved, which lets the move functions put a box after those already moved and so keep
// their order.
template <class F> void move_selected(t_patcher *p, bool redraw, F move)
{
    if (!p->p_box)
        return;
    for (t_box *b = p->p_box; b; b = b->b_next)
        b->b_temp = 1;
    bool moved = false;
    for (;;) {
        t_box *next = nullptr;
        // Starts again from the head each time because move relinks the list, so a b_next kept
        // from before could skip or repeat boxes. Clearing b_temp below is what ends the outer
        // loop.
        for (t_box *b = p->p_box; b && !next; b = b->b_next)
            if (b->b_selected && b->b_temp)
                next = b;
        if (!next)
            break;
        move(p, next);
        next->b_temp = 0;
        moved = true;
    }
    if (moved && redraw)
        each_selected(p, [](t_box *b) { box_erase(b); });
}

} // namespace

void patcher_sendboxtoback(t_patcher *p, t_box *b)
{
    // A background box goes before the first box that is foreground or not yet moved; a foreground
    // one also skips the background. Take A B C D with A background, C and D selected: C goes
    // before B, then D passes C, whose b_temp is 0, and stops before B as well, giving A C D B.
    if (b->b_background)
        reinsert(p, b, [](t_box *o) { return !o->b_background || o->b_temp; });
    else
        reinsert(p, b, [](t_box *o) { return !o->b_background && o->b_temp; });
}

void patcher_bringboxtofront(t_patcher *p, t_box *b)
{
    // A background box goes before the first foreground box still marked in b_temp. A foreground
    // box goes to the tail, so with A and B selected in a foreground list A B C, A moves first,
    // then B, giving C A B.
    if (b->b_background)
        reinsert(p, b, [](t_box *o) { return !o->b_background && o->b_temp; });
    else
        reinsert(p, b, [](t_box *) { return false; });
}

// Looks only at the unbroken run of background boxes at the head and ignores b_temp, so it needs
// no marking by move_selected beforehand.
void patcher_bringboxinfrontofbackground(t_patcher *p, t_box *b)
{
    std::vector<t_box *> v = box_list(p);
    std::erase(v, b);
    auto at = v.begin();
    while (at != v.end() && (*at)->b_background)
        ++at;
    v.insert(at, b);
    set_list(p, v);
}

void patcher_dosendtoback(t_patcher *p, bool redraw) { move_selected(p, redraw, patcher_sendboxtoback); }
void patcher_dobringtofront(t_patcher *p, bool redraw) { move_selected(p, redraw, patcher_bringboxtofront); }

std::string recent_itemtext(t_symbol *s)
{
    std::string t = s ? s->s_name : "";
    // A 28-byte text passes unchanged; one of 30 keeps its first 28 and gains the one-byte
    // ellipsis, 29 in all.
    if (t.size() > 28)
        t = t.substr(0, 28) + "\xC9"; // Mac Roman ellipsis
    return t;
}

void add_patcher_command_methods()
{
    add_direct<&patcher_clear_m>("clr");
    add_direct<&patcher_cut_m>("cut");
    add_direct<&patcher_copy_m>("copy");
    add_direct<&patcher_paste_m>("paste");
    add_direct<&patcher_pastepicture_m>("pastepic");
    add_method<&patcher_font_m>("font");
    add_direct<&patcher_chkmenu_m>("chkmenu");
    add_method<&patcher_showfg_m>("showfg");
    add_method<&patcher_showbg_m>("showbg");
    add_method<&patcher_showconnections_m>("showconnections");
    add_method<&patcher_showpalette_m>("showpalette");
    add_method<&patcher_showimages_m>("showimages");
    add_method<&patcher_lockbg_m>("lockbg");
    add_method<&patcher_ignoreclick_m>("ignoreclick");
    add_method<&patcher_respondtoclick_m>("respondtoclick");
    add_method<&patcher_includebg_m>("includebg");
    add_method<&patcher_excludebg_m>("excludebg");
    add_method<&patcher_sendtoback_m>("sendtoback");
    add_method<&patcher_bringtofront_m>("bringtofront");
}

} // namespace qib

using namespace qib;

namespace {

// fun is stored under the generic type, so it must be cast back to the maker's own signature
// before a call: vcomment_menu takes a font that minlet_new does not.
struct BarEntry {
    const char *keyword;
    method fun;
};

// The palette bar's table; the user-interface boxes the program does not build yet have no maker.
const BarEntry kBar[12] = {
    {"newobj", nullptr},
    {"message", nullptr},
    {"comment", reinterpret_cast<method>(vcomment_menu)},
    {"button", nullptr},
    {"toggle", nullptr},
    {"number", nullptr},
    {"flonum", nullptr},
    {"slider", nullptr},
    {"inlet", reinterpret_cast<method>(minlet_new)},
    {"outlet", reinterpret_cast<method>(moutlet_new)},
    {"preset", nullptr},
    {"bpatcher", nullptr},
};

void line_sym(std::vector<t_atom> &line, const char *s)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = gensym(s);
    line.push_back(a);
}

} // namespace

extern "C" {

// Valid indexes are 0 to 11. The 12 is written out here, in patcher_getinternalbarfun and in
// kBar's size, so all three must change together.
t_symbol *patcher_getinternalbarsym(long index)
{
    return index >= 0 && index < 12 ? gensym(kBar[index].keyword) : nullptr;
}

method patcher_getinternalbarfun(long index) { return index >= 0 && index < 12 ? kBar[index].fun : nullptr; }

// Cells are 18 wide and 20 high and share edges: index 1 spans 7 to 25, index 2 spans 25 to 43.
// Index 0 starts at -11, and the index is not range-checked.
void patcher_makebarrect(long index, t_boxrect *r)
{
    if (!r)
        return;
    r->left = static_cast<short>(18 * index - 11);
    r->top = 0;
    r->right = static_cast<short>(18 * index + 7);
    r->bottom = 20;
}

short patcher_isuser(t_symbol *name)
{
    if (!name)
        return 0;
    t_class *c = class_findbyname(gensym("box"), name);
    return c && c->c_menufun ? 1 : 0;
}

short patcher_loadeduser(t_symbol *name) { return patcher_isuser(name); }

void patcher_copyboxtext(t_patcher *, t_box *b, void *binbuf)
{
    auto *w = static_cast<t_binbuf *>(binbuf);
    if (!w || !b)
        return;
    std::string text;
    if (auto *t = static_cast<t_atombuf *>(b->b_binbuf); t && t->a_argc > 0) {
        // A first call with no buffer measures the text; the extra byte leaves room for the
        // terminator.
        std::vector<char> buf(static_cast<std::size_t>(atoms_totext_sized(nullptr, 0, t->a_argc, t->a_argv)) +
                              1);
        atoms_totext_sized(buf.data(), static_cast<long>(buf.size()), t->a_argc, t->a_argv);
        text = buf.data();
    }
    if (text.size() > 2048)
        text.resize(2048);
    std::vector<t_atom> line;
    for (const char *s : {"#P", "window", "clipboard", "copytext"})
        line_sym(line, s);
    // The text goes in as one symbol, whatever spaces it holds, so the line has six atoms for
    // every box.
    line_sym(line, text.c_str());
    line_sym(line, "#E");
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
}

void patcher_savecopycount(t_patcher *p, void *binbuf)
{
    auto *w = static_cast<t_binbuf *>(binbuf);
    if (!w || !p)
        return;
    std::vector<t_atom> line;
    for (const char *s : {"#P", "window", "clipboard", "copycount"})
        line_sym(line, s);
    t_atom n;
    // Clears the pointer member first, so no unset bytes remain where a long is narrower than a
    // pointer.
    n.a_w.w_ptr = nullptr;
    n.a_type = A_LONG;
    n.a_w.w_long = p->p_nselect;
    line.push_back(n);
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
}

// The pop-ups of recent texts (menu 1267): built and shown; the host's pop-up chooses nothing
// here, so a choice is only passed on when there is one.
void patcher_recentobjectmenu(t_patcher *, t_point pt)
{
    t_sysmenu m = sysmenu_new(1267, "");
    if (!m)
        return;
    // A menu with no items is not shown. The point's vertical part goes first, and the choice is
    // handled before the menu is disposed of.
    if (vnewobj_buildrecentmenu(m) > 0)
        if (long item = sysmenu_popup(m, pt.v, pt.h, 0); item > 0)
            vnewobj_recentmenu(item);
    sysmenu_dispose(m);
}

void patcher_recentmessagemenu(t_patcher *, t_point pt)
{
    t_sysmenu m = sysmenu_new(1267, "");
    if (!m)
        return;
    if (vmessage_buildrecentmenu(m) > 0)
        if (long item = sysmenu_popup(m, pt.v, pt.h, 0); item > 0)
            vmessage_recentmenu(item);
    sysmenu_dispose(m);
}

} // extern "C"
