/*
 * Keeps one static method table that maps a box name to its constructor and hangs it on a single
 * object bound to "#N". The public functions first run the one-time setup, so callers need no set
 * order. Adding and looking up skip the three leading entries, which only registry_set_leading can
 * change after setup.
 */
#include "kernel/registry.h"

#include <cstring>
#include <mutex>

#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/symbols.h"

t_object *g_qib_newest = nullptr;
t_object *g_qib_qnewobj = nullptr;

namespace qib {
namespace {

constexpr int kMaxEntries = 2048;

t_class s_registry_class{};
t_messlist s_table[kMaxEntries + 2]; // entry 0 is the class entry, the last used entry + 1 ends it
int s_count = 0;                     // methods in the table
t_object s_registry{};
std::once_flag s_once;

// Stands in for the leading entries until registry_set_leading replaces it; its parameters also
// supply their type codes.
void *registry_nothing(t_symbol *, long, t_atom *) { return nullptr; }

void put(t_symbol *sel, method fn, const char *types)
{
    // At the limit, entries 1 to 2048 are in use and index 2049 stays zero as the end mark.
    if (s_count >= kMaxEntries) {
        bug("#N: too many constructors");
        return;
    }
    t_messlist &m = s_table[1 + s_count++];
    m.m_sym = sel;
    m.m_fun = fn;
    std::memset(m.m_type, 0, sizeof m.m_type);
    if (types)
        std::strncpy(m.m_type, types, sizeof m.m_type);
    // Counts the class entry and the end mark too: three methods give 5.
    s_registry_class.c_messcount = s_count + 2;
}

} // namespace

void registry_init()
{
    std::call_once(s_once, [] {
        mess_init();
        s_registry_class.c_sym = gensym("#N");
        s_registry_class.c_filename = s_registry_class.c_sym;
        s_registry_class.c_size = sizeof(t_object);
        s_registry_class.c_flags = CLASS_FLAG_NOATTRIBUTES;
        s_registry_class.c_messlist = s_table;
        // The class pointer travels in the symbol field, just before the first method that the
        // object's header points to.
        s_table[0].m_sym = reinterpret_cast<t_symbol *>(&s_registry_class);
        constexpr auto gimme = constructor_types<&registry_nothing>();
        // These three must go in first, since the loops below tell leading entries from boxes by
        // index alone.
        put(ps_anything, to_method(&registry_nothing), gimme.data());
        put(gensym("patcher"), to_method(&registry_nothing), gimme.data());
        put(gensym("vpatcher"), to_method(&registry_nothing), gimme.data());
        obj_header(&s_registry, s_table + 1);
        g_qib_qnewobj = &s_registry;
        symbol_setthing(gensym("#N"), &s_registry);
    });
}

void registry_add(const char *name, method constructor, const char *types)
{
    registry_init();
    t_symbol *sel = gensym(name);
    // A repeated name is overwritten in place, so pointers from registry_entry stay valid; a box
    // named "patcher" gets an entry of its own.
    for (int i = 3; i < s_count; ++i)
        if (s_table[1 + i].m_sym == sel) {
            s_table[1 + i].m_fun = constructor;
            std::memset(s_table[1 + i].m_type, 0, 8);
            if (types)
                std::strncpy(s_table[1 + i].m_type, types, 8);
            return;
        }
    put(sel, constructor, types);
}

// A selector that matches none of the three changes nothing.
void registry_set_leading(t_symbol *sel, method fn, const char *types)
{
    registry_init();
    for (int i = 0; i < 3; ++i)
        if (s_table[1 + i].m_sym == sel) {
            s_table[1 + i].m_fun = fn;
            std::memset(s_table[1 + i].m_type, 0, 8);
            if (types)
                std::strncpy(s_table[1 + i].m_type, types, 8);
        }
}

t_messlist *registry_entry(t_symbol *name)
{
    registry_init();
    for (int i = 3; i < s_count; ++i)
        if (s_table[1 + i].m_sym == name)
            return &s_table[1 + i];
    return nullptr;
}

} // namespace qib
