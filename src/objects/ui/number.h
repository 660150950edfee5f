// The number boxes: "number" holds an integer, "flonum" a 32-bit float; one record serves both
// (and the timeline's number editors). The value is stored at once on any thread; drawing runs
// on the main thread from the redraw queue. Mouse and keyboard entry is in number_entry.cpp.
#pragma once

#include <string>

#include "objects/ui/ui_box.h"

namespace qib::ui {

// Display flags.
enum : short {
    kNumMin = 0x1,
    kNumMax = 0x2,
    kNumBold = 0x4,
    kNumActive = 0x8,
    kNumHex = 0x10,
    kNumNoTriangle = 0x20,
    kNumOutputOnRelease = 0x40,
    kNumIgnoreClicks = 0x80,
    kNumNoteC3 = 0x100,
    kNumBankItem = 0x400,
    kNumBinary = 0x800,
    kNumNoteC4 = 0x1000,
    kNumTransparent = 0x2000,
};

struct VNumber {
    t_box n_box;
    t_qelem *n_qelem;
    signed char n_down; // box top to text baseline
    short n_fsize;      // the size the height was computed for; -1 until a window shows it
    short n_flags;
    t_atom n_min, n_max; // A_NOTHING: no limit
    t_atom n_val;        // A_LONG for "number", A_FLOAT for "flonum"
    unsigned n_selecting : 1;
    unsigned n_selectinupdate : 1;
    unsigned n_oldhilite : 1;
    unsigned n_redraw : 1; // the next redraw erases the whole inside and draws the triangle
    unsigned n_undraw : 1;
    short n_oldcolor;
    t_outlet *n_selectout;
    t_rgbcolor n_fg, n_bg, n_hfg, n_hbg;
};

bool isflonum(const VNumber *x);
t_outlet *value_outlet(VNumber *x);

// Store a value, limited when a limit is on, and tell the object model's clients.
void vnumber_assign(VNumber *x, t_atom_long n);
void vflonum_assign(VNumber *x, double f);
// "int" of "number" and "float" of "flonum": store, queue the redraw, send.
void number_int(VNumber *x, t_atom_long n);
void flonum_float(VNumber *x, double f);
void number_bang(VNumber *x);

// The text a box shows (Mac Roman; "…" while typed entry is pending) for the width available.
std::string number_text(const VNumber *x);
std::string flonum_text(VNumber *x, int avail);
int text_width_avail(const VNumber *x);
// The redraw queue's call: the redraw with the patcher port current.
void number_qfn(VNumber *x);
// Erase before a redraw: the whole inside, or only the text area.
void number_erase(VNumber *x, bool whole);
void number_draw_text(VNumber *x);
void number_triangle(VNumber *x);

// The "number" and "flonum" classes.
t_messlist *number_class();
t_messlist *flonum_class();

// Mouse and keyboard entry (number_entry.cpp): registers "click", "key", "enter".
void add_number_entry_methods(bool flonum);
// A box being freed: its drag ends without a call and the pointer shows again.
void number_entry_forget(VNumber *x);
// The drag in progress (main thread): the box being dragged, or null.
extern VNumber *g_vnum_dragged;

} // namespace qib::ui
