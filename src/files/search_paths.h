// Search-path internals shared with lookup and the tests. Main thread.
#pragma once

#include <string>

#include <qib/qib_files.h>

namespace qib {

// The preferences folder: $XDG_CONFIG_HOME/qib, else ~/.config/qib; tests point it elsewhere.
std::string prefs_folder();
void set_prefs_folder(std::string posix);

// Reads "qibsearchpaths.txt" from the preferences folder and applies its lines, the way the
// application object will once it exists. 0, or the read error.
short path_loadprefpaths();

// Standalone "usesearchpath": the program's folder tree and the maker folder join the search
// path.
void path_search_app_folders();

// The application object's "pathtest": converts a path name and posts "result is %d" and
// "filename is %s and vol is %d" with the error, the file name and the path id.
void path_test(const char *pathname);
// The application object's "sendapppath": sends the object bound to `receiver` a message whose
// selector is the application folder's path name; nothing when the symbol names no live object.
void path_sendapppath(t_symbol *receiver);

// Sets the default path back to none (what path_getdefault answers 0 for), which
// path_setdefault cannot since it ignores 0.
void path_cleardefault();

// Forgets every list and string (tests).
void path_reset_lists();

// The search path's file cache, when enabled and built.
t_pathcache *search_path_cache();

} // namespace qib
