// The cords at one box, as the patcher's index keeps them: most boxes have one or two cords, so up
// to two are kept in place (three words, like the vector they stand for, without its own block).
#pragma once

#include "kernel/small_list.h"

struct _patchline;

namespace qib {

using CordList = SmallList<_patchline *, 2>;
static_assert(sizeof(CordList) == 3 * sizeof(void *));

} // namespace qib
