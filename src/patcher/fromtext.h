// Building a patcher from its saved text without a file: the lines are lexed, evaluated as
// messages, and the patcher that the outermost "pop" leaves is the result. Patchers whose lines
// never end are closed as if a "pop" followed, and patchers that nothing holds are freed, so a
// damaged text loads what it can and leaves nothing behind. Main thread only.
#pragma once

#include <cstddef>

#include "patcher/patcher.h"

namespace qib {

// The loaded top-level patcher, or null when the text made none. The caller frees it.
t_patcher *patcher_fromtext(const char *text, std::size_t length);

} // namespace qib
