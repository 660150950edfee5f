// Seams of file lookup for the collectives, which answer "not found" until they land. Main thread.
#pragma once

#include <qib/qib_files.h>

namespace qib {

// Looks a name up in the open collectives: 0 and the collective's path id and the entry's type
// when found, else nonzero. Filled by the collectives.
extern short (*g_xpcoll_filesearch)(char *name, short *path, t_fourcc *type, const t_fourcc *types, short n);
// Set only for a standalone program told not to search folders for missing files.
extern bool g_collective_exclusive;

} // namespace qib
