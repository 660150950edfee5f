// The "#P" lines of the text boxes other than object boxes, and their saving.
#include "patcher/lines.h"
#include "patcher/vnewobj.h"

namespace qib {

void add_patcher_box_methods() {}

void add_newobj_save_methods() {}

void *patcher_comment_user(t_patcher *, long, t_atom *) { return nullptr; }

} // namespace qib
