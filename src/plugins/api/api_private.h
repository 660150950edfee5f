/* Inside the plug-in API library: the slots the stubs jump through. */
#ifndef QIBAPI_PRIVATE_H
#define QIBAPI_PRIVATE_H

#define QIBAPI_HIDDEN __attribute__((visibility("hidden")))
#define QIBAPI_EXPORT __attribute__((visibility("default")))

/* Stores the kernel's function for a slot; null puts the slot's "not published" thunk back. */
QIBAPI_HIDDEN void qibapi_set(int slot, void *fn);

#endif
