// The menu bar: the application, File, Edit and Window menus, their item states for the active
// window, the actions of every pick, the Window menu's list of windows, and the overdrive switch.
// Picks arrive as (menu id << 16) | item. Main thread only.
#pragma once

#include <qib/qib_window.h>

#include <vector>

#include "toolkit/menus_system.h"

namespace qib {

constexpr short kMenuApple = 328, kMenuFile = 329, kMenuEdit = 330, kMenuWindow = 331, kMenuSaveType = 147;
constexpr int kWindowMenuMax = 100;
// The Edit menu's find items: the Find window for the active window, and the next occurrence.
constexpr short kEditFind = 12, kEditFindAgain = 13;

extern t_menu g_qib_menus[4];                 // application, File, Edit, Window
extern t_wind *s_menu_mp[kWindowMenuMax + 1]; // the Window menu's windows, in item order
extern char g_qib_nostatusitem;               // leave the console item out of the Window menu
extern short g_qib_saveitemchosen;            // the save dialog's type pop-up

// Start-up: makes the four menus, puts them into the bar, installs the populate handlers and the
// window layer's menu hooks, and reads the options files. Call once, after the console exists.
void menu_init();
// Removes the menus from the bar and frees them (shut-down and tests).
void menu_free();

long menu_dobar(t_wind *owner, long pick);
// The application handler's command event: the platform's quit command is File Quit with no
// target window; the save dialog's pop-up stores its item; any other menu pick goes to
// menu_dobar with the active window. Answers kHandled when a pick was handled.
int menu_commandevent(host::Event &e);
// Puts the program's own menus back: sends "stop" to the menu-bar object that holds them. Nothing
// while no menu-bar object holds the program's bar. The idle step calls it.
void menubar_backToQib();
void menu_setbar(t_wind *owner);
void menu_setwind();
void menu_buildwind(t_menu menu);
void menu_dowind(short item);
void menu_setfile(short close, short save);
void menu_setedit(short undo, short redo, short edit, short paste);
// Edit items 12 and 13 from the owner's find state (disabled without a window).
void menu_setfind(t_wind *owner);
// Edit items 1 and 2's texts; Edit item 1's text, enabled or not. Nothing without the menus.
void menu_setundotext(const char *undo, const char *redo);
void menu_setundoitem(const char *text, short on);
void menu_setresume(short on);
void menu_setdefault();
void menu_setdesk();
void menu_switchlockout();
void menu_installhandler(t_menu menu);
void menu_sethandlers();
int menu_eventhandler(host::Event &e);
void menu_checkcolor(short index);
// Registered operations that do nothing (see menus.cpp).
void menu_dooptions(short item);
void menu_buildoptions();
void menu_hidesubwindows();
void menu_defaultfile();
void menu_initcolor();
void menu_appendhelp();
void menu_doview(short item);
void menu_doobject(short item);
void menu_donew(short item);
void menu_setfind(short on);
void menu_setobject(short on);
void menu_setview(short on);
void menu_enabledspstatus(short on);
void menu_insertpopups();
void menu_saveoptions();
void menu_setboxcolormenu(short on);
t_wind **menu_getmp();

// The File and Edit actions with the owner window's port current.
void wind_rtfile(t_wind *w, short item);
void wind_rtedit(t_wind *w, short item);

} // namespace qib
