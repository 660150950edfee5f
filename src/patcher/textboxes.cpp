// The "#P" lines of the text boxes other than object boxes.
#include "patcher/lines.h"

namespace qib {

void add_patcher_box_methods()
{
    add_message_box_method();
    add_comment_box_method();
    add_inout_box_methods();
}

} // namespace qib
