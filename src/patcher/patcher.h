// The patcher record, its class and the kernel-side calls of the patcher object.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <qib/qib_patcher.h>

#include "kernel/pool.h"
#include "patcher/cord_list.h"
#include "toolkit/window.h"

struct _patchline;

extern "C" {
// Whether the patcher may be unlocked for editing (not while it is marked no-edit); the pop-up
// drag does nothing.
short patcher_canunlock(t_patcher *p);
void patcher_popupdrag(t_patcher *p, t_point global);
}

namespace qib {

struct PatcherFont {
    t_symbol *name = nullptr; // as written in the file
    short number = -1;        // -1: no font set for the boxes that follow
    double size = 0;
};

// What the patcher keeps beside its lists so that loading stays linear: boxes by number and the
// cords at each box.
struct PatcherIndex {
    std::vector<t_box *> order; // the box list read from its tail: order.back() is box 0
    bool order_dirty = false;   // rebuilt from the list on next use
    CordIndex cords_at;         // the cords that start or end at each box
    // The bend points of the cords that have them (l_bent).
    std::unordered_map<const struct ::_patchline *, CordBends, std::hash<const struct ::_patchline *>,
                       std::equal_to<const struct ::_patchline *>,
                       PoolAllocator<std::pair<const struct ::_patchline *const, CordBends>>>
        bends;
    unsigned long long cord_key = 0; // of one outlet's cords, larger keys lie nearer the head of the list
    std::shared_ptr<struct CordOrders> cord_orders; // the sorted outlets (patchline.cpp)
};

} // namespace qib

struct _patcher {
    t_object p_ob;
    t_wind *p_wind;
    t_box *p_vnewobj;   // the box that holds this patcher, or null
    t_patcher *p_instr; // next patcher awaiting loadbang
    t_box *p_boxupd;
    void *p_lineunused;
    long p_whenupd;
    void *p_updclock;
    t_box *p_seltext;
    t_box *p_box;       // first box (backmost)
    _patchline *p_line; // first cord
    t_boxrect p_span;
    short p_scrollx, p_scrolly;
    t_object *p_pushed; // "#P" binding from before this patcher
    t_box *p_hilited;
    t_object *p_parent;
    short p_nselect;
    short p_vol;
    char p_lock;
    char p_dirtybar;
    char p_noedit;
    char p_enabled;
    unsigned p_pasted : 1;
    unsigned p_freed : 1;
    unsigned p_remote : 1;
    unsigned p_bghidden : 1;
    unsigned p_traceactive : 1;
    unsigned p_tl : 1;
    unsigned p_fghidden : 1;
    unsigned p_paranoid : 1;
    char p_cursor;
    signed char p_loadbanged;
    char p_color;
    t_object *p_okhook;
    t_object *p_assoc;
    short p_deffont, p_defsize;
    void *p_collective;
    char p_savewindow;
    char p_filler; // obscured
    void *p_vartab;
    short p_originx, p_originy;
    t_object *p_bpushed; // "#B" binding from before this patcher
    unsigned p_hideconnections : 1;
    unsigned p_hidepalette : 1;
    unsigned p_windowchanging : 1;
    unsigned p_bglocked : 1;
    unsigned p_scriptmakingnew : 1;
    short p_defcolor;
    unsigned short p_bgred, p_bggreen, p_bgblue;
    qib::PatcherFont *p_setfont;
    short p_saveboxoffsetx, p_saveboxoffsety;
    char p_hideimages;
    char p_freebanged;
    short p_linecount;
    qib::PatcherIndex *p_index;
    char p_popped;      // its lines have ended
    char p_closebanged; // closebang went out for the close under way
    // Window settings waiting for "window" "exec", and the pending frame: left, top, right,
    // bottom (window_settings.cpp).
    signed char p_willwinds[8];
    short p_willframe[4];
    void *p_goneport;       // the port of a window taken down while the patcher is freed
    struct _undo *p_undo;   // the window's undo record
    t_box *p_savehilitebox; // the focus box while the window is inactive
    char p_updset;          // the redraw call is queued (p_whenupd may hold scheduler time 0)
};

namespace qib {

// Installs the patcher, cord, object-box and placeholder classes and the "#N" entries that make
// patchers. Safe to call more than once; the kernel is up first (kernel_init).
void patcher_init();

t_messlist *patcher_class();
// Releases the collective the patcher was loaded from, if any.
void patcher_freecoll(t_patcher *p);
void patcher_linkbox(t_patcher *p, t_box *b);
void patcher_unlinkbox(t_patcher *p, t_box *b);
// Box number n counted from the newest (0 = the head of the list), or null past the end.
t_box *patcher_nthbox(t_patcher *p, long n);
long patcher_boxcount(t_patcher *p);
// Gives back the box order patcher_nthbox uses; the next call makes it again from the box list.
void patcher_droporder(t_patcher *p);
// Numbers the boxes in b_temp from the head, 0 for the newest.
void patcher_enum(t_patcher *p);
void patcher_settitle(t_patcher *p, const char *title);
const char *patcher_title(t_patcher *p);
short patcher_getboxfont(t_patcher *p, short deffont, double *size);
bool patcher_isclass(t_patcher *p);
// Marks p as the contents of an abstraction: p and every patcher that is the working object of one
// of its boxes (and so on inwards) become no-edit, and their windows no longer stand for a file.
void patcher_setclass(t_patcher *p);
// ispatcher for an object already known to be live.
bool patcher_classof(const t_object *o);
// The stand-in made in place of a patcher while memory is low, and the end of its lines.
bool isbotcher(void *x);
void botcher_end(void *x);
void *patcher_imbed(t_patcher *p, t_box *b);
// Registers the messages of patcher_calls.cpp with the patcher class.
void add_patcher_call_methods();

} // namespace qib
