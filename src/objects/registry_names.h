// Adding the built-in box classes to the "#N" registry.
#pragma once

#include <qib/qib.h>

#include "kernel/method_table.h"

namespace qib::objects {

// Adds a box name; types are the constructor's argument codes ending with 0.
void registry_add_box(const char *name, method constructor, const char *types);
// The same with the type codes derived from the constructor's parameters.
template <auto F> void registry_add_box(const char *name)
{
    registry_add_box(name, to_method(F), constructor_types<F>().data());
}

void register_value_objects();
void register_operator_objects();
void register_timing_objects();
void register_line_pipe_objects();
void register_patcher_event_objects();
void register_expr_objects();
void register_table_objects();
void register_routing_objects();
void register_list_objects();
void register_named_objects();
void register_patcher_control_objects();
// [findwindow], the Find window's link to the search state (findwindow.cpp).
void register_find_object();
void register_note_helper_objects();
// The user-interface boxes (src/objects/ui/).
void register_ui_objects();
void register_pvar_object();
// [thisobject] and [onecopy], the boxes of inspector and editor patchers.
void register_inspector_objects();
void register_onecopy_object();
// What the patcher asks its pvars as box names come and go (start-up binds these).
long pvar_connectsym_up(void *pvar, void *name, void *object);
long pvar_disconnectsym_up(void *pvar, void *name, void *);
long pvar_clearconnectsym_up(void *pvar, void *name, void *);

} // namespace qib::objects
