// Closing patchers: closebang to a patcher and every patcher inside it, then freeing, which sends
// freebang. Closing a document, the window's close, a subpatcher's box being freed and quitting
// all come here. Main thread only.
#pragma once

#include "patcher/patcher.h"

namespace qib {

// Calls fn on every patcher inside p, each one before the patchers inside it, the boxes taken
// from the head; p itself is not passed. Stops and answers 1 as soon as fn answers nonzero.
long patcher_eachsub(t_patcher *p, long (*fn)(t_patcher *sub, void *arg), void *arg);

// Closebang to p, then to each patcher inside it in the walker's order. With run_queue, the
// low-priority calls queued meanwhile run once after each patcher's closebang objects.
// A patcher gets it once per close: the freeing that follows sends no second closebang.
void patcher_closebang_tree(t_patcher *p, bool run_queue);
// Closes a patcher at once: closebang as above, then frees it (freebang, inner patchers first).
// A patcher whose close is already under way is left to that close.
void patcher_close(t_patcher *p);
// Closes every patcher document (a patcher in no box and held by no object), the newest first,
// until none is left.
void patcher_closeall();

} // namespace qib
