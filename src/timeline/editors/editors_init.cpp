// Sets the built-in editors up once, when the first action is made.
#include "timeline/editors/editors.h"

namespace qib::tl {

void builtin_editors_init()
{
    marker_init();
    messenger_init();
    inumber_init();
}

} // namespace qib::tl
