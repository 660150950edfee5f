/* The plug-in API library's own calls: abi_set, the slot setter behind every fset_ setter, the
 * whole table's hand-over (qibapi_fill), and the report of a call through a slot the kernel left
 * empty. */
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

/* Every slot at once, from the program's table in slot order (a null entry keeps the slot's
 * "not published" thunk). Refused, answering -1 and changing nothing, when the program was built
 * from another table: it then publishes name by name through the fset_ setters. */
QIBAPI_EXPORT int qibapi_fill(void *const *fns, int count, unsigned long long stamp);
int qibapi_fill(void *const *fns, int count, unsigned long long stamp)
{
    int i;
    if (!fns || count != QIBAPI_SLOT_COUNT || stamp != QIBAPI_TABLE_STAMP)
        return -1;
    for (i = 0; i < count; ++i)
        if (fns[i])
            qibapi_slots[i] = fns[i];
    return 0;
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
