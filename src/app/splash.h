// The program describing itself: the version as a packed number, the program's name, status
// lines of start-up, the splash window and the about box, and the loading of the start-up folder
// "init". Main thread.
#pragma once

#include <string>
#include <vector>

#include <qib/qib.h>

#include "platform/host/host.h"

namespace qib {

// major << 8 | minor << 4 | bug-fix, plus 0x4000 in standalone mode.
extern long g_qib_version;
// Reads a version text "major.minor.bugfix[bN]" into g_qib_version.
long get_qibversion(const char *text, bool standalone);
// A start-up status line: drawn on the status window (g_qib_splash) while there is one, else
// dropped (with --trace-startup it goes to standard error). Kept in sysabout_lines either way.
void sysabout_post(const char *fmt, ...) QIB_PRINTF(1, 2);
// The window status lines are drawn in: the splash while start-up keeps it, or the about box
// while it is open; null otherwise.
extern host::NativeWindow *g_qib_splash;
// about 0: makes and shows the splash window and answers it (the caller closes it with
// sysabout_close). about 1: shows the about box, which stays the status window until it is
// closed, and answers null. Either way picture 344 is drawn and "Version %s" is the first
// status line; without the picture nothing is shown and the answer is null.
void *sysabout_show(short about);
void sysabout_close(void *window);
// The start-up splash: opens it and keeps it as the status window (g_qib_splash) until
// splash_end closes it. Answers the window, or null without the picture.
void *splash_begin();
// A start-up with no windows on screen: the splash's status lines ("Version %s" first, as the
// splash posts it) without the window, which nobody would see.
void splash_begin_unseen();
void splash_end();
// "Version " and the program's version text; empty when there is none.
std::string sysabout_getversion();
// Draws a status line in the status window, when there is one.
void sysabout_draw(const char *line);
extern bool g_sysabout_trace;
// The status lines posted so far (the last 100), for tests.
const std::vector<std::string> &sysabout_lines();
// Loads every patcher (and, once plug-ins load, every external) of the folder of that name on the
// search path. Answers 0, or the lookup error when there is no such folder.
short startup_load(const char *foldername);
// Binds "__#appname#__" to the program's name.
void sysinfo_getappname();

} // namespace qib

QIB_EXTERN_C_BEGIN
QIB_API void *startupfile(const char *name, short path, t_fourcc type);
QIB_EXTERN_C_END
