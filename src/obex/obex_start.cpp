// Starting the object model: common symbols, static entries, the container classes, the class
// name spaces and the classes of the later object-model units.
#include <atomic>
#include <mutex>

#include "kernel/dispatch.h"
#include "obex/hashtab.h"
#include "obex/linklist.h"
#include "obex/obex.h"
#include "obex/obex_start.h"
#include "obex/registration.h"
#include "obex/attribute.h"

#define QIB_SYM(name, text) t_symbol *_sym_##name = nullptr;
#include "obex/common_symbols.inc"
#undef QIB_SYM

namespace qib {

void attr_filter_init();

void atomarray_init();
void obfile_init();

void (*g_obex_init_atomarray)() = atomarray_init;
void (*g_obex_init_obfile)() = obfile_init;
void (*g_sketch_init)() = nullptr;

namespace {

std::mutex s_init_mutex;
std::atomic<bool> s_started{false};

t_messlist *typedwrapper_of(t_class *c, t_symbol *s) { return class_typedwrapper_get(c, s); }

} // namespace

bool obex_started() { return s_started.load(std::memory_order_acquire); }

} // namespace qib

using namespace qib;

extern "C" {

void common_symbols_init(void)
{
#define QIB_SYM(name, text) _sym_##name = gensym(text);
#include "obex/common_symbols.inc"
#undef QIB_SYM
}

t_qib_err obex_init(void)
{
    std::lock_guard lock(s_init_mutex);
    if (s_started.load(std::memory_order_relaxed))
        return QIB_ERR_NONE;
    s_started.store(true, std::memory_order_release);
    common_symbols_init();
    rand_setseed(0);
    rerand();
    g_freeobject_obex_free = object_obex_free;
    g_dispatch_typedwrapper = typedwrapper_of;
    linklist_init();
    hashtab_init();
    if (!class_namespaces()) {
        qib_error("couldn't make class namespace");
        return QIB_ERR_GENERIC;
    }
    class_register(gensym("nobox"), linklist_class());
    class_register(gensym("nobox"), hashtab_class());
    class_register(gensym("nobox"), hashtab_entry_class());
    if (!registration_init_tables()) {
        qib_error("couldn't make registered object namespace");
        return QIB_ERR_GENERIC;
    }
    if (g_obex_init_atomarray)
        g_obex_init_atomarray();
    attribute_init();
    attr_filter_init();
    registration_init_classes();
    if (g_sketch_init)
        g_sketch_init();
    if (g_obex_init_obfile)
        g_obex_init_obfile();
    return QIB_ERR_NONE;
}

} // extern "C"
