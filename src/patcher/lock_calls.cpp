// Whether a patcher may be unlocked for editing, and the pop-up drag no patcher offers.
// Main thread.
#include "patcher/patcher.h"

extern "C" {

short patcher_canunlock(t_patcher *p) { return p && !p->p_noedit ? 1 : 0; }

void patcher_popupdrag(t_patcher *, t_point) {}

} // extern "C"
