/* qib plug-in interface: the toolkit calls plug-ins reach by name: drawing strings and
 * off-screen worlds, cursors and the pointer, mouse drags, the keyboard state, and the numeric
 * widget.
 *
 * A drag function is called as fun(arg, t_point local, long button) for every mouse step until
 * the button is released (button 0). Cursor numbers: 1 arrow, 2 wait (only recorded), 3 text,
 * 4 hand, 5 cross, 6 pencil, 7 blank, 8 four-way grow, 9 two-way grow, 10 diagonal grow.
 * Key codes are the classic ones (55 command, 56 shift, 57 caps lock, 58 option, 59 control).
 *
 * Threads: everything here is main-thread only, except CmdPeriodDown, which any thread may call.
 */
#ifndef QIB_TOOLKIT_H
#define QIB_TOOLKIT_H

#include "qib_window.h"

QIB_EXTERN_C_BEGIN

/* Strings in the current port's font, from the pen position; any length. */
QIB_API void drawstr(const char *s);
/* Copies the src rectangle of an off-screen world to the dst rectangle of a port. */
QIB_API void CopyFromGWorld(void *world, void *port, const t_rect *src, const t_rect *dst);
/* A new off-screen world holding picture resource picID; *world is null when it is missing. */
QIB_API void GWorldFromPict(void **world, short picID);

/* Cursors and the pointer (a global point). */
QIB_API void wind_setcursor(short which);
QIB_API void movecursor(t_point where);

/* Drags: started from a point local to the current port. */
QIB_API void wind_drag(method fun, void *arg, t_point pt);
/* Called with 0 on every pass of a modal drag. */
QIB_API void plug_setloopfun(method fun);

/* The keyboard now: 1 or the modifier's event bit when down, else 0. */
QIB_API short IsKeyDown(short keycode);
QIB_API short AnyKeyDown(void);
QIB_API short CmdPeriodDown(void);
QIB_API short CmdKeyDown(void);
QIB_API short ShiftKeyDown(void);
QIB_API short AlphaLockDown(void);
QIB_API short OptionKeyDown(void);
QIB_API short CtrlKeyDown(void);

/* The numeric widget: an integer in a rectangle of the current port, changed by dragging up
 * and down over it. draw formats the value into a 256-byte buffer; inc answers the value a
 * movement gives; track hears of the value while and after dragging. Flags: 0x02 right-aligned,
 * 0x04 left-aligned (else centred), 0x08 framed, 0x20 track only at release, 0x40 bold, 0x80 free
 * the widget at release. */
typedef struct num t_num;
typedef void (*num_drawfn)(t_num *x, long val, char *str);
typedef void (*num_trackfn)(void *arg, t_num *x, long val);
typedef long (*num_incfn)(t_num *x, long val, long delta);
QIB_API t_num *num_new(short top, short left, short bottom, short right, num_drawfn draw, num_incfn inc,
                       long flags, long lower, long upper, long val, short font, short fsize);
QIB_API void num_draw(t_num *x);
QIB_API void num_track(t_num *x, t_point pt, num_trackfn track, void *arg);

QIB_EXTERN_C_END

#endif
