// Kernel-internal side of registration: the records and the set-up obex_init runs.
#pragma once

#include <qib/qib_obex.h>

struct _reg_object {
    t_object ob;
    t_symbol *name;
    void *rob;              // the registered object
    t_atom_long refcount;   // registrations not yet undone
    t_linklist *attachlist; // clients; null until the first attach
};

struct _reg_object_pmap {
    t_object ob;
    void *rob;
    t_symbol *name;
    t_symbol *name_space;
};

namespace qib {

// Makes the registration name spaces and the pointer map (false when they cannot be made).
bool registration_init_tables();
// Makes the "reg_object" and "reg_object_pmap" classes (after the attribute classes).
void registration_init_classes();
// object_notify once the tables are made; before that nothing is registered, so nothing to tell.
void registration_notify(void *x, t_symbol *msg, void *data);
// freeobject's first step: drops one registration reference; *still_registered is set when one
// remains, and the object then stays.
void registration_drop(void *x, long *still_registered);

} // namespace qib
