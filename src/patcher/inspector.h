// Inspectors: the patcher file "BASE-insp.pat" of an object's class, opened in its own window
// with its [thisobject] boxes attached to the object through three bindings, and the list of the
// inspectors open. Main thread only.
#pragma once

#include <string>

#include <qib/qib_patcher.h>

namespace qib {

// Bound to the inspected object, its patcher and its box while an inspector or editor loads;
// "__#insp__" is cleared after loading, the other two stay as set.
t_symbol *sym_insp();
t_symbol *sym_insp_pat();
t_symbol *sym_insp_box();

// The inspector patcher (loaded, and with show brought to the front, titled and moved next to
// the box), or null: without show, null when the box refuses the floating inspector or an
// inspector of the object is already open.
t_patcher *inspector_doopen(void *object, t_patcher *p, t_box *b, bool show);
// The base name: what the object's "inspectorname" method writes, else its class's file name
// without its suffix. The file is the base name and "-insp.pat"; empty when that would not fit a
// file name.
std::string inspector_genname(void *object);
std::string inspector_filename(const std::string &base);
// The inspector patcher of an object, or null.
t_patcher *inspector_searchpatcher(void *object);
// Places the patcher's window beside the box (below it, 10 pixels further down, on screen).
void inspector_movepatcher(t_box *b, t_patcher *p);
// Calls "rebind" of every box of the patcher whose working object's class is classname.
void patcher_rebind(t_patcher *p, t_symbol *classname, void *object, t_patcher *owner, t_box *b);
// Moves an open inspector from one object to another (nothing in the program calls it).
void inspector_rebind(void *old_object, void *new_object, t_patcher *insp, t_patcher *owner, t_box *b);
// The inspected object goes away: its inspector forgets it and, when its window has no unsaved
// changes and it is not inside a box, is closed through the low-priority queue (never under the
// notification that told of it).
void inspector_ownergone(void *object);
// Open inspectors (for the tests).
long inspector_count();

// Loads a patcher file found with the two patcher types with the three bindings set to the
// object, its patcher and its box (the patcher's window keeps its dirty mark); the patcher, or
// null when the file is not found or does not load.
t_patcher *inspector_load(const char *filename, void *object, t_patcher *p, t_box *b);

} // namespace qib
