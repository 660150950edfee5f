// The application object, bound to the symbol "qib": messages addressed to the program itself,
// from settings files, message boxes and plug-ins. It keeps no state of its own; each method
// reads or writes a program-wide setting, asks another part for something or posts a report.
// Get queries answer by sending int, float or list to the object bound to a named symbol.
// Methods run on the calling thread; those that touch windows or timers go through the queue.
#pragma once

#include <qib/qib.h>

namespace qib {

// Makes the application object and binds "qib" to it. Safe to call more than once.
void qibobject_init();

extern long g_qib_sleep;
extern long g_qib_defaultpatcherwidth;
extern long g_qib_defaultpatcherheight;

} // namespace qib
