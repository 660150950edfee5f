// Starting the object model: common symbols, static entries, the container classes, the class
// name spaces and the classes of the later object-model units.
#include <atomic>
#include <mutex>

#include "kernel/dispatch.h"
#include "obex/hashtab.h"
#include "obex/linklist.h"
#include "obex/obex.h"
#include "obex/obex_start.h"
#include "obex/obex_tester.h"
#include "obex/registration.h"
#include "obex/attribute.h"
#include "obex/upcalls.h"

// The symbol list is included twice under different macros: here it defines the pointers as null,
// and common_symbols_init fills them.
#define QIB_SYM(name, text) t_symbol *_sym_##name = nullptr;
#include "obex/common_symbols.inc"
#undef QIB_SYM

namespace qib {

void attr_filter_init();

void atomarray_init();
void obfile_init();

namespace {

std::mutex s_init_mutex;
std::atomic<bool> s_started{false};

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
    // Held for the whole start-up, so a second thread waits until the first is done. The mutex is
    // not recursive: nothing called below may call obex_init.
    std::lock_guard lock(s_init_mutex);
    if (s_started.load(std::memory_order_relaxed))
        return QIB_ERR_NONE;
    // Set before the work, so obex_started already answers true while the steps below run.
    s_started.store(true, std::memory_order_release);
    // Has to precede the units below: obex_tester_init, for one, passes _sym_long and its like,
    // which are null until now.
    common_symbols_init();
    rand_setseed(0);
    rerand();
    linklist_init();
    hashtab_init();
    if (!class_namespaces()) {
        qib_error("couldn't make class namespace");
        return QIB_ERR_GENERIC;
    }
    // These classes exist only after linklist_init and hashtab_init.
    class_register(gensym("nobox"), linklist_class());
    class_register(gensym("nobox"), hashtab_class());
    class_register(gensym("nobox"), hashtab_entry_class());
    if (!registration_init_tables()) {
        qib_error("couldn't make registered object namespace");
        return QIB_ERR_GENERIC;
    }
    atomarray_init();
    attribute_init();
    attr_filter_init();
    registration_init_classes();
    obex_tester_init();
    g_obex_up.sketch_init();
    obfile_init();
    return QIB_ERR_NONE;
}

} // extern "C"
