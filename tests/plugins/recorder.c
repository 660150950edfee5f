/* A stand-in for libqibapi.so that records what the program hands it: abi_set, then the setters
 * of a few names, each with the address it was given and the running program's load address.
 * Written to the file QIB_RECORDER_OUT names. */
#define _GNU_SOURCE
#include <link.h>
#include <stdio.h>
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

static int base_of_program(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)size;
    *(unsigned long *)data = (unsigned long)info->dlpi_addr;
    return 1; /* the first object is the program itself */
}

static void record(const char *what, unsigned long value)
{
    const char *out = getenv("QIB_RECORDER_OUT");
    FILE *f = out ? fopen(out, "a") : NULL;
    if (!f)
        return;
    fprintf(f, "%s %lx\n", what, value);
    fclose(f);
}

EXPORT void abi_set(int version);
void abi_set(int version)
{
    unsigned long base = 0;
    dl_iterate_phdr(base_of_program, &base);
    record("abi_set", (unsigned long)version);
    record("base", base);
}

#define SETTER(name)                                                                                         \
    EXPORT void fset_##name(void *fn);                                                                       \
    void fset_##name(void *fn) { record(#name, (unsigned long)fn); }

SETTER(outlet_int)   /* published twice */
SETTER(gensym)       /* once */
SETTER(post)         /* once */
SETTER(error)        /* the kernel's qib_error */
SETTER(vstplug_load) /* the kernel publishes no such function */
