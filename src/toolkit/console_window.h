// The console window: the console object's drawing and event methods (update, click, font,
// scroll, wsize, close, chkmenu, key) and the window's life cycle. Lines come from the console's
// line store; a redraw element draws what arrived, on the main thread.
//
// Threads: main thread, except that text may arrive from any thread (it only sets the redraw
// element).
#pragma once

#include <qib/qib_message.h>
#include <qib/qib_window.h>

#include "kernel/console_object.h"

namespace qib {

// The console object's window methods and its change notice, as the kernel's upcalls take them:
// a change with redraw sets the window's redraw element.
const ConsoleWindowMethods *console_window_methods();
void console_window_changed(bool redraw);

// The console window, made on first use (invisible), or null when there is no console.
t_wind *post_getwind();
void post_setprefrect(short top, short left, short bottom, short right);
// Adds "qib setqibwindowsize top left bottom right" with the window's rectangle to the
// preferences being written.
void post_saveloc(t_binbuf *prefs);
// Shows the window and recomputes its layout.
void post_show();
// After the user closed a window: on a host that shows windows, when none is left on screen the
// console shows, so the program can still be reached (its menu bar quits).
void post_showiflast();
// Shows it behind the other windows when the start-up setting says so.
void post_mayshow(bool show_at_startup);
void post_setfloatwindow(bool floating);
bool post_getfloatwindow();
// Draws the newest lines that fit into `r` of the current port; the page shown is the number in
// the "__postoffset__" symbol's binding, counted back from the newest (0).
// The redraw: runs from the redraw element (tests may call it after posting).
void post_qfn();

} // namespace qib
