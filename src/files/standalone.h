// The standalone start: a copy of the program that carries its own collective inside its
// package. The executable sits directly in the package's "Contents" folder (PACKAGE/Contents/NAME)
// and the collective beside it, named like the executable less its suffix, followed by ".qbf"
// (PACKAGE/Contents/NAME.qbf). Main thread.
#pragma once

#include <string>

#include <qib/qib_collective.h>

namespace qib {

// True when the standalone collective file exists; remembers its full path.
bool single_check();
// The path the last successful check found; empty otherwise.
const std::string &single_path();
// Whether the collective is the one that travels with the program (mounted by single_open).
bool single_owns(const struct _xpcoll *x);
// Whether single_open mounted the program's own collective.
bool single_mounted();
// Tests: the executable's path to check in place of the running one (empty: the running one).
void single_set_executable(std::string path);

} // namespace qib
