// The numeric widget: an integer in a rectangle of the port it was made in, changed by dragging
// the mouse up and down over it with the pointer hidden and held on the screen. And the long
// controls: 32-bit minimum, maximum and value kept beside a 16-bit scroll bar and scaled onto it,
// with the rectangles of a text window's scroll bars and grow box. Main thread only.
#pragma once

#include <cstdint>

#include <qib/qib_toolkit.h>
#include <qib/qib_types.h>
#include <qib/qib_window.h>

#include "platform/gfx/port.h"

// Callbacks (qib_toolkit.h): draw(num, value, text) formats the value into a 256-byte buffer;
// track(arg, num, value) hears of the value while and after dragging; inc(num, value, delta)
// answers the value a movement gives.

enum {
    NUM_RIGHT = 0x02,
    NUM_LEFT = 0x04,
    NUM_FRAME = 0x08,
    NUM_TRACKATEND = 0x20,
    NUM_BOLD = 0x40,
    NUM_FREEATEND = 0x80,
};

struct num {
    t_tinyobject n_ob;
    int32_t n_max, n_min, n_val;
    num_drawfn n_draw;
    num_trackfn n_track;
    num_incfn n_inc;
    t_rect n_outline;
    t_point n_start;
    short n_hilite;
    short n_font, n_fsize;
    int32_t n_flags;
    void *n_arg;
    qib::gfx::GrafPtr n_port;
};

extern "C" {

void num_free(t_num *x);
void num_hilite(t_num *x, short way);
short num_test(t_num *x, t_point pt);
void num_dlgtrack(t_num *x, t_point pt, num_trackfn track, void *arg);
void num_dotrack(t_num *x, t_point pt, long but);
long num_getvalue(t_num *x);
long num_getmin(t_num *x);
long num_getmax(t_num *x);
void num_setvalue(t_num *x, long new_val, short redraw);
void num_setmin(t_num *x, long new_val);
void num_setmax(t_num *x, long new_val);
void *num_setport(t_num *x);
long num_pointrule(t_num *x, long diff);

// Long controls over the host's scroll-bar controls.
short LCAttach(void *control);
void LCDetach(void *control);
void LCSetValue(void *control, long value);
void LCSetMin(void *control, long min);
void LCSetMax(void *control, long max);
long LCGetValue(void *control);
long LCGetMin(void *control);
long LCGetMax(void *control);
void LCSynch(void *control);
long MySendControlMessage(void *control, short message, long param);
void CalcGrowIconRect(void *nativewindow, t_rect *iconRect);
void CalcTextRect(void *nativewindow, t_rect *textRect);
void CalcScrollBarRect(void *nativewindow, short orientation, t_rect *barRect);
void MyDrawGrowIcon(void *nativewindow, short validate);

} // extern "C"
