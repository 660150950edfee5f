// Kernel-side calls of the box header beside the ones plug-ins see. Main thread only.
#pragma once

#include <qib/qib_patcher.h>

namespace qib {

// True when a box in front of b that hides what lies behind it covers b completely.
bool box_covered(t_box *b);
// Whether the patcher can be drawn into now (a shown window, or an owning box that lends one).
bool patcher_hasport(t_patcher *p);

} // namespace qib
