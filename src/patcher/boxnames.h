// The patcher's side of box names beside the calls plug-ins see. Main thread only.
#pragma once

#include "patcher/patcher.h"

namespace qib {

// The patcher's "notify" method: the registry says a named box is going.
void *patcher_notify(t_patcher *p, t_symbol *name, t_symbol *msg, void *sender, void *data);
// The "script" keywords that must wait until a box has finished sending.
bool box_is_sending(t_box *b);

} // namespace qib
