// The patcher on screen: its window object, showing and hiding it, the redraw queue drawn back
// to front, window updates, clicks, keys and cursor moves handed to the frontmost box, the
// keyboard focus box, the span of the boxes and the scroll bars. Main thread only.
#pragma once

#include <vector>

#include <qib/qib_boxes.h>

#include "patcher/patcher.h"

namespace qib {

// The patcher's window object, invisible, for the rectangle left, top, right, bottom. A
// rectangle from a file is kept within the desktop; an inverted one gives the default frame.
t_wind *patcher_newwindow(t_patcher *p, long x1, long y1, long x2, long y2);
// Takes the window off the screen while the patcher is freed, and then frees it.
void patcher_freewindow_begin(t_patcher *p);
void patcher_freewindow(t_patcher *p);
// Makes no port current when the patcher's window port is (before the window goes).
void patcher_leaveport(t_patcher *p);
// Every patcher that has a window object, the newest first.
std::vector<t_patcher *> patcher_window_owners();

// Shows the window (or brings it to the front), then sends "vis" to every box.
void patcher_vis(t_patcher *p);
void patcher_boxvis(t_patcher *p);
// Hides a shown window while its settings are rebuilt: no closebang.
void patcher_rebuildhide(t_patcher *p);
// The window is shown, or the box that holds the patcher shows it.
bool patcher_isvisible(t_patcher *p);
bool patcher_window_shown(t_patcher *p);

// The bounds of the boxes (26 on every side without boxes; locked with every box hidden, 5),
// then the scroll bars' ranges.
void patcher_span(t_patcher *p);
void patcher_chkscroll(t_patcher *p);
// The window's scroll offsets changed: the boxes and cords follow and the window is redrawn.
void patcher_scroll(t_patcher *p);

// The redraw queue: marks on boxes and cords and one low-priority call per patcher.
void patcher_spoolbox(t_patcher *p, t_box *b);
void patcher_spoolline(t_patcher *p, t_patchline *l);
void patcher_unspoolline(t_patcher *p, t_patchline *l);
void patcher_drawnow(t_patcher *p);
// Draws the queued boxes (background, then foreground) and cords; with end, only the boxes
// behind end.
void patcher_dodraw(t_patcher *p, t_box *end);
// Erases the window and draws everything that shows.
void patcher_update(t_patcher *p);
// Draws every box and cord of the patcher into the current port and clip, without erasing (the
// box that shows a patcher inside itself draws it so).
void patcher_drawcontents(t_patcher *p);
// The patcher's drawing port made current (the window's, else the one the box holding the
// patcher answers to "setport"); answers the one before (-1 for none), or null without a port.
void *patcher_useport(t_patcher *p);
void patcher_restoreport(void *port);
void patcher_invalidate(t_patcher *p);

// A box going away stops being the focus box.
void hilite_forget(t_box *b);

// A user-interface class's other name, noted for the palette (the editor's; kept for it).
void patcher_addusersym(t_symbol *name);
// The names noted so far, the newest first.
std::vector<t_symbol *> patcher_usersyms();

// Tells the box the mouse idles over that it left (box_invis).
void patcher_idleout();

// Start-up steps of the editor's palette bar and prototypes: the player has neither.
void patcher_barinit();
void prototype_init();

// A box's inlet and outlet marks (in a locked patcher, only a box with an outline has them).
void box_drawmarks(t_box *b);

// Registers the window's direct methods with the patcher class.
void add_patcher_screen_methods();

} // namespace qib

extern "C" {
// Draws a box: its inlet and outlet marks, its "update", its frame.
void box_draw(t_box *b);
// The box's "click" between box_nodraw and box_enddraw.
void box_click(t_box *b, t_point pt, long modifiers);
// Highlights the box (it becomes the patcher's highlighted box) or clears it.
void box_hilite(t_box *b, long on);
}
