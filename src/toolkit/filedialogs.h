// The file dialogs (open with a sound preview, save with a type pop-up and suffix fix-up, choose
// folder) over the host's file dialog, their one-shot settings, the dialog key and the folders
// remembered per key. Main thread only.
#pragma once

#include <qib/qib_files.h>

#include <string>
#include <vector>

namespace qib {

// The rules the host shows.
// Whether the open dialog lists `posix` for the type list (count 0 or -1: everything).
bool filedialog_lists(const std::string &posix, const t_fourcc *types, short n);
// The preview pane's lines for a sound file; empty for anything else.
std::vector<std::string> filedialog_preview(const std::string &posix);
// "1.00 sec", "2 min 0.00 sec", "1 h 0 m 0 s".
std::string filedialog_duration(double seconds);
// A type's display name (the four characters when the program has none for it).
std::string filedialog_kindstring(t_fourcc type);
// The typed name after choosing types[chosen]: a recognised suffix replaced by the type's first.
std::string filedialog_fixsuffix(const std::string &name, const t_fourcc *types, short n, int chosen);

// The remembered folders: -1 when the key has none.
short fileutils_getdialogpath(t_fourcc key, short *path);
void fileutils_setdialogpath_id(t_fourcc key, short path);
// {key, folder} in the order keys were first set.
std::vector<std::pair<t_fourcc, short>> fileutils_dialogpaths();
void fileutils_cleardialogpaths();
t_fourcc dialog_getkey();
// The options the dialogs read (the application's "extendedpreview" and "setdlgtofilepath").
void filedialog_bind_options(char *extendedpreview, char *setdlgtofilepath);

} // namespace qib

extern "C" {
void navserv_settitle(const char *s);
void navserv_setmessage(const char *s);
void navserv_setautoextension(short way);
void dialog_setkey(t_fourcc key);
short open_dialog(char *name, short *path, t_fourcc *type, const t_fourcc *typelist, short count);
short saveas_dialog(char *name, short *path, short *binptr);
short saveasdialog_extended(char *name, short *path, t_fourcc *type, const t_fourcc *typelist, short count);
short getfolder(short *path);
void open_promptset(const char *s);
void open_messageset(const char *s);
void opendialog_pathset(short path);
void saveas_promptset(const char *s);
void saveas_messageset(const char *s);
void saveasdialog_pathset(short path, short force);
void saveas_autoextension(char way);
void fileutils_setdialogpath(t_symbol *key, t_symbol *pathname);
extern short g_qib_navserving;
// The text of a file error code, in a buffer each call reuses.
const char *file_errorstring(short code);
// Posts (or, with `alert`, shows) `format` with the name and the error's text as its two %s.
void fileouch(const char *format, const char *name, short err, short alert);
}
