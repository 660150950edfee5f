// The preset box: a grid of slots, each holding the state of other boxes of its patcher. Storing
// asks the boxes (they append messages to the buffer bound to "_preset"); recalling sends the
// messages back. A slot names its boxes by weak handles, so a box freed since is skipped.
// Main thread only.
#pragma once

#include <vector>

#include "kernel/handles.h"
#include "objects/ui/ui_box.h"

namespace qib::ui {

// Slot numbers "store", "clear", "read", "write" and "#X append" accept.
constexpr long kPresetMaxSlot = 2048;

// One stored message: its object, the object's class name when stored, the selector and the
// arguments (object arguments kept by handle beside them).
struct PresetEntry {
    ObjectHandle object;
    t_symbol *classname = nullptr;
    t_symbol *selector = nullptr;
    std::vector<t_atom> args;
    std::vector<std::pair<std::size_t, ObjectHandle>> object_args;
};

struct PresetSlot {
    short exists = 0; // 0 empty, 1 stored, -1 loaded from lines not yet resolved to boxes
    short kind = 0;   // 1 stored through the left outlet, 2 from the patcher's boxes
    std::vector<PresetEntry> entries;
    // A loaded slot's messages as its lines give them: box number, top, left, class name, the
    // rest, each ended by a separator.
    std::vector<t_atom> loaded;
};

struct t_preset {
    t_box p_box;
    t_patcher *p_patcher;
    t_qelem *p_qelem;
    short p_store;   // slot to store at the next redraw-queue run, 0 none
    short p_clear;   // slot to clear then, 0 none, -1 all
    char p_embed;    // the slots are saved inside the patcher
    char p_ignore;   // a recall is running
    short p_hilited; // slot to show as current at the next run, 0 none
    short p_current; // the current slot, 0 none
    std::vector<PresetSlot> *p_slots;
    t_symbol *p_name;
    struct outlet *p_clickout;
    struct outlet *p_exclude;
    short p_width, p_height;
    short p_incolor;
    bool p_redraw;
};

inline short preset_size(const t_preset *x)
{
    return static_cast<short>(x->p_slots ? x->p_slots->size() : 0);
}
// Slot n (from 1), or null past the slots in use.
PresetSlot *preset_slot(t_preset *x, long n);
// Adds empty slots up to n; false when n is out of range.
bool preset_expandto(t_preset *x, long n);

// The class (preset.cpp): a preset without a box, bound to "#X"; whether o is a preset.
t_preset *vpreset_make(long n);
bool is_preset(const void *o);
t_messlist *preset_class();

// A buffer's atoms, separators included.
std::vector<t_atom> preset_atoms(t_binbuf *b);

// Storing, recalling and clearing (preset.cpp).
bool preset_dostore(t_preset *x, long n);
void preset_do(t_preset *x, long n);
void preset_doclear(t_preset *x, long n);

// Drawing and the mouse (preset_draw.cpp).
enum PresetCell { kCellEmpty = 0, kCellStored = 1, kCellCurrent = 2, kCellClicked = 3, kCellStoring = 4 };
void preset_makebits();
// Whether the boxes draw in colour: the pictures are there and colour is in use.
short preset_incolor();
void preset_drawslot(t_preset *x, long n, PresetCell cell);
void preset_drawall(t_preset *x);
void *preset_update(t_preset *x);
void *preset_click(t_preset *x, t_point pt, long modifiers);
// Columns and rows of the grid at the box's size.
void preset_rc(const t_preset *x, long &columns, long &rows);
void preset_checksize(t_preset *x);

// Lines (preset_save.cpp): the save lines, "#X append", resolving loaded slots.
void preset_dosave(t_preset *x, t_binbuf *w, long first, long end, long renumber_from);
void *preset_psave(t_preset *x, t_binbuf *w);
void *preset_append(t_preset *x, t_symbol *s, long argc, t_atom *argv);
void *preset_resolve(t_preset *x);

// Preset files (preset_file.cpp).
void *preset_read(t_preset *x, t_symbol *s, long argc, t_atom *argv);
void *preset_write(t_preset *x, t_symbol *s, long argc, t_atom *argv);

} // namespace qib::ui
