// The patcher's window settings as messages: the "window" keywords beyond the font and line
// count of the boxes that follow, the window lines a thispatcher object saves, and the small
// patcher methods that thispatcher and pcontrol reach ("path", "setrock", "rock", "wclose",
// "dblclick"). Main thread only.
#pragma once

#include <qib/qib.h>

#include "patcher/patcher.h"

// While a patcher handles a message forwarded by a thispatcher object, that object's left and
// right outlets, through which the patcher answers ("path", "window" "getsize"); null otherwise.
extern t_outlet *g_thispatcher_out;
extern t_outlet *g_thispatcher_out2;

namespace qib {

// The "window" keywords other than "setfont" and "linecount": "title", "notitle", "flags",
// "size", "exec", "getsize", "getflags" and "gettitle"; others are ignored.
void patcher_window_keyword(t_patcher *p, t_symbol *kw, long argc, t_atom *argv);
// Appends the four window lines (flags, size, title, exec), each beginning with head.
void patcher_savewindow(t_patcher *p, t_binbuf *b, t_symbol *head);
// Sets the enabled flag and sends "enable" with it to every box's object, and with recurse to the
// patchers inside as well.
void patcher_rock(t_patcher *p, long on, long recurse);
// Registers "path", "setrock", "rock", "wclose", "dblclick" and "wvis" with the patcher class.
void add_patcher_window_methods();

} // namespace qib
