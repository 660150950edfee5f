// Preference files: the preferences folder ($XDG_CONFIG_HOME/qib, else ~/.config/qib), reading
// a settings file as message text (or a built-in text when it is missing), and writing one from
// a buffer of message lines. Files are written through the file layer's safe save: a failed
// write is reported and leaves the old file as it was. Main thread only.
#pragma once

#include <string>

#include <qib/qib_message.h>

namespace qib {

// The folder under which the program's preferences folder lives: $XDG_CONFIG_HOME, else
// $HOME/.config (read at every call, so tests may point it elsewhere).
std::string preferences_root();

// The calls plug-ins reach by name (declared to them in <qib/qib_window.h>) have C linkage.
extern "C" {

// The preferences folder named by `name`: the program's own folder for a null or empty name,
// else the folder "<name> Folder" inside it. Made when missing and `create` is set. Answers 0
// and the path id, or the file error (-43 when absent, -37 for a name that is not one path
// component, -1 when no path id could be made).
short preferences_path(const char *name, short create, short *path);
// The older location (never made).
short preferences_oldpath(const char *name, short *path);
// The folder `name` inside folder `parent`, made when missing and `create` is set.
short preferences_subpath(const char *name, short parent, short create, short *path);
short preferences_dopath(const char *name, short create, short *path, short listid);

// Reads `filename` from the default preferences folder and evaluates it as message text; only
// for path 0 (other paths read nothing and answer 0). A missing file evaluates the built-in
// text `builtin` (when nonzero), else answers -1. A file whose text does not parse is reported
// and not evaluated (-1).
short preferences_read(const char *filename, short path, short builtin);
// Evaluates built-in text `id`; 0, or -1 when it does not parse. A missing text answers 0.
short preferences_default(short id);

// Writing: open, add lines, close.
t_binbuf *preferences_open();
// Appends one line: `qib` then the atoms of `format` (l long, f double, s symbol, o object;
// other letters are skipped and take no argument).
void preferences_add(t_binbuf *buf, const char *format, ...);
void preferences_addraw(t_binbuf *buf, const char *format, ...);    // without the leading `qib`
void preferences_addoption(t_binbuf *buf, const char *format, ...); // `qib setoption` ...
void preferences_addrect(t_binbuf *buf, const char *name, long a, long b, long c, long d);
// Turns the buffer into text in a new handle (the caller frees it) and frees the buffer.
short preferences_closetohandle(t_binbuf *buf, char ***handle, long *size);
// Writes the buffer as the TEXT file `filename` in folder `path` (safe save) and frees the
// buffer. Answers 0 or the file error, which is reported on the console.
short preferences_close(t_binbuf *buf, const char *filename, short path);

} // extern "C"

// At start: counts the screens, reads the palette, then the box colours from "qibboxcolors.txt"
// in the default folder (a missing file leaves the table as it is).
void boxcolor_init();
// Writes the box colour table as "qibboxcolors.txt" in the default folder (made when missing).
short boxcolor_saveprefs();

} // namespace qib
