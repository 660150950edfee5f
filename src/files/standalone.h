// The standalone start: a copy of the program that carries its own collective inside its
// package. The collective sits in the "Contents" folder beside the executable, named like the
// executable less its suffix, followed by ".qbf". Main thread.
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

} // namespace qib
