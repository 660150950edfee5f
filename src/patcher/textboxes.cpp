// The "#P" lines of the text boxes other than object boxes.
#include "patcher/lines.h"

namespace qib {

void add_patcher_box_methods()
{
    add_message_box_method();
    add_comment_box_method();
    add_inout_box_methods();
}

// The character form of comments ("user com" with "#K" lines) is not read yet: the line makes
// nothing and the dispatcher reports the "#K" lines.
void *patcher_comment_user(t_patcher *, long, t_atom *) { return nullptr; }

} // namespace qib
