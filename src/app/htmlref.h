// The application object's reference pages and path reports: "htmlref" opens NAME.html found on
// the help folders or the search path with the desktop's opener; "pathtest" and "sendapppath"
// report paths. Main thread (htmlref goes through the deferred queue from any thread).
#pragma once

#include <string>

#include <qib/qib.h>

#include "kernel/method_table.h"

namespace qib {

void qib_htmlref(t_object *x, t_symbol *s, long argc, t_atom *argv);
void qib_pathtest(t_object *x, opt<t_symbol *> name, opt<t_atom_long> unused);
void qib_sendapppath(t_object *x, t_symbol *receiver);

// Starts the desktop's opener ("xdg-open", found on PATH) with one argument, given as an argument
// vector entry (no shell); the child is reaped when it ends. Answers 0 or the spawn error.
int desktop_open(const std::string &argument);

} // namespace qib
