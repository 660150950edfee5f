/*
 * Brings up the box library in one pass: the registry is initialised first, then the register
 * functions run one after another to add their boxes to it, and setclock_init comes last. A small
 * forwarding function lets code in the objects namespace reach registry_add.
 */
#include "objects/objects.h"

#include <mutex>

#include "objects/registry_names.h"
#include "kernel/registry.h"
#include "objects/setclock.h"

namespace qib {

namespace objects {

void registry_add_box(const char *name, method constructor, const char *types)
{
    registry_add(name, constructor, types);
}

} // namespace objects

void objects_init()
{
    static std::once_flag once;
    // A call made while the first is still running waits for it to finish, so on return the
    // library is up.
    std::call_once(once, [] {
        registry_init();
        objects::register_value_objects();
        objects::register_operator_objects();
        objects::register_timing_objects();
        objects::register_line_pipe_objects();
        objects::register_patcher_event_objects();
        objects::register_expr_objects();
        objects::register_table_objects();
        objects::register_routing_objects();
        objects::register_list_objects();
        objects::register_named_objects();
        objects::register_patcher_control_objects();
        objects::register_find_object();
        objects::register_note_helper_objects();
        objects::register_ui_objects();
        objects::register_pvar_object();
        objects::register_inspector_objects();
        objects::register_onecopy_object();
        setclock_init();
    });
}

} // namespace qib
