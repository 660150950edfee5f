// [onecopy]: marks a patcher of which only one copy is to be open. The two loads below show the
// open copy (a patcher holding a [onecopy] whose window title matches) instead of loading the
// file again. Main thread only.
#pragma once

#include <qib/qib_patcher.h>

namespace qib::objects {

// The patcher of an open copy titled name (the file name, patcher suffix or not), or null.
t_patcher *onecopy_find(const char *name);
// Shows the open copy titled name, else loads name along the search path; the patcher or null.
void *onecopy_stringload(const char *name);
// Shows the open copy whose title matches the file name, else loads the file from path and
// brings it to the front; the patcher or null.
void *onecopy_fileload(const char *name, short path);

} // namespace qib::objects
