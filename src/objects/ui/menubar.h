// The menu-bar object: a patcher's own application menu bar, built from a short script of "#X"
// lines (menubar_script.cpp) and put in place of the program's bar while it is on (menubar.cpp).
// Menus are numbered from 1: the application menu, File, Edit, Window, then up to 16 of its own,
// each with an outlet. Main thread only.
#pragma once

#include <qib/qib.h>

#include <cstdint>

#include "toolkit/menus_system.h"

namespace qib {
struct t_ed;
}

namespace qib::ui {

constexpr short kMenuBarApple = 1, kMenuBarFile = 2, kMenuBarEdit = 3, kMenuBarWindow = 4,
                kMenuBarFirstOwn = 5;
constexpr short kMenuBarMinMenus = 4, kMenuBarMaxMenus = 20;
constexpr int kMenuBarMaxItems = 255; // the item map holds items 1 to 255
constexpr int kMenuBarMaxInstances = 100;

struct EachMenu {
    t_menu e_menu;          // null when not made
    uint8_t e_itemMap[256]; // the number each item records (0: not a scripted item)
    short e_menuID;
    t_outlet *e_outlet;
    short e_numitems; // scripted Edit items
    short e_temp;     // the next item number to be added
    short e_extra;    // scripted File items
};

struct MenuBar {
    t_object m_ob;
    EachMenu *m_em; // m_numMenus records, menu 1 first
    MenuBarSave *m_myMenuList;
    short m_state;
    short m_numMenus;
    short m_instance;
    short m_openNum, m_newNum, m_saveasNum; // -1: the standard command; 0: no item
    short m_close;
    short m_openItem, m_closeItem, m_newItem, m_saveasItem;
    short m_msNum;  // the first File item the object adds itself
    short m_odNum;  // Edit: the first item after the scripted ones
    short m_suMode; // 1 leaves out "Overdrive", 2 "Resume", 4 "Midi Setup"
    t_ed *m_edit;
    char m_built, m_saveme, m_noPrefix, m_seenScript;
    t_patcher *m_patcher;
    t_symbol *m_aboutword;
    // The items the object adds itself (0 when left out).
    short m_midiItem, m_qibItem, m_quitItem, m_overdriveItem, m_resumeItem;
    void *m_prevX; // what "#X" named before this object took it
};

EachMenu *menubar_menu(MenuBar *x, short n); // null outside 1..m_numMenus
void menubar_init(MenuBar *x);
void menubar_destroy(MenuBar *x);
void menubar_bindx(MenuBar *x);
void menubar_unbindx(MenuBar *x);
void menubar_stop(MenuBar *x);
void menubar_insertmenus(MenuBar *x);
void menubar_buildfile(MenuBar *x);
void menubar_buildedit(MenuBar *x);
// Adds a scripted item; false (reported) when the menu is full.
bool menubar_additem(MenuBar *x, EachMenu *e, short code, long argc, t_atom *argv, const char *who);
// The script lines, as methods of the class.
void *menubar_apple(MenuBar *x, t_symbol *s, long argc, t_atom *argv);
void *menubar_open(MenuBar *x, long n);
void *menubar_newitem(MenuBar *x, long n);
void *menubar_saveas(MenuBar *x, long n);
void *menubar_closeitem(MenuBar *x);
void *menubar_file(MenuBar *x, t_symbol *s, long argc, t_atom *argv);
void *menubar_edit(MenuBar *x, t_symbol *s, long argc, t_atom *argv);
void *menubar_menutitle(MenuBar *x, t_symbol *s, long argc, t_atom *argv);
void *menubar_item(MenuBar *x, t_symbol *s, long argc, t_atom *argv);
void *menubar_append(MenuBar *x, t_symbol *s, long argc, t_atom *argv);
void *menubar_end(MenuBar *x);
// The script as "#X" lines (with the "#N menubar" line unless m_noPrefix).
void menubar_savescript(MenuBar *x, t_binbuf *w);

} // namespace qib::ui
