// The embedded patcher box: a whole patcher shown inside a rectangle of its parent, loaded from a
// file with arguments or stored in the parent's own file after the box's line. Its boxes work in
// place (clicks, keys and drawing reach them, clipped to the box) and its inlet and outlet boxes
// are the box's. Main thread only.
#pragma once

#include <qib/qib_patcher.h>

namespace qib {

// The most arguments a box hands its patcher (#1 to #10); more are dropped with a warning.
constexpr long kBpatcherMaxArgs = 10;

struct BPatcher {
    t_box b_box;                // b_firstin is the embedded patcher, or null
    short b_xoff, b_yoff;       // offset of the contents inside the box
    short b_placedx, b_placedy; // offset the contents are moved by now (window less own coordinates)
    short b_savedx, b_savedy;   // the loader's box offsets while embedded lines are read
    short b_vol;                // path id of the patcher's file
    short b_openable;           // the file may be opened on its own
    t_symbol *b_name;           // the file name, or null
    t_atom b_argv[kBpatcherMaxArgs];
    short b_argc;
    char b_embed;       // the patcher is stored in the parent's file
    char b_embedding;   // between the box's line and "#BP pop"
    char b_noscroll;    // the user may not shift the contents
    char b_vis;         // the contents have been shown
    char b_popbare;     // its "#BP pop" line was read without the number saving writes
    t_object *b_pushed; // what "#BP" named while the embedded lines are read
    t_point b_dragfrom; // the last point of a drag that moves the contents
};

// Registers the patcher class's "bpatcher" keyword method. Called while the patcher class is
// built, before the placeholder keywords.
void add_bpatcher_keyword();

// The "#P bpatcher" line: left, top, width, height, x offset, y offset, then the file name, the
// flag word (1 border, 2 embedded, 4 no scrolling; 8 with a name cancels 2) and the arguments.
// Fewer than six values: "patcher: bpatcher: missing arguments" and no box.
t_box *patcher_bpatcher(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
// The box itself: the six numbers, then the atoms after them as the line gives them.
t_box *xbpatcher_new(t_patcher *p, long left, long top, long width, long height, long xoff, long yoff,
                     long argc, t_atom *argv);
// The palette's box: 100 by 100, no offset, no file.
t_box *mbpatcher_new(t_patcher *p, long left, long top);

// The embedded patcher of a box of this class, else null.
t_patcher *bpatcher_sub(t_box *b);
// Installs p as the box's patcher (freeing the one it had), named name for saving.
void bpatcher_install(t_box *b, t_patcher *p, t_symbol *name);
// Loads the box's file again with its arguments, keeping the cords at the box.
void bpatcher_reload(t_box *b);
// "pupdate": the box shows a file that was saved; it loads it again.
void bpatcher_pupdate(t_box *b);
short bpatcher_embedded(t_box *b);

// Drawing and events (bpatcher_view.cpp).
// Moves the contents so that they sit at the box's left and top plus its offset.
void bpatcher_place(BPatcher *x);
// Moves every box and cord of p by dx, dy without drawing.
void bpatcher_shift(t_patcher *p, long dx, long dy);
void add_bpatcher_view_methods();

} // namespace qib
