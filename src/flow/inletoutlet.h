// Inlets and outlets: the records behind the plug-in handles, for the kernel parts that draw,
// save and rewire them (boxes, patch cords, inlet and outlet boxes).
#pragma once

#include <cstdint>

#include <qib/qib_flow.h>

enum : unsigned char {
    INLET_EXCLUSIVE = 4,
    OUTLET_DISABLED = 0x10,
    OUTLET_CHAINED = 0x20,     // an inlet is chained to this outlet (see outlet_chain)
    INLET_OWNER_IS_WHO = 0x40, // the inlet's owner is i_who
    INLET_OWNER_ASIDE = 0x80,  // the inlet's owner, not i_who, is kept in a side table
};

// The owner (whose chain holds the inlet) is nearly always the receiver itself, so it is not
// stored: a flag says so, and the few others are kept aside (see inlet_owner).
struct inlet {
    t_tinyobject i_ob;
    void *i_who;    // receives what arrives here
    t_symbol *i_s1; // accepted selector, null: any
    method i_fn;    // i_who's method for the translated selector
    struct inlet *i_next;
    short i_xloc;
    unsigned char i_flags;
};

struct outlet {
    t_tinyobject o_ob;
    t_dll *o_dll; // connections, newest first: d_x1 receiver, d_x2 cached method
    t_object *o_owner;
    t_symbol *o_s2; // type, null: untyped
    struct outlet *o_next;
    short o_xloc;
    unsigned char o_flags;
    unsigned int o_changes; // counts every connection made or removed, so a cached view can tell it is stale
};

// One record per connection, carrying both directions. First what a send reads: the public t_dll
// of the outlet's list (d_x1 the receiver, d_x2 the method a typed send calls, or null for
// dispatch) and the object that method takes (the receiver itself, or the object behind an inlet
// whose own method the send can call directly). Then the receiver's side: the outlet this
// connection leaves and the next in the receiver's singly linked list of the connections that
// reach it, newest first (an object's leftmost inlet or an inlet alike; its head is kept in the
// flow layer's table of receivers).
struct outconn {
    t_dll c_dll;
    void *c_who;
    struct outlet *c_from;
    outconn *c_rnext;
};

namespace qib {

bool is_inlet(const void *x);
bool is_outlet(const void *x);
// Whose chain holds the inlet, or null.
t_object *inlet_owner(const t_inlet *x);
// The inlet chained to this outlet (an inlet box's inlet leading out of it), or null.
t_inlet *outlet_chain(const t_outlet *o);
// Drops every connection that reaches x (its inlet 0, its inlets) or leaves its outlets.
void connections_purge(void *x);
// r handles the message while its outlets use the connections and types of sub and the outlets
// after it, up to stop or 60 outlets (grab's mechanism); with sub null every outlet of r leads
// nowhere meanwhile. Its own connections are put back afterwards. outlet_substmess and
// outlet_fanmess do this for each receiver.
void substmess(void *r, t_outlet *stop, t_outlet *sub, t_symbol *s, short argc, t_atom *argv);
// Frees the connections this thread took away during its sends (see unlink_node); called when
// no send can be in progress on the thread any longer.
void dead_connections_release();
// What an untyped outlet's bang, int or float (type: ps_bang, ps_int, ps_float) calls for the
// receiver r: the receiver's method and the object it takes when its entry fits the message (into
// an inlet that passes it on, the method behind the inlet, as a typed cord calls it), otherwise a
// road through the walk's own lookup for r. For a receiver that is live now.
struct DirectCall {
    void *fn;
    void *who;
};
DirectCall untyped_call(void *r, t_symbol *type);
// The untyped walk over d and the connections after it, as an untyped outlet sends.
void untyped_walk_bang(t_dll *d);
void untyped_walk_int(t_dll *d, std::intptr_t n);
void untyped_walk_float(t_dll *d, double f);
// Class setup; called by flow_init.
void inletoutlet_init();

} // namespace qib
