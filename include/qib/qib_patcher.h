/* qib plug-in interface: the patcher, boxes and patch cords.
 *
 * A class whose instances appear in patchers allocates its own record with t_box first, fills it
 * with box_new, finishes it with box_ready and calls box_free from its free function. Patchers and
 * patch cords are opaque. Everything here is main-thread only.
 */
#ifndef QIB_PATCHER_H
#define QIB_PATCHER_H

#include "qib_kernel.h"
#include "qib_window.h"

QIB_EXTERN_C_BEGIN

struct inlet;
struct outlet;
struct _textbox;
struct _patcher;
struct _patchline;
typedef struct _patcher t_patcher;
typedef struct _patchline t_patchline;

/* A rectangle in patcher coordinates; right and bottom are outside it. */
typedef struct boxrect {
    short top;
    short left;
    short bottom;
    short right;
} t_boxrect;

/* The header every box record begins with. Its layout is fixed: plug-ins embed it. */
typedef struct box {
    t_object b_ob; /* for a box whose working object is separate, copies of its inlet and outlet lists */
    unsigned int b_inlet : 1;       /* inlet box of a subpatcher; b_un holds its inlet */
    unsigned int b_outlet : 1;      /* outlet box of a subpatcher; b_un holds its outlet */
    unsigned int b_textdirty : 1;   /* the text was edited */
    unsigned int b_drawfirstin : 1; /* the working object itself is inlet 0 */
    unsigned int b_outline : 1;     /* frame and inlet/outlet marks */
    unsigned int b_drawn : 1;
    unsigned int b_spooled : 1; /* waiting in the patcher's redraw queue */
    unsigned int b_growy : 1;
    unsigned int b_inset : 3; /* vertical inset of the text rectangle */
    unsigned int b_selected : 1;
    unsigned int b_color : 4; /* colour index, 0 none */
    unsigned int b_growboth : 1;
    unsigned int b_ignorelockclick : 1;
    unsigned int b_hidden : 1;
    unsigned int b_nogrow : 1;
    unsigned int b_hilited : 1;
    unsigned int b_pending : 1;
    unsigned int b_hiliteable : 1;
    unsigned int b_nofloatinsp : 1;
    unsigned int b_saveselect : 1;
    unsigned int b_undo : 2;
    unsigned int b_bogus : 1;      /* placeholder for a missing class */
    unsigned int b_checkinvis : 1; /* shows the patcher it holds inside itself */
    unsigned int b_visible : 1;
    unsigned int b_drawinlast : 1;
    unsigned int b_dynamic : 1;
    unsigned int b_temp2 : 1;
    unsigned int b_ignoreclick : 1;
    unsigned int b_background : 1;
    unsigned int b_transparent : 1;
    unsigned int b_clipaware : 1;
    unsigned int b_temp3 : 1;
    unsigned short b_fsize; /* font size */
    short b_fontindex;      /* font number */
    int32_t b_temp;         /* scratch: the box number while numbering (full width) */
    struct box *b_upd;
    t_boxrect b_rect;
    struct box *b_next; /* next box of the patcher, front-wards */
    t_patcher *b_patcher;
    t_object *b_firstin; /* the working object, or null */
    void *b_binbuf;      /* the box text (an atombuf), or null */
    union {
        struct inlet *u_inlet;
        struct outlet *u_outlet;
        struct _textbox *u_teh;
    } b_un;
} t_box;

/* Creation flags of box_new. */
enum {
    BOX_FLAG_DRAWFIRSTIN = 1,
    BOX_FLAG_GROWY = 2,
    BOX_FLAG_NOOUTLINE = 4,
    BOX_FLAG_DYNAMIC = 8,
    BOX_FLAG_GROWBOTH = 32,
    BOX_FLAG_IGNORELOCKCLICK = 64,
    BOX_FLAG_NOGROW = 128,
    BOX_FLAG_HILITEABLE = 256,
    BOX_FLAG_DRAWINLAST = 512,
    BOX_FLAG_TRANSPARENT = 1024,
    BOX_FLAG_CLIPAWARE = 2048,
    BOX_FLAG_BACKGROUND = 4096,
    BOX_FLAG_NOFLOATINSP = 8192
};

/* ---- Box header ---- */
QIB_API void box_new(t_box *b, t_patcher *p, long flags, long x1, long y1, long x2, long y2);
QIB_API void box_ready(t_box *b);
QIB_API void box_free(t_box *b);
QIB_API void *box_thing(t_box *b);                /* binds "#B"; answers the previous binding */
QIB_API void box_setinlet(t_box *b, t_object *o); /* sets the working object */
QIB_API void box_io(t_box *b);
QIB_API void box_iocount(t_box *b, long *ins, long *outs);
QIB_API long box_iowidth(t_box *b);
QIB_API void box_erase(t_box *b);
QIB_API void box_redraw(t_box *b);
QIB_API void box_spool(t_box *b);
QIB_API short box_nodraw(t_box *b);
QIB_API void box_enddraw(t_box *b);
QIB_API void box_move(t_box *b, long x, long y, long resort);
QIB_API void c_box_size(t_box *b, long width, long height, long resort);
QIB_API t_boxrect box_terect(t_box *b);
QIB_API t_boxrect box_bigrect(t_box *b);
QIB_API t_boxrect box_outrect(t_box *b, struct outlet *o);
QIB_API long box_fontinfo(t_box *b); /* font number << 16 | point size (low 8 bits) */
QIB_API short box_ownerlocked(t_box *b);
QIB_API short box_invisible(t_box *b, short *partial);
QIB_API short box_visible(t_box *b);
/* Highlights the box (on nonzero) or clears its highlight, redrawing it. */
QIB_API void box_hilite(t_box *b, long on);
QIB_API void box_newends(t_box *b);
QIB_API void box_disconnect(t_box *b);
/* Queues for redrawing the boxes that overlap the box (below: only those behind it; above: only
 * those in front of it), and in turn the boxes that overlap them. */
QIB_API void box_inval(t_box *b, long below, long above);
QIB_API void box_invalabove(t_box *b);
/* fudge: one pixel more at the top in an unlocked patcher; propagate: boxes queued queue theirs. */
QIB_API void box_invalrect(t_box *b, t_boxrect *r, long fudge, long above, long below, long propagate);
QIB_API void box_invalnow(t_box *b); /* erases the box's area and redraws what meets it at once */
QIB_API void box_erasewhite(t_box *b);
/* The clip calls answer the previous clip region, which box_unclip puts back (and releases);
 * box_clipabove answers null, and leaves the clip alone, when nothing in front needs cutting. */
QIB_API void *box_clip(t_box *b);
QIB_API void *box_clipabove(t_box *b, long spool);
QIB_API void box_unclip(void *previous);
QIB_API void box_enter(t_box *b);
QIB_API void box_textport(t_box *b, void *port, long dx, long dy);
QIB_API short box_textvisible(t_box *b);
QIB_API void box_vis(t_box *b);
QIB_API void box_invis(t_box *b);
QIB_API short box_isvisible(t_box *b); /* meets the current port's visible and clip regions */
QIB_API short box_isinvis(t_box *b);
QIB_API short box_ingrow(t_box *b, t_boxrect *r, t_point pt);
QIB_API void box_growcursor(t_box *b);
/* An inlet or outlet box of a subpatcher moved: its inlet or outlet takes its place by x. */
QIB_API void box_moveinlet(t_box *owner, struct inlet *in);
QIB_API void box_moveoutlet(t_box *owner, struct outlet *out);
QIB_API void freeboxinlet(struct inlet *in);
QIB_API void freeboxoutlet(struct outlet *out);
QIB_API void box_fixwidth(t_box *b); /* the editor's; does nothing */
QIB_API short box_help(t_box *b);    /* 0 for an object box without an object */
#ifdef QIB_BUILDING_KERNEL
extern QIB_API char g_qib_hidethisobject; /* bit 0: new boxes and cords are hidden */
#endif

/* ---- Patchers ---- */
QIB_API short ispatcher(void *x);
QIB_API short isbpatcher(void *x); /* an embedded patcher box */
/* The index-th patcher an object holds (its "subpatcher" method), advancing *index; null after
 * the last or when the object holds none. */
QIB_API t_patcher *object_subpatcher(t_object *o, long *index, void *arg);
/* The editor's marking and selecting: they do nothing. */
QIB_API void patcher_dirty(t_patcher *p);
QIB_API void patcher_selectbox(t_patcher *p, t_box *b);
QIB_API void patcher_deselectbox(t_patcher *p, t_box *b);
QIB_API void *patcher_thing(void *x); /* binds "#P"; answers the previous binding */
QIB_API short patcher_vol(void);
QIB_API t_patcher *vpatcher_new(long x1, long y1, long x2, long y2);
QIB_API t_patcher *rpatcher_new(long x1, long y1, long x2, long y2, long lock, long vis);
QIB_API t_patcher *patcher_new(void);
QIB_API t_box *patcher_firstbox(t_patcher *p);
QIB_API t_patcher *patcher_parentpatcher(t_patcher *p);
QIB_API const char *patcher_name(t_patcher *p);           /* the window's name, "" without one */
QIB_API t_wind *patcher_setwind(t_patcher *p, t_wind *w); /* answers the window before */
QIB_API t_wind *patcher_getwind(t_patcher *p);
QIB_API t_patcher *patcher_fromwind(t_wind *w);
QIB_API short wind_lockstate(t_wind *w); /* 1 when the owner is not a patcher */
QIB_API short wind_rockstate(t_wind *w);
QIB_API t_patcher *patcher_topvisparent(t_patcher *p);
QIB_API short patcher_inside(t_patcher *p, t_patcher *other);
QIB_API void patcher_setobscured(t_patcher *p, long way); /* while set no box draws */
QIB_API void patcher_rawtitle(t_patcher *p, const char *text);
/* The file the patcher's contents come from (name: room for 256 bytes); empty for a subpatcher. */
QIB_API void patcher_patcherfile(t_patcher *p, char *name, short *vol);
QIB_API void patcher_okclose(t_patcher *p, t_object *hook); /* hook is asked "okclose" for it */
QIB_API void patcher_dookclose(t_patcher *p, char *question, short *answer);
QIB_API void patcher_noclose(t_patcher *p);
/* The next "#N vpatcher" line fills p instead of making a patcher; unprevent takes that back. */
QIB_API void patcher_preventwindow(t_patcher *p);
QIB_API void patcher_unpreventwindow(t_patcher *p);
QIB_API void patcher_lock(t_patcher *p, long on); /* sets the lock; never clears it */
/* item: in, nonzero when chosen; out, 1 when text (room for 256 bytes) holds an item. */
QIB_API void patcher_contextmenu(t_patcher *p, long *item, char *text);
QIB_API void patcher_openoriginal(t_patcher *p); /* an abstraction's own file, opened */
QIB_API void patcher_setassist(t_patcher *p, long divider);
QIB_API void patcher_setallassist(long divider);
/* Places the dialog template id beside the rectangle or box; the program has no templates. */
QIB_API void patcher_avoidrect(t_patcher *p, t_rect *r, short id);
QIB_API void patcher_avoidbox(t_patcher *p, t_box *b, short id);
/* Makes a box of a class by name: argv holds x, y (10 each when not numbers), the class name and
 * its words. A user-interface class ("toggle") is made by its palette maker, any other name as an
 * object box. Answers the box, or null without a class name. */
QIB_API void *patcher_newdefault(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
QIB_API void *patcher_connectobj(t_patcher *p, t_box *from, long outlet, t_box *to, long inlet, long check,
                                 long color);
/* Draw methods by outlet type: a cord leaving an outlet of a registered type is drawn by its
 * method, called with the source box's working object and the cord. "signal" outlets draw with
 * patchline_optdraw. */
QIB_API void patchline_addmess(t_symbol *type, method fn);
QIB_API method patchline_checksym(t_symbol *type);
QIB_API long patchline_checkoutlet(struct outlet *o, t_symbol **type, method *fn); /* 1 when found */
QIB_API void patchline_optdraw(t_patchline *l);
/* Connects a cord again whose outlet and inlet fields hold an outlet and an inlet number; 1 when connected.
 */
QIB_API long patchline_reconnect(t_patchline *l);
QIB_API t_rect patchline_rect(t_patchline *l);     /* start (left, top) to end (right, bottom) */
QIB_API t_rect patchline_realrect(t_patchline *l); /* the bounds of every point */
QIB_API void patchline_maxrect(t_patchline *l, t_rect *r);
QIB_API long patchline_hitsrect(t_patchline *l, t_rect *r);
QIB_API long patchline_index1(t_patchline *l); /* outlet number, 0 when the source has none */
QIB_API long patchline_index2(t_patchline *l); /* inlet number */
QIB_API void patcher_selectmoved(t_patcher *p);
QIB_API void patcher_clearmoved(t_patcher *p);
QIB_API void patcher_linecolor(t_patcher *p, long color);                /* of every selected cord */
QIB_API long connect_raw(void *from, long outlet, void *to, long inlet); /* 0 when connected */

/* ---- Font records ---- */
typedef struct fontinfo {
    t_symbol *f_name;
    short f_number; /* -1: none */
    double f_size;
    int32_t f_reserved;
} t_fontinfo;
QIB_API t_fontinfo *fontinfo_new(void); /* the empty name, number -1, size 0 */
QIB_API void fontinfo_free(t_fontinfo *f);
QIB_API t_symbol *fontinfo_getname(long number); /* the empty symbol for an unknown number */
QIB_API long fontinfo_getnumber(t_symbol *name); /* -1 for an unknown name */
/* The font and line count a patcher's save last wrote, so that each is written when it changes. */
QIB_API void patcher_initsetfont(t_patcher *p);
QIB_API void patcher_freesetfont(t_patcher *p);
QIB_API void patcher_clearsetfont(t_patcher *p);
QIB_API void patcher_linecount(t_patcher *p, long count);
QIB_API void patcher_clearlinecount(t_patcher *p);
/* Writes a "#P window setfont" line for the box's font and size into the binbuf when they differ
 * from the font the patcher wrote last; otherwise nothing. */
QIB_API void box_savefont(t_box *b, void *binbuf);
QIB_API void patcher_saveboxfont(t_patcher *p, void *binbuf, short number, double size);
/* The font for the boxes that follow: argv holds the name and, optionally, the size. */
QIB_API void patcher_setfont(t_patcher *p, long argc, t_atom *argv);
/* The font number the patcher's pending "setfont" gives (storing its size through *size), or
 * deffont when none is pending. */
QIB_API short patcher_getboxfont(t_patcher *p, short deffont, double *size);

/* ---- Text boxes ---- */
/* Checks that the first four atoms are longs (left, top, width, font) and calls
 * ctor(patcher, left, top, width, font, argc - 4, argv + 4); "textbox" to older externals. */
QIB_API void *textobj_apply(t_patcher *p, method ctor, short argc, t_atom *argv);
QIB_API void textobj_getfont(t_box *b, long spec, short *font, double *size);
QIB_API void textobj_init(t_box *b, short fontindex, short size, short inset);

/* ---- Colours ---- */
/* A colour with 16-bit components. */
typedef struct qib_rgbcolor {
    unsigned short red;
    unsigned short green;
    unsigned short blue;
} t_rgbcolor;

/* The program's palette entry index (the first argument is not used); black for an index the
 * palette does not hold. patcher_getcolor is the same for a patcher. */
QIB_API void palette_getcolor(void *palette, long index, t_rgbcolor *rgb);
QIB_API void patcher_getcolor(t_patcher *p, long index, t_rgbcolor *rgb);
/* Sets the current port's foreground or background colour to palette entry index; colour is
 * always in use, so mode is not used. */
QIB_API void forecolor(long index, long mode);
QIB_API void backcolor(long index, long mode);

/* ---- Placeholders ---- */
QIB_API void *bogus_new(void);
QIB_API short isbogus(t_box *b);

/* ---- Event counts and error subscribers ---- */
QIB_API long serialno(void);
QIB_API void *error_subscribe(t_object *x);
QIB_API void error_unsubscribe(t_object *x);

/* ---- Inspectors ----
 * An object's inspector is the patcher file "CLASS-insp.pat" found along the search path, opened
 * in its own window with its [thisobject] boxes attached to the object. A second open brings the
 * first window forward; the answer is the inspector patcher, or null ("no inspector for CLASS").
 * An object that changes calls notify_update and one that goes away notify_free, so that its
 * inspector hears of it. notify_new answers 0. */
QIB_API void *inspector_open(void *object, t_patcher *p, t_box *b);
QIB_API long notify_new(void);
QIB_API void notify_enlist(void *dependent, void *owner); /* null dependent: none */
QIB_API void notify_update(void *owner);                  /* any thread */
QIB_API void notify_free(void *owner);

QIB_EXTERN_C_END

#endif
