// thispatcher and pcontrol.
#include "objects/registry_names.h"

namespace qib::objects {

void register_patcher_control_objects() {}

} // namespace qib::objects
