/* qib plug-in interface: the window object, its owner messages, alerts and scroll bars.
 *
 * A window object (t_wind) sits under every document window. It talks to its owner only by
 * messages looked up by name (click, update, scroll, wsize, close, ...); an owner declares the
 * ones it answers as direct-only methods (A_CANT) with these prototypes:
 *   click(owner, t_point local, long doubleclick, long modifiers)
 *   mouseup(owner, t_point local, long modifiers)
 *   key(owner, long character, long modifiers, long keycode) -> nonzero when taken
 *   update(owner)  activate(owner, long on)  scroll(owner)  wsize(owner, long width, long height)
 *   oksize(owner, short *width, short *height)
 *   otclick(owner, t_point global, long modifiers)
 *   cursor / cursorout(owner, t_point local, long modifiers, long active)
 *   widle(owner)  close(owner)  invis(owner)  wclean(owner)  setdiv(owner)
 *   isdirty(owner, char *dirty)  okclose(owner, char *question, short *answer)
 *   saveto(owner, char *filename, long vol) -> nonzero on failure
 *   chkmenu(owner, t_menuinfo *)  undoitem / redoitem(owner, char *text256)
 *   undo cut copy paste clr print help dialog lock rock edit (owner)
 *   wdrop(owner, void *a, void *b, void *c)
 *
 * Threads: everything here is main-thread only, except ouchstring, which any thread may call.
 */
#ifndef QIB_WINDOW_H
#define QIB_WINDOW_H

#include "qib_kernel.h"
#include "qib_message.h"
#include "qib_files.h"

QIB_EXTERN_C_BEGIN

/* Geometry in pixels; rectangles exclude their right and bottom edges. */
typedef struct qib_point {
    short v;
    short h;
} t_point;

typedef struct qib_rect {
    short top;
    short left;
    short bottom;
    short right;
} t_rect;

/* A classic event record. Modifiers: bit 0 active, 0x80 button up, 0x100 command, 0x200 shift,
 * 0x400 caps lock, 0x800 option, 0x1000 control. Keys: character in bits 0-7 of message, key code in
 * bits 8-15. */
typedef struct qib_eventrecord {
    unsigned short what; /* 1 mouse down, 2 up, 3 key down, 4 key up, 5 auto key, 6 update, 8 activate */
    uint32_t message;
    uint32_t when; /* ticks */
    t_point where; /* global */
    unsigned short modifiers;
} t_eventrecord;

enum {
    QIB_EVT_MOUSEDOWN = 1,
    QIB_EVT_MOUSEUP = 2,
    QIB_EVT_KEYDOWN = 3,
    QIB_EVT_KEYUP = 4,
    QIB_EVT_AUTOKEY = 5,
    QIB_EVT_UPDATE = 6,
    QIB_EVT_ACTIVATE = 8,
    QIB_EVT_OS = 15,
    QIB_EVT_HIGHLEVEL = 23
};

enum {
    QIB_MOD_ACTIVE = 0x1,
    QIB_MOD_BTNUP = 0x80,
    QIB_MOD_CMD = 0x100,
    QIB_MOD_SHIFT = 0x200,
    QIB_MOD_CAPS = 0x400,
    QIB_MOD_OPTION = 0x800,
    QIB_MOD_CONTROL = 0x1000
};

/* Window parts answered by a hit test of the window list. */
enum {
    QIB_PART_DESK = 0,
    QIB_PART_MENUBAR = 1,
    QIB_PART_CONTENT = 3,
    QIB_PART_DRAG = 4,
    QIB_PART_GROW = 5,
    QIB_PART_CLOSE = 6,
    QIB_PART_ZOOMIN = 7,
    QIB_PART_ZOOMOUT = 8,
    QIB_PART_TOOLBAR = 13
};

/* Scroll-bar parts. */
enum {
    QIB_PART_UPARROW = 20,
    QIB_PART_DOWNARROW = 21,
    QIB_PART_PAGEUP = 22,
    QIB_PART_PAGEDOWN = 23,
    QIB_PART_THUMB = 129
};

/* Creation flags of wind_new. */
enum {
    WIND_VIS = 0x1,
    WIND_GROW = 0x2,
    WIND_HSCROLL = 0x4,
    WIND_VSCROLL = 0x8,
    WIND_CLOSE = 0x10,
    WIND_KEEPTITLE = 0x20,
    WIND_SILENTGROW = 0x40,
    WIND_TOOLBAR = 0x100,
    WIND_PLAIN = 0x200,
    WIND_DIVSCROLL = 0x400,
    WIND_ZOOM = 0x800,
    WIND_SELECT = 0x1000,
    WIND_FLOAT = 0x4000,
    WIND_NOSELECT = 0x20000,
    WIND_NOUPDATE = 0x80000,
    WIND_COMPOSITING = 0x100000
};

/* Save questions answer these. */
enum { WIND_SAVE = 1, WIND_DONTSAVE = 2, WIND_CANCEL = 3 };

typedef struct wind t_wind;

/* The menu states an owner fills in for chkmenu. */
typedef struct qib_menuinfo {
    short i_cut, i_paste, i_dup, i_save, i_pastepic, i_edit, i_range, i_lineup, i_fixwidth, i_size, i_hide,
        i_show, i_selectall, i_find, i_findagain, i_replace, i_print, i_font, i_color, i_savecoll, i_noclick,
        i_respond, i_front, i_back, i_lockbg, i_showbg, i_showfg, i_includebg, i_excludebg, i_coloritem,
        i_setorigin, i_restoreorigin, i_name, i_showconnections, i_showpal, i_pastereplace, i_image,
        i_showimages, i_encapsulate, i_saveproto, i_protos, i_objectid, i_objectprotoindex, i_deencapsulate;
} t_menuinfo;

/* ---- Creation and visibility ---- */
QIB_API t_wind *wind_new(void *owner, short left, short top, short right, short bottom, long flags);
QIB_API void wind_vis(t_wind *w);
QIB_API void wind_backvis(t_wind *w);
QIB_API void wind_invis(t_wind *w);
QIB_API short wind_close(t_wind *w);
QIB_API void wind_closeall(void);

/* Wraps a native window made elsewhere (the object does not close it). */
QIB_API t_wind *wind_newfrom(void *owner, void *window, long flags);
QIB_API void wind_free(t_wind *w);

/* ---- Titles, files and saving ---- */
QIB_API void wind_settitle(t_wind *w, const char *text, short strip);
QIB_API void wind_filename(t_wind *w, const char *name, short vol, short bin);
QIB_API void wind_unfilename(t_wind *w);
QIB_API void wind_rawtitle(t_wind *w, const char *text);
QIB_API void wind_settitlestrip(t_wind *w, const char *text, short strip);
QIB_API void wind_setbin(t_wind *w, short bin);
QIB_API uint32_t wind_bin2type(short bin);
QIB_API void wind_issubpatch(t_wind *w);
QIB_API short wind_save(t_wind *w);
QIB_API short wind_saveas(t_wind *w);
QIB_API short wind_savecoll(void);
QIB_API void wind_dirty(t_wind *w);
QIB_API void wind_clean(t_wind *w);
QIB_API void wind_allclean(void);
QIB_API void wind_nocancel(void);

/* ---- Geometry and ports ---- */
QIB_API void *wind_syswind(t_wind *w);
QIB_API void *wind_sysport(t_wind *w);
QIB_API void wind_localrect(t_wind *w, t_rect *r);
QIB_API void wind_globalrect(t_wind *w, t_rect *r);
QIB_API void wind_erase(t_wind *w);
QIB_API void wind_refresh(t_wind *w);
QIB_API void wind_refreshall(void);
QIB_API void *wind_setport(t_wind *w);
/* Replaces how wind_setport makes a window's port current (null restores it). */
QIB_API void wind_specialsetport(void (*fn)(t_wind *w));
QIB_API void wind_invalrect(t_wind *w, const t_rect *r, short erase);
QIB_API short wind_isfront(t_wind *w);
QIB_API t_wind *wind_getfront(void);
QIB_API void wind_setgrowbounds(t_wind *w, short left, short top, short right, short bottom);
QIB_API void wind_sethelper(t_wind *w, short flag);
QIB_API short wind_ishelper(t_wind *w);
QIB_API void wind_setsysproc(t_wind *w, short kind);
QIB_API short wind_shouldselect(t_wind *w);
QIB_API short wind_checkdoubleclick(t_point pt);
QIB_API void wind_syscliprect(t_wind *w, t_rect *r);
QIB_API void *wind_validwind(void);
QIB_API void wind_setutility(t_wind *w, short on);
QIB_API void wind_movetomainscreen(t_wind *w);
QIB_API short wind_suspend(void);
QIB_API short wind_isvertbar(t_wind *w, void *control);
QIB_API short wind_inhscroll(t_wind *w, t_point pt);
QIB_API void wind_drawgrowicon(t_wind *w);
QIB_API void wind_setundo(const char *text, short on);
QIB_API void common_print(void *owner);

/* Operations kept for plug-ins that call them; they do nothing. */
QIB_API void wind_cursor(t_wind *w);
QIB_API void wind_setdrag(t_wind *w);
QIB_API void wind_updatedrag(t_wind *w);
QIB_API void wind_lineup(t_wind *w);
QIB_API void wind_fixwidth(t_wind *w);
QIB_API void wind_hide(t_wind *w);
QIB_API void wind_show(t_wind *w);
QIB_API void wind_bringtofront(t_wind *w);
QIB_API void wind_sendtoback(t_wind *w);
QIB_API void wind_ignoreclick(t_wind *w);
QIB_API void wind_respondtoclick(t_wind *w);
QIB_API void wind_color(t_wind *w);
QIB_API void wind_includebg(t_wind *w);
QIB_API void wind_excludebg(t_wind *w);
QIB_API void wind_hideconnections(t_wind *w);
QIB_API void wind_hidepalette(t_wind *w);
QIB_API void wind_hideimages(t_wind *w);
QIB_API void wind_hidefg(t_wind *w);
QIB_API void wind_hidebg(t_wind *w);
QIB_API void wind_lockbg(t_wind *w);
QIB_API void wind_setorigin(t_wind *w);
QIB_API void wind_restoreorigin(t_wind *w);
QIB_API void wind_wobjectname(t_wind *w);
QIB_API void wind_wobjectimage(t_wind *w);
QIB_API void wind_mkfontmenu(t_wind *w);
QIB_API void wind_checkfontmenu(t_wind *w);
QIB_API void wind_fontmenu(t_wind *w);

/* ---- Fonts ---- */
QIB_API void wind_setdeffont(short font, short size);
QIB_API void wind_getdeffont(short *font, short *size);
QIB_API short wind_getfont(t_wind *w);
QIB_API short wind_sizetoindex(short size);
QIB_API short wind_oldindextosize(short index);
QIB_API short wind_realsize(short size);
QIB_API short wind_numfontsizes(void);

/* ---- Events and owner messages ---- */
QIB_API long wind_event(t_wind *w, t_eventrecord *event, short part, short doubleclick);
QIB_API void wind_update(t_wind *w);
QIB_API void wind_doupdate(t_wind *w);
QIB_API void wind_idle(t_wind *w);
QIB_API void wind_help(t_wind *w);
QIB_API void wind_dialog(t_wind *w);
QIB_API void wind_lock(t_wind *w);
QIB_API void wind_rock(t_wind *w);
QIB_API void wind_edit(t_wind *w);
QIB_API void wind_wdrop(t_wind *w, void *a, void *b, void *c);
QIB_API void wind_print(t_wind *w);
QIB_API void wind_getmenuinfo(t_wind *w, t_menuinfo *info, char *undo, char *redo);

/* ---- Idle and cursor tasks ---- */
typedef struct _idletask t_idletask;
QIB_API t_idletask *wind_installidletask(t_wind *w, method fun, void *arg, long flags);
QIB_API short wind_removeidletask(t_wind *w, t_idletask *task);
QIB_API t_idletask *patcher_installidletask(void *patcher, method fun, void *arg, long flags);
QIB_API short patcher_removeidletask(void *patcher, t_idletask *task);

/* ---- Scroll bars ---- */
QIB_API void wind_setsval(t_wind *w, short h, short v);
QIB_API void wind_getsval(t_wind *w, short *h, short *v);
QIB_API void wind_setsmax(t_wind *w, short h, short v);
QIB_API void wind_getsmax(t_wind *w, short *h, short *v);
QIB_API void wind_setviewsize(t_wind *w, short h, short v);
QIB_API void wind_clipscroll(short flag);
QIB_API void wind_setshilite(t_wind *w, short h, short v);
QIB_API short wind_defaultscroll(t_wind *w, t_point pt, short pagesize);
QIB_API short wind_inscroll(t_wind *w, t_point pt);
QIB_API void wind_scroll(t_wind *w);
QIB_API void wind_setdiv(t_wind *w, short on);

/* ---- Alerts ---- */
QIB_API short wind_advise(t_wind *w, const char *fmt, ...) QIB_PRINTF(2, 3);
QIB_API short advise(const char *fmt, ...) QIB_PRINTF(1, 2);
QIB_API short advise_explain(const char *title, const char *message, const char *b1, const char *b2,
                             const char *b3);
QIB_API void ouchstring(const char *fmt, ...) QIB_PRINTF(1, 2);

/* ---- System menus ----
 * Menus of the program's menu model, by handle; items are numbered from 1 and their texts are
 * Mac Roman, cut at 255 characters. Main thread only. */
typedef struct qib_sysmenu *t_sysmenu;
QIB_API void sysmenu_appenditem(t_sysmenu menu, const char *text);
QIB_API void sysmenu_appendrawitem(t_sysmenu menu, const char *text); /* "-" and "/x" are meant */
QIB_API void sysmenu_appendseparator(t_sysmenu menu);
QIB_API void sysmenu_settext(t_sysmenu menu, short item, const char *text);
QIB_API void sysmenu_gettext(t_sysmenu menu, short item, char *text); /* text: 256 bytes */
QIB_API void sysmenu_gettitle(t_sysmenu menu, char *title);           /* title: 256 bytes */
QIB_API short sysmenu_itemcount(t_sysmenu menu);
QIB_API void sysmenu_deleteitem(t_sysmenu menu, short item);
QIB_API void sysmenu_deleteallitems(t_sysmenu menu);
QIB_API void sysmenu_setitem(t_sysmenu menu, short item, short enable); /* item 0: the whole menu */
QIB_API void sysmenu_checkitem(t_sysmenu menu, short item, short check);
QIB_API t_sysmenu sysmenu_new(short id, const char *title);
QIB_API void sysmenu_dispose(t_sysmenu menu);
QIB_API void sysmenu_insertsubmenu(t_sysmenu menu);
QIB_API void sysmenu_delete(short id);
QIB_API void sysmenu_deletemh(t_sysmenu menu);
QIB_API short sysmenu_getid(t_sysmenu menu);
QIB_API t_sysmenu sysmenu_menufromid(short id);
QIB_API void sysmenu_setfont(t_sysmenu menu, short *font, short *size);
QIB_API long sysmenu_popup(t_sysmenu menu, short top, short left, short item); /* the item picked, or 0 */

/* ---- The program's own resources ---- */
QIB_API void sysres_getstring(short id, short index, char *s); /* s: 256 bytes; "" when missing */
QIB_API short sysres_check(uint32_t type, short id);           /* 1 when the program has it */
QIB_API short sysres_checkind(uint32_t type, short index);
QIB_API short sysres_checknamed(uint32_t type, const char *name);
QIB_API short sysres_check1(short refnum, uint32_t type, short id); /* refnum 0: the program's own */

/* ---- Preference files ----
 * The preferences folder and settings files read and written as message text (safe save).
 * Main thread only. */
QIB_API short preferences_path(const char *name, short create, short *path);
QIB_API short preferences_subpath(const char *name, short parent, short create, short *path);
QIB_API short preferences_read(const char *filename, short path, short builtin);
QIB_API short preferences_default(short id);
QIB_API t_binbuf *preferences_open(void);
QIB_API void preferences_add(t_binbuf *buf, const char *format, ...);       /* l long, f double, s, o */
QIB_API void preferences_addraw(t_binbuf *buf, const char *format, ...);    /* without "qib" */
QIB_API void preferences_addoption(t_binbuf *buf, const char *format, ...); /* "qib setoption" ... */
QIB_API void preferences_addrect(t_binbuf *buf, const char *name, long a, long b, long c, long d);
QIB_API short preferences_close(t_binbuf *buf, const char *filename, short path);

/* ---- System windows, the text editor, the file dialogs ----
 * A system window is what wind_syswind answers; calls on a pointer that names none do nothing.
 * An editor is what ed_new answers. Main thread only. */
QIB_API short syswindow_inlist(void *w);
QIB_API short syswindow_isvisible(void *w);
QIB_API short syswindow_isfloating(void *w);
QIB_API void syswindow_show(void *w);
QIB_API void syswindow_hide(void *w);
QIB_API void syswindow_move(void *w, short h, short v, short front);
QIB_API void syswindow_size(void *w, short width, short height, short update);
QIB_API t_wind *syswindow_wind(void *w);
QIB_API void syswindow_delete(void *w);
QIB_API void wind_handleresize(t_wind *w, const t_rect *r);
QIB_API void *ed_new(t_object *assoc);
QIB_API void ed_vis(void *ed);
QIB_API void ed_settext(void *ed, const char *text, long len);
QIB_API void post_displayrecent(const t_rect *r); /* the newest console lines into r of the port */
QIB_API void t_cpytext(void);                     /* the clipboard holds text of the program's own */
/* File dialogs: 0 chosen, 1 cancelled. The type list (count 0: any) filters what an open dialog
 * shows; the save dialog's format menu offers it. */
QIB_API void dialog_setkey(t_fourcc key);
QIB_API short open_dialog(char *name, short *path, t_fourcc *type, const t_fourcc *typelist, short count);
QIB_API short saveas_dialog(char *name, short *path, short *binptr);
QIB_API short saveasdialog_extended(char *name, short *path, t_fourcc *type, const t_fourcc *typelist,
                                    short count);
QIB_API short getfolder(short *path);
QIB_API void open_promptset(const char *s);
QIB_API void open_messageset(const char *s);
QIB_API void saveas_promptset(const char *s);
QIB_API void saveas_messageset(const char *s);

/* Find and replace in the window's contents (the Edit menu's entry points): find shows the Find
 * window for w; findagain searches for the find text in w (answers 1 when found); replace
 * replaces the found text; replaceandfind replaces, then searches again; replaceall replaces
 * every occurrence; find_hastext answers whether a find text is set. */
QIB_API void find(t_wind *w);
QIB_API long findagain(t_wind *w);
QIB_API void replace(t_wind *w);
QIB_API long replaceandfind(t_wind *w);
QIB_API long replaceall(t_wind *w);
QIB_API long find_hastext(void);

QIB_EXTERN_C_END

#endif
