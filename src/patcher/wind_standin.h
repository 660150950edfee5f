// The window record a patcher holds, until the window object proper exists. It carries what the
// patcher code reads and writes today: the content rectangle, the font, the creation flags, the
// title, the file it was read from or saved to, whether it has unsaved changes and whether the
// window is shown. Nothing is ever put on screen from here.
// Main thread only.
#pragma once

#include <vector>

#include <qib/qib_kernel.h>

namespace qib {

struct PatcherWindow {
    short x1 = 0, y1 = 0, x2 = 0, y2 = 0; // content rectangle, global: left, top, right, bottom
    short font = 3;                       // font number and size for new boxes
    short fsize = 9;
    long flags = 0;
    short bin = 2;      // save format: 0 text, 1 or 2 the binary format
    short refcount = 0; // nonzero: the window is shared (a subpatcher's)
    bool vis = false;
    bool noclose = false;   // a collective's top-level patcher the user cannot close
    bool keeptitle = false; // the owner sets the title (subpatcher windows)
    bool titled = false;    // the name is a file name in folder vol
    bool dirty = false;     // changed since it was read or last saved
    bool untitled = false;  // "window" "notitle": no title bar
    short vol = 0;
    char name[80] = {}; // title, zero-terminated
    t_object *assoc = nullptr;
};

PatcherWindow *wind_standin_new(t_object *owner, long x1, long y1, long x2, long y2, long flags);
void wind_standin_free(PatcherWindow *w);
void wind_standin_settitle(PatcherWindow *w, const char *title);
// The file behind the window: at most 79 characters of the name, its folder and format.
void wind_standin_filename(PatcherWindow *w, const char *name, short vol, short bin);
// Every window record that exists, the newest first (the front of a stack of documents).
std::vector<PatcherWindow *> wind_standin_list();

} // namespace qib
