// The menu-bar object's class: made by "#N menubar", it takes the program's menu bar over while it
// is on. Every menu choice reaches it first ("select", from the menu bar's pick handling); its
// own items come out of its outlets, the standard ones go to the program's actions.
#include "objects/ui/menubar.h"

#include <bitset>
#include <cstdio>
#include <cstring>
#include <string>

#include "objects/class_util.h"
#include "kernel/live.h"
#include "kernel/registry.h"
#include "toolkit/editor.h"
#include "toolkit/upcalls.h"
#include "toolkit/window.h"

namespace qib::ui {
namespace {

// Null until register_menubar installs the class; is_menubar answers false up to then.
t_messlist *s_menubar = nullptr;
// A bit is set once menubar_new has its object and cleared in menubar_free, so a number can be
// used again after its object is gone.
std::bitset<kMenuBarMaxInstances> s_instances; // the instance numbers in use

t_symbol *sym_X()
{
    static t_symbol *s = gensym("#X");
    return s;
}

bool is_menubar(const void *o)
{
    // live_contains has to come before the read of o_messlist, because a deferred call may bring
    // the pointer of an object freed in between.
    return o && s_menubar && live_contains(o) &&
           static_cast<const t_object *>(o)->o_messlist == s_menubar + 1;
}

// Every number goes out with the lockout flag set.
void menubar_out(MenuBar *x, short menu, long value)
{
    EachMenu *e = menubar_menu(x, menu);
    if (!e || !e->e_outlet)
        return;
    // The earlier value is put back rather than zero, so a send that happens inside another locked
    // section does not end that section's lockout.
    long was = lockout_set(1);
    outlet_int(e->e_outlet, value);
    lockout_set(was);
}

void put_program_bar()
{
    std::vector<host::Menu *> bar;
    // The saved menus are checked one by one, since some may have been disposed of while the
    // object's bar was showing. Callers must run this before they clear g_qib_menulist.
    for (host::Menu *m : g_qib_menulist)
        if (host::host().is_menu(m))
            bar.push_back(m);
    sysmenu_clearbar();
    host::host().set_menu_bar(bar);
    sysmenu_drawbar();
}

void menubar_off(MenuBar *x)
{
    if (x->m_built && x->m_state)
        menubar_stop(x);
}

void deferred_int(MenuBar *x, t_symbol *, short argc, t_atom *argv)
{
    if (!is_menubar(x))
        return;
    long on = argc > 0 && argv[0].a_type == A_LONG ? argv[0].a_w.w_long : 0;
    // A repeated on or off changes nothing, because the request is compared with m_state first. An
    // argument that is not an integer counts as off.
    if (on && !x->m_state)
        menubar_insertmenus(x);
    else if (!on && x->m_state)
        menubar_off(x);
}

void *menubar_int(MenuBar *x, long n)
{
    t_atom a;
    objects::set_long(a, n);
    defer(x, reinterpret_cast<method>(deferred_int), nullptr, 1, &a);
    return nullptr;
}

// Sent by menubar_insertmenus of another menu bar that is taking over. Unlike menubar_stop it
// leaves the program's bar and the shared globals alone, since the newcomer still needs the saved
// menu list.
void *menubar_switch(MenuBar *x)
{
    sysmenu_disposebar(x->m_myMenuList);
    x->m_myMenuList = nullptr;
    x->m_state = 0;
    return nullptr;
}

void *menubar_stop_m(MenuBar *x) { return menubar_stop(x), nullptr; }

// Items from m_msNum on are the fixed ones at the end of the menu. Those before it are tested
// against the special items first, and only what is left goes through the item map.
void dofile(MenuBar *x, t_wind *w, short item)
{
    // Each of these numbers is 0 until it is set, and m_msNum starts at 8, so an unset one cannot
    // match here.
    if (item >= x->m_msNum) {
        if (item == x->m_midiItem)
            g_toolkit_up.menu_rtfile(w, 8);
        else if (item == x->m_qibItem)
            g_qib_wantqibmenus = 1;
        else if (item == x->m_quitItem)
            g_toolkit_up.menu_rtfile(w, 10);
        return;
    }
    EachMenu *e = menubar_menu(x, kMenuBarFile);
    if (x->m_newItem && item == x->m_newItem) {
        // Without a number of its own this item does nothing, while the open item below falls back
        // to the program's action.
        if (x->m_newNum >= 1)
            menubar_out(x, kMenuBarFile, x->m_newNum);
    } else if (x->m_openItem && item == x->m_openItem) {
        if (x->m_openNum >= 1)
            menubar_out(x, kMenuBarFile, x->m_openNum);
        else
            g_toolkit_up.menu_rtfile(w, 2);
    } else if (x->m_closeItem && item == x->m_closeItem) {
        g_toolkit_up.menu_rtfile(w, 3);
    } else if (x->m_saveasItem && item == x->m_saveasItem) {
        // Two neighbouring items share one number: with m_saveasNum at 5, the first sends 4 and
        // the second sends 5. At 0 both go to the program instead.
        if (x->m_saveasNum > 0)
            menubar_out(x, kMenuBarFile, x->m_saveasNum - 1);
        else
            g_toolkit_up.menu_rtfile(w, 5);
    } else if (x->m_saveasItem && item == x->m_saveasItem + 1) {
        if (x->m_saveasNum >= 1)
            menubar_out(x, kMenuBarFile, x->m_saveasNum);
        else
            g_toolkit_up.menu_rtfile(w, 6);
    } else if (item >= 1 && item <= kMenuBarMaxItems) {
        menubar_out(x, kMenuBarFile, e->e_itemMap[item]);
    }
}

void doedit(MenuBar *x, t_wind *w, short item)
{
    // Items 1 to 7 go to the program. The object's own run from 8 up to but not including m_odNum,
    // so the starting value of 8 means there are none.
    if (item >= 1 && item <= 7)
        g_toolkit_up.menu_rtedit(w, item);
    else if (item >= 8 && item < x->m_odNum && item <= kMenuBarMaxItems)
        menubar_out(x, kMenuBarEdit, menubar_menu(x, kMenuBarEdit)->e_itemMap[item]);
    else if (x->m_overdriveItem && item == x->m_overdriveItem)
        g_toolkit_up.menu_rtedit(w, 9); // the program's switch, which asks this object back
    else if (x->m_resumeItem && item == x->m_resumeItem)
        g_toolkit_up.menu_rtedit(w, 10);
}

void *menubar_select(MenuBar *x, t_wind *w, long id, long item, long *handled)
{
    // Cleared before any test, so the caller sees 0 unless the menu ID proves to belong to this
    // object.
    if (handled)
        *handled = 0;
    if (!id)
        return nullptr;
    short n = 0;
    // Menu IDs are matched only for menus that exist; an entry whose menu was never made is
    // skipped, whatever its ID field holds.
    for (short i = 1; i <= x->m_numMenus; ++i)
        if (x->m_em[i - 1].e_menu && x->m_em[i - 1].e_menuID == id)
            n = i;
    if (!n)
        return nullptr;
    if (handled)
        *handled = 1;
    auto it = static_cast<short>(item);
    switch (n) {
    case kMenuBarApple:
        if (it == 1)
            menubar_out(x, kMenuBarApple, 1);
        else
            sysmenu_accessory(it);
        break;
    case kMenuBarFile:
        dofile(x, w, it);
        break;
    case kMenuBarEdit:
        doedit(x, w, it);
        break;
    case kMenuBarWindow:
        // The program acts on the window choice first, and then the same item number also leaves
        // through the outlet.
        g_toolkit_up.menu_dowind(it);
        menubar_out(x, kMenuBarWindow, it);
        break;
    default:
        menubar_out(x, n, it);
        break;
    }
    return nullptr;
}

void *menubar_fixwind(MenuBar *x)
{
    // The entry is used without a null test, here as in the edit handlers, which relies on
    // menubar_new never making fewer menus than these fixed positions need.
    EachMenu *e = menubar_menu(x, kMenuBarWindow);
    if (!e->e_menu)
        return nullptr;
    g_toolkit_up.menu_buildwind(e->e_menu);
    // After the rebuild the menu is looked up by its ID again, and the stored one is replaced only
    // if the lookup finds something.
    if (t_menu m = sysmenu_menufromid(e->e_menuID))
        e->e_menu = m;
    return nullptr;
}

void *menubar_overdrive(MenuBar *x, long on)
{
    // The global is set whether or not the edit menu has such an item; the check mark then follows
    // the global, not the raw argument.
    g_qib_wantpreempt = on ? 1 : 0;
    EachMenu *e = menubar_menu(x, kMenuBarEdit);
    if (e->e_menu && x->m_overdriveItem)
        sysmenu_checkitem(e->e_menu, x->m_overdriveItem, g_qib_wantpreempt);
    return nullptr;
}

void *menubar_resume(MenuBar *x, long on)
{
    EachMenu *e = menubar_menu(x, kMenuBarEdit);
    if (e->e_menu && x->m_resumeItem)
        sysmenu_setitem(e->e_menu, x->m_resumeItem, on ? 1 : 0);
    return nullptr;
}

// One body for the check, mark and enable messages; F is the toolkit call that differs.
template <void (*F)(t_menu, short, short)> void *item_state(MenuBar *x, long menu, long item, long value)
{
    // The range is tested on the long value before it is narrowed, so a large number cannot wrap
    // round to a valid menu.
    EachMenu *e = menu >= 1 && menu <= x->m_numMenus ? menubar_menu(x, static_cast<short>(menu)) : nullptr;
    if (e && e->e_menu)
        F(e->e_menu, static_cast<short>(item), static_cast<short>(value));
    return nullptr;
}

void *menubar_save(MenuBar *x, t_binbuf *w, long)
{
    menubar_savescript(x, w);
    return nullptr;
}

// The script editor: the script as text, applied when the editor closes and the user keeps it.
void *menubar_dblclick(MenuBar *x)
{
    // An editor that is still open is only brought up again, which keeps text the user has not
    // stored yet.
    if (x->m_edit && live_contains(x->m_edit)) {
        ed_vis(x->m_edit);
        return nullptr;
    }
    x->m_edit = qib::ed_new(&x->m_ob);
    if (!x->m_edit)
        return nullptr;
    ed_settitle(x->m_edit, "menubar");
    if (x->m_built) {
        t_binbuf *b = binbuf_new();
        // The flag is raised just for this one call, so a normal save of the patch still writes
        // the script in its usual form.
        x->m_noPrefix = 1;
        menubar_savescript(x, b);
        x->m_noPrefix = 0;
        long size = 0;
        if (t_handle h = sysmem_newhandle(0)) {
            if (!binbuf_totext(b, h, &size) && *h)
                ed_settext(x->m_edit, *h, size);
            sysmem_freehandle(h);
        }
        freeobject(b);
    }
    ed_vis(x->m_edit);
    return nullptr;
}

// Runs before the editor closes and leaves the user's choice in m_saveme, which menubar_edclose
// reads. Cancel returns without touching it.
void *menubar_okclose(MenuBar *x, char *question, short *answer)
{
    t_wind *w = x->m_edit && live_contains(x->m_edit) ? x->m_edit->e_wind : nullptr;
    short choice = wind_advise(w, "Store changes to menubar before closing?");
    if (choice == WIND_CANCEL) {
        *answer = 4; // the close is cancelled
        return nullptr;
    }
    x->m_saveme = choice == WIND_SAVE ? 1 : 0;
    *answer = 3; // closed without the editor's own question
    (void)question;
    return nullptr;
}

void *menubar_edclose(MenuBar *x, char **text, long size)
{
    x->m_edit = nullptr;
    if (x->m_saveme && text && *text) {
        x->m_saveme = 0;
        t_binbuf *b = binbuf_new();
        // The text is parsed before the old menus are destroyed, so a script that fails to parse
        // leaves them as they were.
        if (b && !binbuf_text(b, text, size)) {
            // Order matters: the name must point here before the lines are evaluated, and
            // menubar_init must follow menubar_destroy, which does not reset the item numbers.
            menubar_bindx(x);
            menubar_destroy(x);
            menubar_init(x);
            binbuf_eval(b, 0, nullptr, nullptr); // each line names its receiver, "#X"
            menubar_unbindx(x);
            if (x->m_patcher && live_contains(x->m_patcher))
                patcher_dirty(x->m_patcher);
        }
        if (b)
            freeobject(b);
    }
    // The handle is released here on every path, whether the text was used or not.
    if (text)
        sysmem_freehandle(text);
    return nullptr;
}

void *menubar_assist(MenuBar *x, void *, long m, long a, char *s)
{
    if (m != 2 || !s)
        return nullptr;
    char text[256];
    // Outlets count from 0 and menus from 1, so outlet 2 describes menu 3.
    EachMenu *e = menubar_menu(x, static_cast<short>(a + 1));
    if (a == 0)
        std::snprintf(text, sizeof text, "Apple Menu");
    else if (e && e->e_menu)
        std::snprintf(text, sizeof text, "%.240s Menu", e->e_menu->title.c_str());
    else
        std::snprintf(text, sizeof text, "Menu %ld", a + 1);
    assist_string(0, m, a, 1, 1, s, text);
    return nullptr;
}

void menubar_free(MenuBar *x)
{
    // The program's bar goes back up before the loop below disposes of this object's menus, so
    // none of them is still on display when it goes.
    if (x->m_state) {
        put_program_bar();
        g_qib_menutarget = nullptr;
        g_qib_wantqibmenus = 0;
        g_qib_menulist.clear();
    }
    if (g_qib_menutarget == &x->m_ob)
        g_qib_menutarget = nullptr;
    menubar_unbindx(x);
    if (x->m_edit && live_contains(x->m_edit)) {
        t_ed *ed = x->m_edit;
        x->m_edit = nullptr;
        ed->e_assoc = nullptr; // its text no longer comes back here
        freeobject(&ed->e_ob);
    }
    for (short i = 1; i <= x->m_numMenus; ++i)
        if (t_menu m = x->m_em[i - 1].e_menu)
            sysmenu_dispose(m);
    sysmem_freeptr(x->m_em);
    x->m_em = nullptr;
    sysmenu_disposebar(x->m_myMenuList);
    x->m_myMenuList = nullptr;
    // The range test covers an instance number that was never handed out.
    if (x->m_instance >= 0 && x->m_instance < kMenuBarMaxInstances)
        s_instances.reset(static_cast<size_t>(x->m_instance));
}

void menubar_setup(long)
{
    c_new(gensym("menubar"), reinterpret_cast<method>(menubar_free), sizeof(MenuBar), 0, 0);
    add_method<&menubar_int>(ps_int);
    add_direct<&menubar_save>("save");
    add_direct<&menubar_dblclick>("dblclick");
    add_direct<&menubar_okclose>("okclose");
    add_direct<&menubar_edclose>("edclose");
    add_direct<&menubar_overdrive>("overdrive");
    add_direct<&menubar_resume>("resume");
    add_direct<&menubar_select>("select");
    add_direct<&menubar_fixwind>("fixwind");
    add_direct<&menubar_stop_m>("stop");
    add_direct<&menubar_switch>("switch");
    add_method<&menubar_menutitle>("menutitle");
    add_method<&menubar_item>("item");
    add_method<&item_state<sysmenu_checkitem>>("checkitem");
    add_method<&item_state<sysmenu_setmark>>("markitem");
    add_method<&item_state<sysmenu_setitem>>("enableitem");
    add_method<&menubar_end>("end");
    add_method<&menubar_apple>("apple");
    add_method<&menubar_apple>("about");
    add_method<&menubar_saveas>("saveas");
    add_method<&menubar_newitem>("newitem");
    add_method<&menubar_closeitem>("closeitem");
    add_method<&menubar_open>("open");
    add_method<&menubar_file>("file");
    add_method<&menubar_edit>("edit");
    add_method<&menubar_append>("append");
    add_direct<&menubar_assist>(ps_assist);
}

void *menubar_new(opt<long> n, opt<long> mode)
{
    // Takes the lowest free number, or stays at -1 when all are in use. The bit is set only after
    // the object exists, so a failed allocation does not use up a number.
    short instance = -1;
    for (short i = 0; i < kMenuBarMaxInstances && instance < 0; ++i)
        if (!s_instances.test(static_cast<size_t>(i)))
            instance = i;
    if (instance < 0) {
        qib_error("menubar: too many menu bars");
        return nullptr;
    }
    auto *x = static_cast<MenuBar *>(obj_new(&s_menubar, reinterpret_cast<method>(menubar_setup)));
    if (!x)
        return nullptr;
    s_instances.set(static_cast<size_t>(instance));
    x->m_instance = instance;
    x->m_aboutword = gensym("about");
    x->m_state = 0;
    x->m_myMenuList = nullptr;
    x->m_edit = nullptr;
    x->m_built = x->m_saveme = x->m_noPrefix = x->m_seenScript = 0;
    x->m_prevX = nullptr;
    long count = n;
    // A count outside the limits is moved to the nearer one, not refused.
    x->m_numMenus = static_cast<short>(std::clamp<long>(count, kMenuBarMinMenus, kMenuBarMaxMenus));
    x->m_em =
        reinterpret_cast<EachMenu *>(sysmem_newptrclear(static_cast<long>(sizeof(EachMenu)) * x->m_numMenus));
    if (!x->m_em) {
        // With the count at 0, menubar_free skips its loop over the missing array but still gives
        // back the instance number.
        x->m_numMenus = 0;
        freeobject(&x->m_ob);
        return nullptr;
    }
    // From the last menu to the first, so that menu 1 has the leftmost outlet.
    for (short i = x->m_numMenus; i >= 1; --i)
        x->m_em[i - 1].e_outlet = outlet_new(x, "int");
    x->m_suMode = static_cast<short>(static_cast<long>(mode));
    // The patcher bound to "#P" at creation, or null. It is kept so that storing an edited script
    // can mark that patcher as changed.
    x->m_patcher = reinterpret_cast<t_patcher *>(symbol_thing(gensym("#P")));
    menubar_init(x);
    // From here on "#X" means this object, so the script lines that follow in a file reach it.
    menubar_bindx(x);
    return x;
}

} // namespace

EachMenu *menubar_menu(MenuBar *x, short n)
{
    return x && x->m_em && n >= 1 && n <= x->m_numMenus ? &x->m_em[n - 1] : nullptr;
}

// Resets the item numbers only; it frees no menus, so when rebuilding call menubar_destroy first.
void menubar_init(MenuBar *x)
{
    x->m_openNum = x->m_newNum = x->m_saveasNum = x->m_close = 0;
    x->m_openItem = x->m_closeItem = x->m_newItem = x->m_saveasItem = 0;
    x->m_msNum = x->m_odNum = 8;
    x->m_midiItem = x->m_qibItem = x->m_quitItem = x->m_overdriveItem = x->m_resumeItem = 0;
    x->m_aboutword = gensym("about");
}

void menubar_destroy(MenuBar *x)
{
    if (x->m_state)
        menubar_stop(x);
    for (short i = 1; i <= x->m_numMenus; ++i) {
        EachMenu &e = x->m_em[i - 1];
        if (e.e_menu)
            sysmenu_dispose(e.e_menu);
        // The outlet is kept through the wipe: outlets are made once, in menubar_new, and the
        // rebuilt menus go on using them.
        t_outlet *keep = e.e_outlet;
        std::memset(&e, 0, sizeof e);
        e.e_outlet = keep;
    }
    x->m_built = 0;
}

void menubar_bindx(MenuBar *x)
{
    t_object *was = symbol_thing(sym_X());
    // Binding twice must not save this object as its own predecessor, or menubar_unbindx would
    // bind the name to it again.
    if (was != &x->m_ob) {
        x->m_prevX = was;
        symbol_setthing(sym_X(), &x->m_ob);
    }
}

void menubar_unbindx(MenuBar *x)
{
    // If something else has taken the name since, the binding is left alone.
    if (symbol_thing(sym_X()) != &x->m_ob)
        return;
    void *prev = x->m_prevX;
    x->m_prevX = nullptr;
    // The earlier holder may have been freed while this object had the name, so it comes back only
    // if it is still live.
    symbol_setthing(sym_X(), prev && live_contains(prev) ? static_cast<t_object *>(prev) : nullptr);
}

// Gives the program its bar back and drops the saved list. After this g_qib_menutarget is null, so
// the next menu bar to start saves the program's bar afresh.
void menubar_stop(MenuBar *x)
{
    if (!x->m_state)
        return;
    put_program_bar();
    g_qib_menutarget = nullptr;
    g_qib_wantqibmenus = 0;
    g_qib_menulist.clear();
    sysmenu_disposebar(x->m_myMenuList);
    x->m_myMenuList = nullptr;
    x->m_state = 0;
}

void menubar_insertmenus(MenuBar *x)
{
    if (!x->m_built)
        return;
    t_object *other = g_qib_menutarget && g_qib_menutarget != &x->m_ob ? g_qib_menutarget : nullptr;
    // Saved only when no menu bar object is on. If one is, the bar on screen is that object's, and
    // the list it saved still holds the program's menus.
    if (!g_qib_menutarget)
        g_qib_menulist = host::host().menu_bar();
    MenuBarSave *bar = sysmenu_getnewbar(kMenuBarObjectBar);
    // Leaves before the screen or the other object is touched, so the bar that was showing stays
    // in place.
    if (!bar) {
        qib_error("menubar: error %d getting menubar %d.", -192, kMenuBarObjectBar);
        return;
    }
    sysmenu_delete(4000);
    sysmenu_setbar(bar);
    sysmenu_clearbar();
    // The other object drops its own bar and its on state, but keeps its menus for the next time
    // it is switched on.
    if (other && is_live_object(other))
        if (method fn = zgetfn(other, gensym("switch")))
            call_method<void *(t_object *)>(fn, other);
    x->m_myMenuList = bar;
    // The window menu is held back and inserted last, whatever its position in the array, and then
    // gets the program's handler.
    for (short i = 1; i <= x->m_numMenus; ++i)
        if (i != kMenuBarWindow && x->m_em[i - 1].e_menu)
            sysmenu_insert(x->m_em[i - 1].e_menu, 0);
    if (t_menu wm = x->m_em[kMenuBarWindow - 1].e_menu) {
        sysmenu_insert(wm, 0);
        g_toolkit_up.menu_installhandler(wm);
    }
    sysmenu_drawbar();
    g_qib_menutarget = &x->m_ob;
    x->m_state = 1;
}

// The class is set up when it is registered, so s_menubar is filled before the first object is
// made.
void register_menubar()
{
    registry_add<&menubar_new>("menubar");
    c_setup(nullptr, nullptr, 0, nullptr);
    menubar_setup(0);
    c_install(&s_menubar);
}

} // namespace qib::ui
