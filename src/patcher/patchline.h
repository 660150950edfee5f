// Patch cords: the record, making and freeing cords, their geometry, and the ordering of each
// outlet's connections by where its cords end on screen (the cord ending furthest right is served
// first; of two at the same x the lower one). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "patcher/patcher.h"

namespace qib {

// A point of a cord, in patcher coordinates.
struct CordPoint {
    short x, y;
};

} // namespace qib

// The record is kept small, as a patcher holds one for every connection: the two ends lie inside
// it and the bend points, when there are any, in the patcher's index (see patchline_x). The order
// key and the small fields share one word.
struct _patchline {
    t_tinyobject l_ob;
    unsigned long long l_key : 48; // of one outlet's cords, larger keys lie nearer the list's head
    unsigned char l_color : 5;     // 0 or 1..16
    unsigned char l_selected : 1;
    unsigned char l_hidden : 1;
    unsigned char l_spooled : 1;
    signed char l_segments : 5; // points 0 .. l_segments (at most kCordPoints - 1)
    unsigned char l_bent : 1;   // its bend points are in the patcher's index
    unsigned char l_signal : 1; // leaves a signal outlet
    unsigned char l_drawn : 1;
    qib::CordPoint l_start, l_end;
    struct outlet *l_outlet;
    t_box *l_box1;
    void *l_inlet; // the destination inlet, or the destination object for its own inlet 0
    t_box *l_box2;
    _patchline *l_next;
    // Kept beside the list so that unlinking and moving cords needs no walk.
    _patchline *l_prev;
};
static_assert(sizeof(_patchline) == 80);

namespace qib {

// One saved cord of a box that is being made again; numbers are full width.
struct LineWas {
    long box1, box2;     // counted from the newest box
    long index1, index2; // outlet and inlet
    char hidden;
    int segments;
    short x[kCordPoints - 1], y[kCordPoints - 1]; // bend points, point k at k - 1
    unsigned char color;
};

t_messlist *patchline_class();
// Point k of a cord: 0 its start, l_segments its end, the bend points between.
short patchline_x(const t_patchline *l, int k);
short patchline_y(const t_patchline *l, int k);
void patchline_setpoint(t_patchline *l, int k, short x, short y);
// Gives the cord n bend points (at most kCordPoints - 2), keeping its ends.
void patchline_setbends(t_patchline *l, int n, const short *x, const short *y);
// Moves every point of the cord by dx, dy (the window's origin moved).
void patchline_offset(t_patchline *l, long dx, long dy);
t_patchline *patchline_new(t_patcher *p, t_box *from, struct outlet *o);
void patchline_free(t_patchline *l);
void patchline_newends(t_patchline *l, long resort);
void patchline_setends(t_patchline *l, long x1, long y1, long x2, long y2);
void patchline_resortoutlet(t_patchline *l);
void box_resortoutlet(t_box *b, struct outlet *o);
void patcher_resortbox(t_patcher *p, t_box *b);
// A stable merge sort by end point (x, then y) of a list linked through l_next.
t_patchline *patchline_sort(t_patchline *first);
long patchline_outnum(t_patchline *l);
// The largest order key a cord holds.
constexpr unsigned long long kCordKeyMax = (1ull << 48) - 1;
// Makes room for `needed` more keys above the patcher's last: when they would pass kCordKeyMax,
// every cord is numbered again by its place in the cord list (the head the largest), which keeps
// the order of each outlet's cords.
void patchline_keyroom(t_patcher *p, unsigned long long needed);
long patchline_innum(t_patchline *l);
void patcher_connect(t_patcher *p, long a, long o, long b, long i);
void *patcher_hook(t_patcher *p, t_box *from, long o, t_box *to, long i);
// The cords that start or end at the box (empty when none).
// A view, valid until a cord is next made or freed: copy it to free or resort cords from it.
CordList patcher_cordsat(t_patcher *p, t_box *b);
// Takes the cords at a box out of the index, oldest first; freeing them then finds nothing of
// theirs left to remove at that box.
std::vector<t_patchline *> patcher_takecordsat(t_patcher *p, t_box *b);
void patcher_freecords(t_patcher *p);
std::vector<LineWas> patcher_baglines(t_patcher *p, t_box *b, bool free_them);
void patcher_restorelines(t_patcher *p, const std::vector<LineWas> &saved);
// Fills one snapshot record from the cord (its boxes numbered by patcher_enum).
void linewas_assign(LineWas *w, t_patchline *l);
// Draws the cord with the method its outlet's type registered; false when it has none.
bool patchline_owndraw(t_patchline *l);

} // namespace qib
