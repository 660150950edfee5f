/* The plug-in API library's own calls: abi_set, the slot setter behind every fset_ setter, and
 * the report of a call through a slot the kernel left empty. */
#include <stdio.h>

#include "api_private.h"
#include "plugins/api_slots.h"

QIBAPI_HIDDEN extern void *qibapi_slots[QIBAPI_SLOT_COUNT];
QIBAPI_HIDDEN extern void *const qibapi_defaults[QIBAPI_SLOT_COUNT];

static int s_abi_version;

QIBAPI_EXPORT void abi_set(int version);
void abi_set(int version) { s_abi_version = version; }

void qibapi_set(int slot, void *fn)
{
    if (slot >= 0 && slot < QIBAPI_SLOT_COUNT)
        qibapi_slots[slot] = fn ? fn : qibapi_defaults[slot];
}

/* Called by the thunk of an empty slot, with the name it stands for. */
QIBAPI_HIDDEN void qibapi_report_unpublished(const char *name);
void qibapi_report_unpublished(const char *name)
{
    void *err = qibapi_slots[QIBAPI_SLOT_ERROR];
    if (err != qibapi_defaults[QIBAPI_SLOT_ERROR]) {
        ((void (*)(const char *, ...))err)("API function %s not published", name);
        return;
    }
    fprintf(stderr, "API function %s not published\n", name);
}
