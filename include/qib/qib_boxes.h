/* qib plug-in interface: box colours, the keyboard focus box, the patcher's commands and walkers,
 * box images and the editor's services, which this program does not have and which do nothing.
 * Everything here is main-thread only.
 */
#ifndef QIB_BOXES_H
#define QIB_BOXES_H

#include "qib_patcher.h"
#include "qib_window.h"

QIB_EXTERN_C_BEGIN

/* ---- Box colours ---- */
/* What the main screen shows (640 by 480, depth 32 without one). */
typedef struct qib_colorinfo {
    short c_hasColorQD;
    short c_depth; /* at most 8 */
    short c_has32bitQD;
    short c_inColor;
    short c_curDevH; /* the main screen's width */
    short c_curDevV; /* and height */
} t_colorinfo;

/* The foreground colour becomes the box's colour entry (entry 0 for a box without colour). */
QIB_API void box_color(t_box *b);
/* Entry index 0-15 of the box colour table; an index outside it gives entry 0. */
QIB_API void box_getcolor(t_box *b, short index, t_rgbcolor *rgb);
/* The first entry 0-15 equal to the colour, or -1. */
QIB_API short boxcolor_rgb2index(const t_rgbcolor *rgb);
/* With a coloured cord in a patcher that draws in colour: the foreground goes into *saved, the
 * cord's colour becomes the foreground, and the answer is 1; otherwise 0 and nothing changes. */
QIB_API short patchline_color(t_patchline *l, t_rgbcolor *saved);
/* Adds "#B color n". */
QIB_API void box_savecolor(void *binbuf, long n);
QIB_API short box_incolor(t_box *b);
QIB_API void patcher_setcolor(t_patcher *p);
QIB_API void colorinfo(t_colorinfo *info);
/* Marks the window's patcher (when it belongs to one) as drawing in colour. */
QIB_API void checkcolor(void *window);
QIB_API short usecolor(void);   /* 1: colour is always used */
QIB_API short c_usecolor(void); /* 1 */
QIB_API void color_blackandwhite(void);
QIB_API void boxcolor_adjusticons(void);

/* ---- The keyboard focus box ---- */
/* The box that hears typed keys and the clipboard commands; the old one is unhilited. */
QIB_API void hilite_settarget(t_patcher *p, t_box *b);
QIB_API void hilite_activate(t_patcher *p);
QIB_API void hilite_deactivate(t_patcher *p);
QIB_API short hilite_clear(void); /* 1 when there was a focus box */
QIB_API void hilite_clearall(void);
QIB_API void hilite_setclear(void); /* forgets the focus box without unhiliting it */
QIB_API long hilite_keyevent(long key, long modifiers, long keycode);
/* Calls the focus box's method named selector when it has one; 1 when there is a focus box. */
QIB_API short hilite_menuevent(t_symbol *selector);
QIB_API short hilite_chkmenu(t_symbol *selector);
QIB_API void hilite_font(short font, short size);
QIB_API short hilite_selected(void);
QIB_API t_box *hilite_box(void);
QIB_API void patcher_nohilite(t_patcher *p);

/* ---- Patchers ---- */
/* The patcher's drawing port made current: answers the port current before (the patcher's own
 * when none was), or 0 when the patcher cannot be drawn now. */
QIB_API void *patcher_setport(t_patcher *p);
/* Calls fn on the patchers of every window and the patchers inside them. */
QIB_API void patcher_eachdo(long (*fn)(t_patcher *p, void *arg), void *arg);
QIB_API void patcher_clip(t_patcher *p);
/* Whether the class registered for boxes under the name has a palette constructor. */
QIB_API short patcher_isuser(t_symbol *name);
QIB_API short patcher_loadeduser(t_symbol *name);
QIB_API t_symbol *patcher_getinternalbarsym(long index);
QIB_API method patcher_getinternalbarfun(long index);
QIB_API void patcher_makebarrect(long index, t_boxrect *r);
QIB_API void patcher_copyboxtext(t_patcher *p, t_box *b, void *binbuf);
QIB_API void patcher_savecopycount(t_patcher *p, void *binbuf);
/* Pop-up menus of the recent object and message texts at a point. */
QIB_API void patcher_recentobjectmenu(t_patcher *p, t_point pt);
QIB_API void patcher_recentmessagemenu(t_patcher *p, t_point pt);

/* ---- Boxes ---- */
QIB_API short newex_knows(t_box *b, t_symbol *selector);
QIB_API short isnewex(t_box *b);
QIB_API short iscomment(t_box *b);
QIB_API short box_imagefilename(t_box *b, t_symbol **name);
QIB_API void box_setimagefilename(t_box *b, t_symbol *name);
/* Image settings: none are kept; asking answers 0, changing does nothing. */
QIB_API long box_getimagesetting(t_box *b, t_symbol *name);
QIB_API void box_changeimagesetting(t_box *b, t_symbol *name, long value);
QIB_API long boximage_getsetting(void *image, t_symbol *name);
QIB_API void boximage_changesetting(void *image, t_symbol *name, long value);
QIB_API void patcher_imagesetting(t_patcher *p, t_symbol *s, long argc, t_atom *argv);

/* ---- Services of the editor, which this program does not have: they do nothing ---- */
QIB_API void assist_string(long id, long msg, long arg, long firstin, long firstout, char *dst, ...);
QIB_API void assist_drawstr(void *x, char *s);
QIB_API void assist_queue(void *x, void *fn);
QIB_API void finder_addclass(const char *category, const char *classname);
QIB_API void assist_text(void *x, char *s);
QIB_API void assist_sprintf(char *dst, const char *format, ...);
QIB_API void stdassist(void *x, void *b, long msg, long arg, char *dst);
QIB_API void doassist(void *x, void *b, long msg, long arg, char *dst);
QIB_API short assist_check(void); /* 0 */
QIB_API void assist_erase(void);
QIB_API void assist_clear(void);
QIB_API void assist_change(void);
QIB_API void assist_reset(void);
QIB_API void assist_activate(t_patcher *p, short active);
QIB_API void assist_freepatcher(t_patcher *p);
QIB_API void patcher_clearassist(t_patcher *p);
QIB_API void patcher_drawassist(t_patcher *p);
QIB_API void patcher_assist(t_patcher *p, t_box *b, t_point pt);
QIB_API void finder_starttext(void);
/* The finder's questions answer 0, and its group name the empty symbol. */
QIB_API short finder_symaddclass(t_symbol *category, t_symbol *classname);
QIB_API short finder_isactive(void);
QIB_API long finder_numgroups(void);
QIB_API void *finder_firstentry(long group);
QIB_API void *finder_nextentry(void *entry);
QIB_API t_symbol *finder_entrysym(void *entry);
QIB_API t_symbol *finder_groupsym(long group);

QIB_EXTERN_C_END

#endif
