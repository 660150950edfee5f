// The menu bar: building the four menus, item states, picks, the Window menu and overdrive.
#include "app/menus.h"
#include "app/dialogpaths.h"
#include "toolkit/editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <qib/qib_flow.h>

#include "app/clipboard.h"
#include "toolkit/console_window.h"
#include "app/options.h"
#include "midi/sysmidi.h"
#include "app/prefs.h"
#include "app/qibobject.h"
#include "app/recent.h"
#include "app/splash.h"
#include "app/startup.h"
#include "toolkit/syswindow.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"
#include "toolkit/window_port.h"
#include "kernel/console.h"
#include "kernel/console_object.h"
#include "kernel/critical.h"
#include "platform/resources/resources.h"
#include "flow/sched.h"

namespace qib {

// Slots by position: 0 Apple, 1 File, 2 Edit, 3 Window. They are null before menu_init and after
// menu_free, which is why users test them first.
t_menu g_qib_menus[4] = {};
// The window behind each entry of the Window menu, in menu order. The pointers are not owned and
// can outlive their windows, so check wind_is_live before using one.
t_wind *s_menu_mp[kWindowMenuMax + 1] = {};
// Nonzero leaves out the status item and its separator, which moves the first window of the Window
// menu from item 5 to item 3.
char g_qib_nostatusitem = 0;
short g_qib_saveitemchosen = 0;

namespace {

constexpr uint8_t kDiamond = 0xD7;

t_menu file_menu() { return g_qib_menus[1]; }
t_menu edit_menu() { return g_qib_menus[2]; }

bool option_down() { return (host::host().current_modifiers() & QIB_MOD_OPTION) != 0; }

bool standalone() { return g_qib_singleplay != 0; }

t_wind *active_wind() { return g_qib_activewind ? syswindow_wind(g_qib_activewind) : nullptr; }

// Sends an owner message with the owner's port current; a missing method does nothing.
void owner_edit(t_wind *w, const char *sel)
{
    t_object *owner = wind_owner(w);
    if (!owner)
        return;
    method fn = egetfn(owner, gensym(sel));
    owner_call(fn, owner);
}

// Calls a target's method by name when it has one.
template <typename... A> void target_call(const char *sel, A... args)
{
    if (!g_qib_menutarget)
        return;
    if (method fn = zgetfn(g_qib_menutarget, gensym(sel)))
        owner_call(fn, g_qib_menutarget, args...);
}

// Holds the current port for a scope. The member initializer runs before the constructor body, so
// saved is the port from before the switch to w; the destructor puts it back on every way out.
struct PortSaver {
    void *saved = port_current();
    explicit PortSaver(t_wind *w)
    {
        if (w)
            wind_setport_internal(w);
    }
    ~PortSaver() { port_set(saved); }
};

} // namespace

void menu_setundotext(const char *undo, const char *redo)
{
    if (edit_menu()) {
        sysmenu_processitemtext(edit_menu(), 1, undo);
        sysmenu_processitemtext(edit_menu(), 2, redo);
    }
}

void menu_setundoitem(const char *text, short on)
{
    if (edit_menu()) {
        sysmenu_processitemtext(edit_menu(), 1, text);
        sysmenu_setitem(edit_menu(), 1, on);
    }
}

void menu_init()
{
    // A missing menu resource is only logged; the null tests below let the rest of the set-up go
    // on without that menu.
    if (!sysres_check(resources::kTypeMenu, kMenuFile))
        debug_printf("lost resource file");
    // Disposes of the menus of an earlier call, so calling this again rebuilds the bar instead of
    // leaking the old one.
    menu_free();
    g_qib_menus[0] = sysmenu_getnew(kMenuApple);
    g_qib_menus[1] = sysmenu_getnew(kMenuFile);
    g_qib_menus[2] = sysmenu_getnew(kMenuEdit);
    if (g_qib_menus[0])
        sysmenu_appendaccessories(g_qib_menus[0]);
    g_qib_menus[3] = sysmenu_new(kMenuWindow, "Window");
    for (t_menu m : g_qib_menus)
        if (m)
            sysmenu_insert(m, 0);
    if (g_qib_drawmbar)
        sysmenu_drawbar();
    // Must follow the creation of the menus: menu_installhandler skips a null slot.
    menu_sethandlers();
    menu_checkoptions();
    if (edit_menu())
        sysmenu_checkitem(edit_menu(), 9, g_qib_wantpreempt);
    if (g_qib_menus[1]) // MIDI Setup: only with a MIDI driver
        sysmenu_setitem(g_qib_menus[1], 8, midi::sysmidi_hasdriver() && !g_qib_nomidisetup ? 1 : 0);
}

void menu_free()
{
    for (t_menu &m : g_qib_menus) {
        if (m)
            sysmenu_dispose(m);
        m = nullptr;
    }
    std::fill(std::begin(s_menu_mp), std::end(s_menu_mp), nullptr);
}

// Carries out a File menu pick by item number; numbers without a case do nothing. These numbers
// must agree with the ones menu_setfile enables.
void wind_rtfile(t_wind *w, short item)
{
    PortSaver port(w);
    switch (item) {
    case 1: // New: an empty text window
        if (t_ed *x = c_ed_new())
            ed_vis(x);
        break;
    case 2:
        menuload();
        break;
    case 3:
        // A window without w_close set is left open.
        if (w && w->w_close) {
            wind_close(w);
            post_showiflast();
        }
        break;
    case 5:
        if (w)
            wind_save(w);
        break;
    case 6:
        if (w)
            wind_saveas(w);
        break;
    case 8: // MIDI Setup
        if (!g_qib_nomidisetup)
            midi::sysmidi_setup();
        break;
    case 10:
        wind_quit();
        break;
    default:
        break;
    }
}

// Carries out an Edit menu pick. Editing items become messages to the window's owner, while
// overdrive, resume and the two find items are handled by the program itself.
void wind_rtedit(t_wind *w, short item)
{
    PortSaver port(w);
    switch (item) {
    case 1:
        owner_edit(w, "undo");
        break;
    case 2:
        owner_edit(w, "redo");
        break;
    case 4:
        // Runs before the owner is asked, and even when the owner has no method for the message;
        // copy does the same.
        clearcpybuf();
        owner_edit(w, "cut");
        break;
    case 5:
        clearcpybuf();
        owner_edit(w, "copy");
        break;
    case 6:
        owner_edit(w, "paste");
        break;
    case 7:
        owner_edit(w, "clr");
        break;
    case 9:
        menu_switchlockout();
        break;
    case 10:
        // The restart comes first, then the Resume item is turned off; menu_setedit turns it on
        // again when it finds the scheduler stopped.
        sched_restart();
        menu_setresume(0);
        break;
    case kEditFind:
        if (w)
            find(w);
        break;
    case kEditFindAgain:
        if (w)
            findagain(w);
        break;
    default:
        break;
    }
}

// Runs one menu pick, with the menu id in the upper 16 bits and the item in the lower 16:
// (kMenuFile << 16) | 10 is Quit. Answers nonzero when the pick was handled.
long menu_dobar(t_wind *owner, long pick)
{
    short id = static_cast<short>(pick >> 16), item = static_cast<short>(pick & 0xFFFF);
    sched_settime();
    // System editing gets Edit picks first, ahead even of a menu-bar object.
    if (id == kMenuEdit && sysmenu_systemedit(item)) {
        sysmenu_hilite(0);
        return 1;
    }
    // While a menu-bar object holds the bar, the pick goes to it and never to the program's own
    // menus. The answer is what its "select" method writes into handled, and stays 0 when it has
    // no such method.
    if (g_qib_menutarget) {
        long handled = 0;
        target_call("select", static_cast<void *>(owner), static_cast<long>(id), static_cast<long>(item),
                    &handled);
        sysmenu_hilite(0);
        return handled;
    }
    switch (id) {
    case kMenuSaveType:
        g_qib_saveitemchosen = item;
        break;
    case kMenuApple:
        if (item == 1)
            sysabout_show(1);
        else if (item > 1)
            sysmenu_accessory(item);
        break;
    case kMenuFile:
        wind_rtfile(owner, item);
        break;
    case kMenuEdit:
        wind_rtedit(owner, item);
        break;
    case kMenuWindow:
        menu_dowind(item);
        break;
    default:
        // An unknown menu leaves here with 0, which menu_commandevent turns into kNotHandled.
        return 0;
    }
    sysmenu_hilite(0);
    return 1;
}

int menu_commandevent(host::Event &e)
{
    if (e.cls != host::kClassCommand || e.kind != host::kCommandProcess)
        return host::kNotHandled;
    if (e.command_id == host::kCommandQuit) {
        // A menu-bar object's bar has no item of the program's File menu: quit all the same.
        if (g_qib_menutarget)
            wind_rtfile(nullptr, 10);
        else
            menu_dobar(nullptr, (long(kMenuFile) << 16) | 10);
        return host::kNotHandled;
    }
    if (e.menu_id == kMenuSaveType) {
        g_qib_saveitemchosen = e.menu_item;
        return host::kNotHandled;
    }
    if (!e.menu_id)
        return host::kNotHandled;
    // The cast keeps a negative item out of the menu id's half: -1 becomes 0xFFFF instead of
    // setting all the upper bits.
    long pick = (long(e.menu_id) << 16) | static_cast<uint16_t>(e.menu_item);
    return menu_dobar(active_wind(), pick) ? host::kHandled : host::kNotHandled;
}

void menubar_backToQib()
{
    if (g_qib_menutarget && !g_qib_menulist.empty())
        target_call("stop");
}

// Sets the item states for the given window, or the defaults without one. A menu-bar object's bar
// is left alone. The find items come last because menu_setdefault does not touch them.
void menu_setbar(t_wind *owner)
{
    if (g_qib_menutarget)
        return;
    if (!owner)
        menu_setdefault();
    else
        wind_setmenu(owner);
    menu_setfind(owner);
}

void menu_setfind(t_wind *owner)
{
    t_menu m = edit_menu();
    if (!m || g_qib_menutarget)
        return;
    // Zeroed, so without an owner both find items end up off. Find Again also needs a search text
    // to repeat.
    t_menuinfo info{};
    if (owner) {
        char undo[256] = "", redo[256] = "";
        wind_getmenuinfo(owner, &info, undo, redo);
    }
    sysmenu_setitem(m, kEditFind, info.i_find ? 1 : 0);
    sysmenu_setitem(m, kEditFindAgain, info.i_find && find_hastext() ? 1 : 0);
}

void menu_setwind()
{
    if (g_qib_menutarget) {
        target_call("fixwind");
        return;
    }
    if (g_qib_menus[3])
        menu_buildwind(g_qib_menus[3]);
}

// Rebuilds the whole menu: item 1 is the lock, 2 a separator, 3 the status item, 4 a separator,
// and windows start at 5. Without the status item, windows start at 3. menu_dowind decodes picks
// by this layout, so change both together.
void menu_buildwind(t_menu menu)
{
    if (!menu)
        return;
    sysmenu_deleteallitems(menu);
    sysmenu_appenditem(menu, "All Windows Active");
    sysmenu_checkitem(menu, 1, g_qib_activelock);
    if (!g_qib_nostatusitem) {
        sysmenu_appendseparator(menu);
        sysmenu_appenditem(menu, standalone() ? "Status/M" : "Qib/M");
    }
    struct Entry {
        std::string title;
        t_wind *w;
    };
    std::vector<Entry> entries;
    t_object *console = console_exists() ? console_object() : nullptr;
    for (host::NativeWindow *nw : host::host().window_list()) {
        // Keeps the entries within s_menu_mp. The cut is made in the host's window order, before
        // sorting, so the windows dropped are not the last by title.
        if (entries.size() >= kWindowMenuMax)
            break;
        t_wind *w = syswindow_wind(nw);
        // The console is left out because the status item already shows it; floating and helper
        // windows get no entry either.
        if (!w || (console && w->w_assoc == console) || syswindow_isfloating(nw) || wind_ishelper(w))
            continue;
        std::string title = host::host().title(nw);
        // w_name is read with a bound, so it need not be terminated. A window with neither title
        // nor name gets no entry.
        if (title.empty())
            title.assign(w->w_name, strnlen(w->w_name, sizeof w->w_name - 1));
        if (title.empty())
            continue;
        entries.push_back({std::move(title), w});
    }
    // Cleared before the early return, so a shorter or empty list leaves no pointers from the last
    // build.
    std::fill(std::begin(s_menu_mp), std::end(s_menu_mp), nullptr);
    if (entries.empty())
        return;
    // Compares bytes, so "Zed" sorts before "alpha"; windows with equal titles keep the host's
    // order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.title < b.title; });
    sysmenu_appendseparator(menu);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        s_menu_mp[i] = e.w;
        t_object *owner = wind_owner(e.w);
        bool patcher = wind_owner_is_patcher(e.w);
        char text[256];
        if (owner && !patcher && ob_name(owner))
            std::snprintf(text, sizeof text, "%s (%s)", e.title.c_str(), ob_name(owner)->s_name);
        else
            std::snprintf(text, sizeof text, "%s", e.title.c_str());
        // Window titles are always literal: a title ending in "/x" or holding ";" is one item.
        short n = sysmenu_itemcount(menu);
        // Inserts after item n, so the new item is n + 1 and the mark goes there. With four fixed
        // items the first window becomes item 5, matching s_menu_mp[0]. The mark shows a dirty
        // window.
        sysmenu_insertitem(menu, n, text);
        sysmenu_setmark(menu, static_cast<short>(n + 1), e.w->w_dirty ? kDiamond : 0);
    }
}

void menu_dowind(short item)
{
    // The item number of the first window in menu_buildwind's layout. With the status item, item 7
    // gives 7 - 5 = 2, the third window.
    int first = g_qib_nostatusitem ? 3 : 5;
    if (item == 1) {
        g_qib_activelock = !g_qib_activelock;
        return;
    }
    // Without the status item, item 3 is the first window and must fall through to the lookup.
    if (item == 3 && !g_qib_nostatusitem) {
        post_show();
        if (option_down())
            wind_movetomainscreen(post_getwind());
        return;
    }
    int at = item - first;
    // Separators fall out here: item 2, or item 4 with the status item, gives a negative index.
    if (at < 0 || at >= kWindowMenuMax)
        return;
    t_wind *w = s_menu_mp[at];
    // The window may have closed since the menu was built, so it is checked before anything else
    // touches it.
    if (!w || !wind_is_live(w))
        return;
    if (option_down())
        wind_movetomainscreen(w);
    wind_vis(w);
}

void menu_setfile(short close, short save)
{
    t_menu m = file_menu();
    if (!m)
        return;
    sysmenu_setitem(m, 2, 1);
    sysmenu_setitem(m, 3, close);
    sysmenu_setitem(m, 5, save);
    sysmenu_setitem(m, 6, save);
    sysmenu_setitem(m, 8, midi::sysmidi_hasdriver() && !g_qib_nomidisetup ? 1 : 0); // MIDI Setup
}

// Sets the Edit items; -1 leaves undo or redo as it is. (-1, -1, 1, 0) turns cut, copy and clear
// on and paste off, and keeps both undo states.
void menu_setedit(short undo, short redo, short edit, short paste)
{
    t_menu m = edit_menu();
    if (m) {
        if (undo != -1)
            sysmenu_setitem(m, 1, undo);
        if (redo != -1)
            sysmenu_setitem(m, 2, redo);
        sysmenu_setitem(m, 4, edit);
        sysmenu_setitem(m, 5, edit);
        sysmenu_setitem(m, 7, edit);
        sysmenu_setitem(m, 6, paste);
    }
    // Outside the test for the Edit menu, because a menu-bar object is told of the resume state
    // even when that menu is missing.
    menu_setresume(sched_stopped() ? 1 : 0);
}

void menu_setresume(short on)
{
    if (g_qib_menutarget) {
        target_call("resume", static_cast<long>(on));
        return;
    }
    if (edit_menu())
        sysmenu_setitem(edit_menu(), 10, on);
}

void menu_setdefault()
{
    menu_setfile(1, 1);
    menu_setedit(1, 1, 1, 1);
}

void menu_setdesk()
{
    menu_setfile(1, 0);
    menu_setedit(1, 1, 1, 1);
}

// Toggles overdrive. The old state is read before anything changes, since sched_preempt takes both
// old and new.
void menu_switchlockout()
{
    long was = preempt_on() ? 1 : 0;
    if (g_qib_menutarget) {
        // The object is passed the wanted value, and g_qib_wantpreempt is not changed here; the
        // lines below use whatever its method left there.
        target_call("overdrive", static_cast<long>(!g_qib_wantpreempt));
    } else {
        g_qib_wantpreempt = !g_qib_wantpreempt;
        if (edit_menu())
            sysmenu_checkitem(edit_menu(), 9, g_qib_wantpreempt);
    }
    sched_preempt(was, g_qib_wantpreempt);
    qib_preempt.store(g_qib_wantpreempt);
    if (g_qib_wantpreempt)
        lockout_set(0);
}

// Brings item states and the window list up to date when a menu is about to open, so changes in
// between need no menu calls of their own.
int menu_eventhandler(host::Event &e)
{
    if (e.cls != host::kClassMenu || e.kind != host::kMenuPopulate)
        return host::kNotHandled;
    short id = e.menu ? e.menu->id : e.menu_id;
    if (id == kMenuWindow || (id >= 5300 && id <= 5398))
        menu_setwind();
    else
        menu_setbar(active_wind());
    return host::kHandled;
}

void menu_installhandler(t_menu menu)
{
    if (menu && host::host().is_menu(menu))
        menu->handler = menu_eventhandler;
}

// Starts at 1: the Apple menu has no states to refresh and gets no handler.
void menu_sethandlers()
{
    for (int i = 1; i < 4; ++i)
        menu_installhandler(g_qib_menus[i]);
}

// The box-colour menu is never made, so there is nothing to mark.
// Registered operations that do nothing: the options menu is built from the options files, and
// the View, Object, New and Find menus, the help items, the colour and status items and the
// pop-ups are not this program's; the options files are never written from the menus.
void menu_dooptions(short) {}
void menu_buildoptions() {}
void menu_hidesubwindows() {}
void menu_defaultfile() {}
void menu_initcolor() {}
void menu_appendhelp() {}
void menu_doview(short) {}
void menu_doobject(short) {}
void menu_donew(short) {}
void menu_setfind(short) {}
void menu_setobject(short) {}
void menu_setview(short) {}
void menu_enabledspstatus(short) {}
void menu_insertpopups() {}
void menu_saveoptions() {}
void menu_checkcolor(short) {}
void menu_setboxcolormenu(short) {}

// Gives out the table itself, not a copy: the next menu_buildwind rewrites it. Its spare last slot
// is never filled, so a walk can stop at null.
t_wind **menu_getmp() { return s_menu_mp; }

} // namespace qib
