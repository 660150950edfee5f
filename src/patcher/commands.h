// The patcher's commands from the menu bar and the window: the clipboard commands sent on to the
// focus box, the menu states, layers and order, the palette bar's table, and the boxes' recent
// texts. Main thread only.
#pragma once

#include <qib/qib_boxes.h>
#include <qib/qib_window.h>

#include "patcher/patcher.h"

namespace qib {

// The palette's makers (nothing in this program reaches them but the palette-bar table).
void *minlet_new(t_patcher *p, long x, long y);
void *moutlet_new(t_patcher *p, long x, long y);
void *vcomment_menu(t_patcher *p, long x, long y, long font);

// Recent message-box texts, newest first (at most 16), and the pop-up menus built of them.
void vmessage_addrecent(t_box *b);
long vmessage_buildrecentmenu(void *menu);
void vmessage_recentmenu(long item);
long vnewobj_buildrecentmenu(void *menu);
void vnewobj_recentmenu(long item);
// The recent text a menu chose for the next palette box, or null.
t_symbol *vnewobj_textset();
long vmessage_recentchosen();
// An item's text: at most 28 characters, then the ellipsis.
std::string recent_itemtext(t_symbol *s);

// Sends to the back or brings to the front every selected box (the order among them kept).
void patcher_dosendtoback(t_patcher *p, bool redraw);
void patcher_dobringtofront(t_patcher *p, bool redraw);
void patcher_sendboxtoback(t_patcher *p, t_box *b);
void patcher_bringboxtofront(t_patcher *p, t_box *b);
// Puts the box right after the background boxes at the back of the list.
void patcher_bringboxinfrontofbackground(t_patcher *p, t_box *b);

// Registers "clr", "cut", "copy", "paste", "font", "chkmenu" and the layer and order commands with
// the patcher class.
void add_patcher_command_methods();

} // namespace qib
