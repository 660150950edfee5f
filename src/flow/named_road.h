// The road of a name's carrier: a bang, int or float sent to a name reaches every receive of the
// name, and through each receive's outlet the receivers connected to it, as direct calls of their
// methods from a table of (method, receiver) pairs, instead of two untyped walks that look each
// receiver up. The carrier's outlet and the receives' outlets are untyped: the table is made for
// the kind of message sent, on the first send of that kind and again after the connection epoch
// moved; a call that moves the epoch hands the rest to the plain walks from where the loop stands,
// exactly as if the table had not been used. A carrier freed by one of its receivers is not
// touched again.
//
// Only the main thread uses tables (and makes them); every other thread walks the outlets.
#pragma once

#include <qib/qib_flow.h>

namespace qib {

struct NamedTable;

// A carrier keeps one of these; named_site_free from its free function.
struct NamedSite {
    NamedTable *table[3] = {}; // by kind: bang, int, float
};

// As outlet_bang, outlet_int and outlet_float of the carrier's untyped outlet o.
void named_bang(NamedSite *site, t_outlet *o);
void named_int(NamedSite *site, t_outlet *o, t_atom_long n);
void named_float(NamedSite *site, t_outlet *o, double f);
// The carrier is being freed: its table goes (once no loop of this thread is in it).
void named_site_free(NamedSite *site);

} // namespace qib
