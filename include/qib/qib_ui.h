/* qib plug-in interface: the user-interface boxes of patchers.
 *
 * The readers that turn a box line or a construction message into a call of a box maker, the
 * writer of the one-line save format, and the built-in boxes' operations that other boxes and
 * the timeline's number editors reuse. Everything here is main-thread only, except the value
 * messages, which any thread may send (a box drawn from another thread draws on the main one).
 */
#ifndef QIB_UI_H
#define QIB_UI_H

#include "qib_patcher.h"
#include "qib_window.h"

QIB_EXTERN_C_BEGIN

/* Box makers: the short shape (patcher, left, top, size, count, atoms) and the long one
 * (patcher, left, top, size, e1 ... e5). */
typedef void *(*t_patbox_short)(t_patcher *p, long left, long top, long size, long argc, t_atom *argv);
typedef void *(*t_patbox_long)(t_patcher *p, long left, long top, long size, long e1, long e2, long e3,
                               long e4, long e5);

/* The first atom names a patcher (a symbol bound to it); left, top and size follow (50, 50 and
 * the default when absent or not ints); the atoms after them are passed on. Posts "getpatbox:
 * bad patcher" and answers null without a patcher. Values are taken as 16-bit signed. */
QIB_API void *getpatbox(method maker, long argc, t_atom *argv, long defsize);
/* Left, top, size and e1 to e5 of a "#P" box line for patcher p; absent or non-int values take
 * their defaults (50, 50, the default size, 0). Values are 16-bit signed. */
QIB_API void *patchbox(t_patcher *p, method maker, long argc, t_atom *argv, long defsize);
/* As patchbox, keeping whole 32-bit values and passing first through as the maker's first
 * argument. */
QIB_API void *lpatchbox(void *first, method maker, long argc, t_atom *argv, long defsize);
/* Appends "#P" ["hidden"] classname left top width last to the binbuf. */
QIB_API void general_save(t_symbol *classname, const t_boxrect *r, void *binbuf, long hidden, long ignored,
                          long last);
/* Colour drawing is always in use. */
QIB_API short c_usecolor(void);

/* Sends "pupdate" (box, subpatcher) to the working object of each box of p that holds a
 * subpatcher named s; after a save, with g_qib_autoupdate on, every open patcher is walked. */
QIB_API long patcher_classupdate(t_patcher *p, t_symbol *s);

/* The box makers and palette makers of the built-in boxes. */
QIB_API void *rbutton_new(t_patcher *p, long left, long top, long size, long color);
QIB_API void *mbutton_new(t_patcher *p, long left, long top);
QIB_API void *rtoggle_new(t_patcher *p, long left, long top, long size);
QIB_API void *mtoggle_new(t_patcher *p, long left, long top);
QIB_API void *rslider_new(t_patcher *p, long left, long top, long width, long size, long offset, long mult);
QIB_API void *oslider_new(t_patcher *p, long left, long top, long width);
QIB_API void *mslider_new(t_patcher *p, long left, long top);
QIB_API void *vnumber_new(t_patcher *p, t_symbol *classname, long argc, t_atom *argv);
QIB_API void *vnumber_menu(t_patcher *p, long left, long top, long font);
QIB_API void *vflonum_menu(t_patcher *p, long left, long top, long font);
QIB_API void *fpicture_new(t_patcher *p, long left, long top, long right, long bottom);
QIB_API void *dpicture_new(t_patcher *p, long left, long top, long right, long bottom);

/* The patcher's "#P" keyword methods of the built-in boxes. */
QIB_API void *patcher_button(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
QIB_API void *patcher_toggle(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
QIB_API void *patcher_slider(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
QIB_API void *patcher_number(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
QIB_API void *patcher_flonum(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
QIB_API void *patcher_vpicture(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
QIB_API void *patcher_preset(t_patcher *p, t_symbol *s, long argc, t_atom *argv);

/* The preset box. Its box makers: upreset_new takes the preset a "#N vpreset" line made (bound
 * to "#X") or makes one; rpreset_new always makes one (refused while memory is low); mpreset_new
 * is the palette's, 47 by 27. */
QIB_API void *upreset_new(t_patcher *p, long left, long top, long width, long height);
QIB_API void *rpreset_new(t_patcher *p, long left, long top, long width, long height);
QIB_API void *mpreset_new(t_patcher *p, long left, long top);
/* A box's part in a preset being stored: while a preset stores a slot, appends (x, x's class
 * name, "int" or "set", n) to it; nothing otherwise. */
QIB_API void preset_int(void *x, long n);
QIB_API void preset_set(void *x, long n);
/* The same for one message of the format's type letters ("o" object, "s" symbol, "l" long, "f"
 * float) and values, at most 25 of them; the first three are to be the object, its class name
 * and a selector. */
QIB_API void preset_store(const char *fmt, ...);
/* The preset class (a method table, as newobject takes it). */
QIB_API void *preset_getclass(void);

/* Number box operations (the record is opaque). */
QIB_API void vnumber_initicons(void);
QIB_API void vnumber_freeicons(void);
QIB_API void vnumber_fontsize(void *x, long size);
QIB_API void vnumber_update(void *x);
QIB_API void vflonum_update(void *x);
QIB_API void vnumber_qfnguts(void *x);
QIB_API void vflonum_qfnguts(void *x);
QIB_API void vnumber_enter(void *x);
QIB_API void vflonum_enter(void *x);
QIB_API void vnumber_click(void *x, t_point pt, long mods);
QIB_API void vflonum_click(void *x, t_point pt, long mods);
QIB_API void vnumber_drag(void *x, t_point pt, long button);
QIB_API void vflonum_drag(void *x, t_point pt, long button);
QIB_API long vnumber_key(void *x, long ch);
QIB_API long vflonum_key(void *x, long ch);
QIB_API void vnumber_sint(void *x, long n);
QIB_API void vflonum_sfloat(void *x, double f);
QIB_API void vnumber_selectout(void *x);
QIB_API void vnumber_info(void *x);
QIB_API void vnumber_free(void *x);
QIB_API long vnumber_flag2val(long flags);
QIB_API long vnumber_val2flag(long flags, long val);
/* The drag function and argument the next click of a number box starts instead of its own;
 * the function calls the box's drag function itself and clears the hook on the release. */
QIB_API void vnumber_setspecialdrag(method fn, void *arg);

/* Number boxes owned by a timeline event: made in patcher p without being shown, their deferred
 * redraw calling redraw(owner); datatype "float" makes a flonum, anything else a number. Value and
 * limits as atoms (a limit is stored only when its flag bit 0x1 or 0x2 is set; an int limit of a
 * flonum becomes a float); getdata fills value, minimum, maximum (the int 0 when none) and the
 * flags. pending: typed digits wait for Return; hilite: the box shows as being edited. */
QIB_API void *enumber_new(t_patcher *p, t_symbol *datatype, method redraw, void *owner, long flags,
                          long fontindex, long fontsize);
QIB_API void enumber_setdata(void *box, const t_atom *value, const t_atom *min, const t_atom *max);
QIB_API void enumber_getdata(void *box, t_atom *four);
QIB_API t_atom *enumber_getvaladdr(void *box);
QIB_API void enumber_setdrag(method fn, void *arg);
QIB_API long enumber_pending(void *box);
QIB_API void enumber_sethilite(void *box, long on);
QIB_API long enumber_hilited(void *box);
/* Places the box (the event's rectangle, in the coordinates it is drawn in). */
QIB_API void enumber_setrect(void *box, const t_rect *r);

/* The slider's number of steps; the picture box's holder. */
QIB_API long vslider_getsize(void *x);
QIB_API void vpicture_setpic(void *box, void *holder);
QIB_API void qpicture_setpic(void *holder, void *bytes, long size);

QIB_EXTERN_C_END

#endif
