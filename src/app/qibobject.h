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

// Settings only the application object writes. "= value" settings keep the value given, flags
// keep 0 or 1.
extern char g_qib_bpatcher_popup;       // "bpatcher" = value; stored only
extern char g_qib_modpass;              // "modifiers" flag; stored only
extern double g_qib_flushrate;          // "refreshrate": ms between window flushes
extern char g_qib_flush;                // "enablerefresh" flag: flush pacing on or off
extern char g_qib_mirrortoconsole;      // "setmirrortoconsole" = value
extern char g_qib_autoboxedit;          // flag; stored and answered only
extern char g_qib_selecttextonclick;    // flag; stored and answered only
extern double g_qib_fixwidthratio;      // "fixwidthratio" = value
extern char g_qib_cfm_dontaskuseragain; // "userprefcfminstall" = value; stored only
extern char g_qib_nocfmload;            // "disablecfmobjects" = value
extern char g_qib_cursorshown;          // 1 until "hidecursor", again 1 after "showcursor"

} // namespace qib
