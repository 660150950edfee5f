// Console text of atoms as the printing objects show them.
#pragma once

#include <string>

#include <qib/qib.h>

namespace qib::objects {

// One atom as a name: a symbol's name, "%ld" for a long, "%.2f" for a float.
std::string atom_string_text(const t_atom &a);
// Atoms as console continuations write them: each atom followed by a blank.
std::string atoms_appended_text(long argc, const t_atom *argv);

} // namespace qib::objects
