// The table data record: the values of a table (signed 32-bit integers), shared by name between
// table objects, expressions and plug-ins, with its editor window and its file.
//
// Threads: values may be read and stored from the scheduler's thread; every access to the value
// handle and the size goes through the record's lock, so a resize or replacement on the main
// thread never leaves a reader with a stale pointer. Everything else is main-thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <qib/qib.h>
#include <qib/qib_window.h>

namespace qib::objects {

struct t_table;

// What the record keeps beside its C-shaped fields: the lock and the flags other threads set.
struct TabShared {
    std::mutex lock;
    std::atomic<bool> clkset{false};      // the redraw clock is set
    std::atomic<bool> dirty_later{false}; // a store off the main thread wants the modified mark
};

struct t_tabwind {
    t_object w_ob;
    t_wind *w_wind;
    t_symbol *w_sym;
    t_atom_long **w_tab; // under the lock
    t_atom_long w_size;  // under the lock
    t_atom_long w_range;
    t_atom_long w_xoff, w_yoff;
    t_atom_long w_xshift, w_yshift;
    t_atom_long w_xzoom, w_yzoom;
    t_atom_long w_cliprange;
    t_atom_long w_dpoints;
    t_atom_long w_dragx;
    t_atom_long w_selstart, w_selend;
    t_atom_long w_saveno;
    t_clock *w_clock;
    t_qelem *w_qelem;
    short w_xdisp, w_ydisp;
    char w_signed;
    char w_selmode; // 1 select, 2 hand, 3 pencil, 4 line
    t_atom_long w_xwas, w_ywas;
    short w_xcenter, w_ycenter;
    t_point w_scroll;
    char w_ylegmode;
    char w_embed;
    char w_crossguide;
    char w_act;
    t_atom_long w_vwas;
    t_rect w_numrange, w_numsize; // where the range and size fields go (not drawn or tracked yet)
    t_table *w_reftab;
    void *w_client;
    short w_xscale, w_yscale;
    TabShared *w_shared;
};

// The table object's fields the record touches.
struct t_table {
    t_object t_ob;
    t_atom_long t_yval;
    t_tabwind *t_tabwin;
    t_outlet *t_out; // the left outlet
    t_atom_long t_backdoor;
    char t_in1;
    t_atom_long t_index;
    char t_loadmode;
    char t_goto;
    t_atom_long t_loadindex;
    void *t_owner;
    t_table *t_nextref;
    t_outlet *t_changeout;
    void *t_b;
};

constexpr t_atom_long kNoLegend = 999999;

// Flags word bits.
enum : long { TAB_SHOW = 1, TAB_SIGNED = 2, TAB_SCRATCH = 4, TAB_NOTES = 8, TAB_EMBED = 16 };

class TabLock {
public:
    explicit TabLock(const t_tabwind *w) : g_(w->w_shared->lock) {}

private:
    std::lock_guard<std::mutex> g_;
};

bool istabwind(const void *x);
// The record bound to a name, or null.
t_tabwind *tabwind_named(t_symbol *s);

// Reading and writing values (any thread). Reads of a table of size 0 give 0.
t_atom_long tabwind_size(const t_tabwind *w);
t_atom_long tabwind_get(const t_tabwind *w, t_atom_long index); // index limited to the table
void tabwind_fixfix(t_tabwind *w, t_atom_long index, t_atom_long value);
// The sum of values from `from` (0 when negative) up to `to` (exclusive; -1 or past the end: the
// size), 32-bit wrapping.
t_atom_long tabwind_sum(const t_tabwind *w, t_atom_long from, t_atom_long to);

// Making, finding and releasing.
t_tabwind *gettabwind(t_symbol *name, t_atom_long size, t_atom_long range, short left, short top, short right,
                      short bottom, long xcode, long ycode, long flags);
t_tabwind *stdtabwind(t_atom_long size, t_atom_long range, short left, short top, short right, short bottom,
                      long xcode, long ycode, long flags);
t_tabwind *tabwind_new(t_atom_long **values, t_atom_long size, t_atom_long range, short left, short top,
                       short right, short bottom, long xcode, long ycode, long flags);
// A record of 128 zeros in a 210 by 167 window, shown, named when the name is given and free.
// table_menu makes an unnamed one; nothing calls it yet.
t_tabwind *stabwind_new(t_symbol *name);
void table_menu();
void tabwind_handle(t_tabwind *w, t_atom_long ***values, t_atom_long *size);
t_atom_long table_getint(t_table *t, t_atom_long index);
void tabwind_refer(t_tabwind *w, t_table *t);
void tabwind_unref(t_tabwind *w, t_table *t);
void table_untabwind(t_table *t);
// Binds the record to a free name (and the named connection); false when the name is taken.
bool tabwind_bind(t_tabwind *w, t_symbol *name);

void tabwind_dirty(t_tabwind *w);
void tabwind_changed(t_tabwind *w);
// Queues a redraw of the whole window on the main thread.
void tabwind_redraw(t_tabwind *w);

// Bulk edits (messages of the record).
void tabwind_set(t_tabwind *w, t_symbol *s, long argc, t_atom *argv);
void tabwind_clear(t_tabwind *w);
void tabwind_const(t_tabwind *w, t_atom_long n);
void tabwind_size_msg(t_tabwind *w, t_atom_long n);
void tabwind_range_msg(t_tabwind *w, t_atom_long n);
void tabwind_flags(t_tabwind *w, t_symbol *s, long argc, t_atom *argv);
void tabwind_front(t_tabwind *w);
// Replaces the values (the handle is taken over); the size becomes n.
void tabwind_replace(t_tabwind *w, t_atom_long **values, t_atom_long n);
// Resizes to n values (at least 1); false when memory is out (the alert has been shown).
bool tabwind_dosize(t_tabwind *w, t_atom_long n);

// Zoom codes into shift and zoom (codes above 50 are reduced by 100, then limited to -3..6).
void tabwind_setcodes(t_tabwind *w, long xcode, long ycode);
long tabwind_xcode(const t_tabwind *w);
long tabwind_ycode(const t_tabwind *w);
long tabwind_flagword(const t_tabwind *w);

// Files and save lines (table_file.cpp).
t_tabwind *argtotab(long argc, t_atom *argv);
void tabwind_savit(t_tabwind *w, t_symbol *keyword, t_binbuf *b);
void tabwind_pstate(t_tabwind *w, t_binbuf *b);
long tabwind_saveto(t_tabwind *w, const char *name, short path);
void tabwind_write(t_tabwind *w);
void tabwind_read(t_tabwind *w, t_symbol *name);

// The editor (table_window.cpp).
void tabwind_window_methods();
long tabwind_chkzoom(t_tabwind *w);
void tabwind_chkscroll(t_tabwind *w);
void tabwind_cliprange(t_tabwind *w);
void tabwind_update_all(t_tabwind *w); // erase and redraw the whole window when shown

t_messlist **tabwind_class_slot();
void c_tabwind(long);

} // namespace qib::objects
