// How the program ends when something other than its own shut-down ends it: a fatal signal (a
// crash, in a plug-in or anywhere) writes "qib: fatal signal N", with the external that was being
// loaded or whose code was running, after what the console still holds, and then ends the
// program by that signal; an exit called by a plug-in ends it with that status at once, without
// the static destructors that would tear down threads still running.
#pragma once

#include <cstdint>

namespace qib {

// Main thread, once, early in main.
void fatal_handlers_install();
// The program's own end is under way: exit runs its ordinary course.
void fatal_own_exit();

// The external whose bundle is being loaded (its constructors and main run), or null once done.
void fatal_loading(const char *name);
// An external's code lies at [lo, hi): a crash there names it.
void fatal_code_add(const char *name, std::uintptr_t lo, std::uintptr_t hi);

} // namespace qib
