// Walking patchers: every window's patchers and the patchers inside them, the preset object's
// lookups of the boxes it stores, and the class marks of a patcher's objects. Main thread only.
#pragma once

#include <qib/qib_boxes.h>

#include "patcher/patcher.h"

namespace qib {

// patcher_eachdo (qib_boxes.h) calls fn on the patchers of every window, front to back (from the
// front window noted at suspend while the program is in the background), each one before the
// patchers inside it. A nonzero answer ends the walk of that window only; the next window's walk
// follows.

// The object of a preset entry: box n counted from the newest when its object's class is
// *classname (ignoring case; "number" also takes a "flonum"), else the first box from the newest
// of that class whose rectangle starts at top and left. The class's own name is written back
// into *classname. Null for n -1 or past the last box; a search that finds nothing reports it.
t_object *patcher_numtoobj(t_patcher *p, long n, t_symbol **classname, short top, short left);
// The number, counted from the newest, of the box whose working object is obj, with the box's
// rectangle in *r (when given); -1 when no box holds it.
long patcher_objtonum(t_patcher *p, void *obj, t_boxrect *r);
// 0 when the symbols are the same or their names are equal ignoring case, -1 when either is
// null, else the order of their names ignoring case (negative or positive).
long symcasecmp(t_symbol *a, t_symbol *b);
// Clears the "no inlet of its own" mark of the class of every working object in the patcher and
// in the patchers inside it.
void patcher_clearclass(t_patcher *p);

// The MIDI port tables (the input ports, the output ports, the output set), each a null-ended
// array of port records, filled by the MIDI system whenever its ports change.
extern void *g_oms_port_tab_in;
extern void *g_oms_port_tab_out;
extern void *g_oms_set_tab_out;
// Sends "repo" with the three port tables to the working object of every box of the patcher
// that answers it; for patcher_eachdo, which reaches the patchers inside. Answers 0.
long midi_rebuild(t_patcher *p, void *arg);

} // namespace qib
