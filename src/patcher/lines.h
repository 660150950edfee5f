// The "#P" lines a patcher answers while its saved lines are read. Main thread only.
#pragma once

#include "patcher/patcher.h"

namespace qib {

void *patcher_connect_method(t_patcher *p, long a, long o, long b, long i);
void *patcher_fasten(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
void *patcher_hidden(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
void *patcher_user(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
void *patcher_patcher(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
void *patcher_pop(t_patcher *p, long show);
void *patcher_origin(t_patcher *p, long x, long y);
void *patcher_setbglock(t_patcher *p, long n);
void *patcher_background(t_patcher *p);
void *patcher_noclick(t_patcher *p);
void *patcher_lcolor(t_patcher *p, long n);
void *patcher_brgb(t_patcher *p, long r, long g, long b);
void *patcher_window(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
void *patcher_vnewex(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
void *patcher_vnewobj(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
// The box-making lines of the text boxes that are not object boxes.
void add_patcher_box_methods();
// Cord colours: 1 to 16 are kept, anything else is 0.
unsigned char cord_color(long n);

} // namespace qib

namespace qib {

// A comment box from a "#P user com ..." line.
void *patcher_comment_user(t_patcher *p, long argc, t_atom *argv);

} // namespace qib

namespace qib {

void add_message_box_method();
void add_comment_box_method();
void add_inout_box_methods();
// "vinlet", "voutlet" and "comlet" in the "#N" registry.
void register_inout_names();
// Inlet and outlet boxes hand their inlet or outlet to the box that holds their patcher, which
// keeps them in the left-to-right order of the boxes.
void box_inlet(t_box *owner, struct inlet *in);
void box_outlet(t_box *owner, struct outlet *out);
void box_vinlet(t_box *b, struct inlet *in);
void box_voutlet(t_box *b, struct outlet *out);
// Orders a patcher's inlets and outlets by their boxes, when it is placed in a box.
void imbed_inouts(t_patcher *p, t_box *owner);

} // namespace qib

namespace qib {

// The "loadbang" method and what the loadbang queue sends each queued patcher.
void *patcher_loadbang(t_patcher *p);
// "freebang" to the objects of a patcher about to be freed, inner patchers first, once.
void patcher_freebang(t_patcher *p);
// "bang" to the closebang objects of a patcher whose window is hidden.
void patcher_closebang(t_patcher *p);
// Calls fn for the object of each of the patcher's own boxes (a snapshot taken first).
void patcher_eachobject(void *patcher, void (*fn)(t_object *obj, void *arg), void *arg);

} // namespace qib
