#include "objects/objects.h"

#include <mutex>

#include "objects/registry_names.h"
#include "files/loader.h"
#include "kernel/registry.h"
#include "objects/setclock.h"

namespace qib {

namespace objects {

void registry_add_box(const char *name, method constructor, const char *types)
{
    registry_add(name, constructor, types);
}

} // namespace objects

namespace {

// "send" and "s" need a name; their class comes with the named-communication objects, and until
// then a named one reaches the loader like any name that is not built in.
void *send_until_built(t_symbol *name)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = name;
    return newload(gensym("send"), 1, &a);
}

} // namespace

void objects_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registry_init();
        objects::register_value_objects();
        objects::register_operator_objects();
        objects::register_timing_objects();
        objects::register_line_pipe_objects();
        objects::register_patcher_event_objects();
        objects::register_expr_objects();
        objects::register_table_objects();
        registry_add<&send_until_built>("send");
        registry_add<&send_until_built>("s");
        setclock_init();
    });
}

} // namespace qib
