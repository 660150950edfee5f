// The menu and resource layer: building and changing menus through the host's menu model, and
// the program's own resources. Item texts cross as zero-terminated Mac Roman strings cut at 255
// characters. An item's text is taken literally (a leading "-" or "/x" shows as text) unless the
// raw form is asked for. Items are numbered from 1. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <qib/qib_kernel.h>

#include "platform/host/host.h"

namespace qib {

using t_menu = host::Menu *;

// Items.
void sysmenu_appenditem(t_menu menu, const char *text);
void sysmenu_appendrawitem(t_menu menu, const char *text);
void sysmenu_appendseparator(t_menu menu);
void sysmenu_insertitem(t_menu menu, short after, const char *text);
void sysmenu_processitemtext(t_menu menu, short item, const char *text);
void sysmenu_settext(t_menu menu, short item, const char *text);
void sysmenu_gettext(t_menu menu, short item, char *text); // 256 bytes
void sysmenu_gettitle(t_menu menu, char *title);           // 256 bytes
short sysmenu_itemcount(t_menu menu);
short sysmenu_itemsubcount(t_menu menu);
void sysmenu_deleteitem(t_menu menu, short item);
void sysmenu_deleteallitems(t_menu menu);
void sysmenu_deleteitemsfrom(t_menu menu, short from);
void sysmenu_setitem(t_menu menu, short item, short enable); // item 0: the whole menu
void sysmenu_checkitem(t_menu menu, short item, short check);
void sysmenu_setmark(t_menu menu, short item, short mark);
void sysmenu_getmark(t_menu menu, short item, short *mark);
void sysmenu_setcmd(t_menu menu, short item, short cmd);
void sysmenu_getcmd(t_menu menu, short item, short *cmd);
void sysmenu_seticon(t_menu menu, short item, short icon);
void sysmenu_assignsubmenu(t_menu menu, short item, t_menu sub);
short sysmenu_getsubmenu(t_menu menu, short item, t_menu *sub);
void sysmenu_appendaccessories(t_menu menu); // Linux has none

// Menus and the bar.
t_menu sysmenu_new(short id, const char *title);
t_menu sysmenu_getnew(short id); // from the program's menu resources; null when missing
void sysmenu_dispose(t_menu menu);
void sysmenu_insert(t_menu menu, short before_id);
void sysmenu_insertsubmenu(t_menu menu);
void sysmenu_delete(short id);
void sysmenu_deletemh(t_menu menu);
short sysmenu_getid(t_menu menu);
t_menu sysmenu_menufromid(short id);
// A saved menu bar is a list of menus, freed by sysmenu_disposebar.
struct MenuBarSave;
MenuBarSave *sysmenu_getbar();
void sysmenu_setbar(MenuBarSave *bar);
void sysmenu_disposebar(MenuBarSave *bar);
// From a bar resource: the menus of its list that exist; null when there is no such resource.
MenuBarSave *sysmenu_getnewbar(short id);
void sysmenu_clearbar();
void sysmenu_drawbar();
void sysmenu_hilite(short id);
void sysmenu_setfont(t_menu menu, short *font, short *size);
long sysmenu_popup(t_menu menu, short top, short left, short item);
long sysmenu_popupitem();
long sysmenu_trackeditem(t_menu menu);
void sysmenu_track(t_menu menu, method fn);
void sysmenu_keeptracking();
short sysmenu_gettrackitem();
short sysmenu_gethelp(t_menu *menu);
short sysmenu_sethelptext(const char *text);
void sysmenu_accessory(short item);
void sysmenu_restorehook();
short sysmenu_systemedit(short item);
short sysmenu_sethook(void *hook);

// Resources.
void sysres_getstring(short id, short index, char *s); // 256 bytes; empty when missing
short sysres_check(uint32_t type, short id);
short sysres_checkind(uint32_t type, short index);
short sysres_checknamed(uint32_t type, const char *name);
short sysres_check1(short refnum, uint32_t type, short id); // 0 is the program's own file

extern short g_qib_helpitem;

// The menu bar's shared state. A menu-bar object that takes the menus over is the target that
// every pick reaches first; it keeps the program's own bar in g_qib_menulist and sets
// g_qib_wantqibmenus when its "Qib Menus" item asks for that bar back; it sets and clears all
// three itself.
extern t_object *g_qib_menutarget;
extern std::vector<host::Menu *> g_qib_menulist;
extern char g_qib_wantqibmenus;
extern char g_qib_wantpreempt; // overdrive wanted (Edit item 9 ticked)

// The bar resource a menu-bar object starts from.
constexpr short kMenuBarObjectBar = 3001;

} // namespace qib
