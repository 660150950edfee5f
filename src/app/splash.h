// The program describing itself: the version as a packed number, the program's name, status
// lines of start-up, and the loading of the start-up folder "init". Main thread.
#pragma once

#include <string>
#include <vector>

#include <qib/qib.h>

namespace qib {

// major << 8 | minor << 4 | bug-fix, plus 0x4000 in standalone mode.
extern long g_qib_version;
// Reads a version text "major.minor.bugfix[bN]" into g_qib_version.
long get_qibversion(const char *text, bool standalone);
// A start-up status line: drawn on the splash window while one is open, else dropped (with
// --trace-startup it goes to standard error).
void sysabout_post(const char *fmt, ...) QIB_PRINTF(1, 2);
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
