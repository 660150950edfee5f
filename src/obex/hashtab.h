// Kernel-internal side of the hash table: its layout and class set-up.
#pragma once

#include <atomic>

#include <qib/qib_obex.h>

struct _hashtab {
    t_object ob;
    long slotcount;     // odd, at least 1
    t_linklist **slots; // each null until a key lands there; read and written through slot_ref
    long readonly;
};

namespace qib {

// A slot as an atomic: the slots are plain zeroed memory from the allocator, not cleared again,
// and an empty slot is written only when a key lands in it.
inline std::atomic_ref<t_linklist *> slot_ref(t_hashtab *x, long i)
{
    return std::atomic_ref<t_linklist *>(x->slots[i]);
}

// Makes the "hashtab" and "hashtab_entry" classes if they do not exist yet. Any thread.
void hashtab_init();
t_class *hashtab_class();
t_class *hashtab_entry_class();

} // namespace qib
