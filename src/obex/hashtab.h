// Kernel-internal side of the hash table: its layout and class set-up.
#pragma once

#include <atomic>

#include <qib/qib_obex.h>

struct _hashtab {
    t_object ob;
    long slotcount;                   // odd, at least 1
    std::atomic<t_linklist *> *slots; // each null until a key lands there
    long readonly;
};

namespace qib {

// Makes the "hashtab" and "hashtab_entry" classes if they do not exist yet. Any thread.
void hashtab_init();
t_class *hashtab_class();
t_class *hashtab_entry_class();

} // namespace qib
