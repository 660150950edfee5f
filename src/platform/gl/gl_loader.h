// The GL libraries (EGL, GL, GLU) are loaded when the first sketch context is made, not at start:
// a run that never sketches never maps them.
//
// Threads: any; the first call loads, later calls answer its result.
#pragma once

#include <string>

namespace qib::gl {

// Loads the libraries and points every entry the kernel calls at them; false, with the library
// or entry that failed and the loader's text in `why`, when they cannot be loaded.
bool load_libraries(std::string *why);

} // namespace qib::gl
