// Kernel-side calls of the box header beside the ones plug-ins see. Main thread only.
#pragma once

#include <vector>

#include <qib/qib_patcher.h>

namespace qib {

// True when a box in front of b that hides what lies behind it covers b completely.
bool box_covered(t_box *b);
// Whether the patcher can be drawn into now (a shown window, or an owning box that lends one).
bool patcher_hasport(t_patcher *p);

// Erasing that waits for the patcher's next drawing of its queue, so that a box is erased and
// drawn again in one step: a screen never shows it blank between the two.
struct PendingErase {
    t_patcher *patcher;
    t_box *box; // null once the box is gone
    t_boxrect rect;
};
std::vector<PendingErase> &pending_erases();
// Erases the box when its patcher next draws its queue, and queues the box and what it overlaps.
// A box not shown in a window is erased as box_erase does.
void box_erasenext(t_box *b);
void box_forget_erases(t_box *b);
// In the drawing of the queue, first: the waiting erasures of the patcher (pixels only with ink).
void patcher_erase_pending(t_patcher *p, bool ink);
void patcher_forget_erases(t_patcher *p);

} // namespace qib
