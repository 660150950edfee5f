// The notification list: which objects an inspector watches. An object gets an entry when its
// inspector opens; the inspector's [thisobject] enlists itself as the entry's dependent and hears
// "notify" with null when the object changes and with the object itself when it goes away.
// Main thread only, except notify_update, which any thread may call (off the main thread it is
// handed to the main thread through the low-priority queue).
#pragma once

#include <qib/qib_patcher.h>

namespace qib {

// Adds an entry for owner (no dependent) unless it has one.
void notify_newauto(void *owner);
// The entry of old now belongs to new; without one, new gets an entry.
void notify_replace(void *old_owner, void *new_owner);
// The dependent of owner's entry, or null.
t_object *notify_dependent(void *owner);
// Entries in the list (for the tests and the console's checks).
long notify_count();

} // namespace qib
