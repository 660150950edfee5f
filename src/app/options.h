// The options: the flags set by "setoption" lines of the application object, and reading the
// two options files ("qiboptions.txt", then "runoptions.txt" outside standalone mode) from the
// preferences folder at start. The program never writes either file. Main thread only.
#pragma once

#include <qib/qib_kernel.h>

namespace qib {

extern char g_qib_drawmbar;         // draw the menu bar at start (1 at load)
extern char g_qib_extendedpreview;  // file dialogs show the extended preview
extern char g_qib_nopclose;         // standalone: top-level patchers of the collective stay open
extern char g_qib_nomidisetup;      // the MIDI set-up dialog is not offered
extern char g_qib_setdlgtofilepath; // file dialogs start in the file's folder
// Defined where they are read: qib_noLBDisable by the loadbang object (objects/patcher_events.h),
// g_collective_exclusive by the lookup (files/lookup.h).
extern short g_qib_startupwind; // show the console window at start

// Set when the program runs as a standalone with a collective of its own (decided at start-up
// by options_decide_standalone; mounting that collective comes with the collectives).
extern char g_qib_singleplay;
// Decides standalone mode from the standalone collective beside the executable and answers it.
bool options_decide_standalone();

// The application object's "setoption": argv[0] is the keyword, argv[1] the value. Lines that
// are too short, start with a number or name an unknown keyword are ignored silently.
void menu_setoption(short argc, t_atom *argv);
// The same with the keyword apart and argv[0] the value: the application object's hook.
void menu_setoption_keyword(t_symbol *keyword, short argc, t_atom *argv);
// Reads the options files, or their built-in texts when they are missing.
void menu_checkoptions();

extern "C" {
QIB_API void noloadbangdisable_set(long flag);
QIB_API long noloadbangdisable_get(void);
}

} // namespace qib
