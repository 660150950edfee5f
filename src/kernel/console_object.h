// The console object (class "post"): the owner of the console window. The window calls its
// methods directly by name (all are direct-only), in this order: "update", "click", "font",
// "scroll", "wsize", "close", "chkmenu", "cut", "clr", "copy", "saveto", "key".
//
// The kernel implements cut, clr, copy and saveto. The drawing and event methods belong to the
// window layer, which hands them over through the kernel's upcalls; the first console_object()
// call builds the class with them, and entries left null are not registered. Main thread.
#pragma once

#include <qib/qib_types.h>

namespace qib {

struct ConsoleWindowMethods {
    method update = nullptr;
    method click = nullptr;
    method font = nullptr;
    method scroll = nullptr;
    method wsize = nullptr;
    method close = nullptr;
    method chkmenu = nullptr;
    method key = nullptr;
};

// The console object, made on first use (null when there is no console).
t_object *console_object();
// Whether the console holds any line (Cut is enabled then).
bool console_has_text();

// The object's methods, also callable directly.
// saveto: writes each line followed by a carriage return into the file name (one name, never a
// path) in the folder of path id vol; answers 0, or 1 after reporting
// "<name>: error <code> creating file" (the old file is left as it was).
long post_saveto(const char *name, short vol);
void post_copy(); // the whole text onto the clipboard
void post_clr();  // removes every line
void post_cut();  // copy, then clr

} // namespace qib
