/*
 * Wraps dlopen and dlsym so that a failure becomes a null result with a readable reason, which is
 * written only when the caller passes a string for it.
 */
#include "platform/dl/system_lib.h"

#include <dlfcn.h>

namespace qib::dl {

void *open_system(const char *soname, std::string *why)
{
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails this call
    // and not a later use.
    void *lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib && why) {
        const char *e = dlerror();
        *why = e ? std::string(e) : std::string(soname) + ": cannot be loaded";
    }
    return lib;
}

void *system_symbol(void *lib, const char *soname, const char *name, std::string *why)
{
    void *f = dlsym(lib, name);
    if (!f && why)
        *why = std::string(soname) + ": no " + name;
    return f;
}

} // namespace qib::dl
