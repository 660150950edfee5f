// Loads the GL libraries at the first sketch and points the entry stubs (gl_stubs.S) at them.
#include "platform/gl/gl_loader.h"

#include <dlfcn.h>

#include <iterator>
#include <mutex>

#define QIB_GL_ENTRY(name) extern "C" __attribute__((visibility("hidden"))) void *qib_gl_slot_##name;
#include "platform/gl/gl_entries.inc"
#undef QIB_GL_ENTRY

namespace qib::gl {
namespace {

struct Entry {
    const char *name;
    void **slot;
};

const Entry kEntries[] = {
#define QIB_GL_ENTRY(name) {#name, &qib_gl_slot_##name},
#include "platform/gl/gl_entries.inc"
#undef QIB_GL_ENTRY
};

// The libraries in the order names are looked up; they stay loaded to the end of the process.
const char *const kLibraries[] = {"libEGL.so.1", "libGL.so.1", "libGLU.so.1"};

std::string s_error;

bool load_now()
{
    void *libs[std::size(kLibraries)] = {};
    for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
        libs[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
        if (!libs[i]) {
            const char *e = dlerror();
            s_error = std::string(kLibraries[i]) + " cannot be loaded - " + (e ? e : "unknown error");
            return false;
        }
    }
    // Every name first, so that a missing one leaves all of them answering 0.
    void *found[std::size(kEntries)] = {};
    for (std::size_t k = 0; k < std::size(kEntries); ++k) {
        for (void *lib : libs)
            if ((found[k] = dlsym(lib, kEntries[k].name)))
                break;
        if (!found[k]) {
            s_error = std::string(kEntries[k].name) + " is missing from the GL libraries";
            return false;
        }
    }
    for (std::size_t k = 0; k < std::size(kEntries); ++k)
        *kEntries[k].slot = found[k];
    return true;
}

} // namespace

bool load_libraries(std::string *why)
{
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] { loaded = load_now(); });
    if (!loaded && why)
        *why = s_error;
    return loaded;
}

} // namespace qib::gl
