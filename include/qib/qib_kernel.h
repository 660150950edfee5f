/* qib plug-in interface: symbols, classes and objects, typed dispatch, memory and the console.
 *
 * Threads: gensym, the memory calls and the console calls may be called from any thread.
 * Building and installing classes is main-thread only. typedmess runs on the sending thread.
 */
#ifndef QIB_KERNEL_H
#define QIB_KERNEL_H

#include <stdarg.h>
#include "qib_types.h"

QIB_EXTERN_C_BEGIN

/* ---- Symbols ---- */
QIB_API t_symbol *gensym(const char *name);
QIB_API t_object *symbol_thing(const t_symbol *s);          /* race-free read of s_thing */
QIB_API void symbol_setthing(t_symbol *s, t_object *thing); /* race-free write of s_thing */
QIB_API long symtab_total(void);
QIB_API void mess_free(void); /* does nothing: symbols live as long as the process */
QIB_API void utils_setcontext(void *receiver, long n);
QIB_API long utils_usecontext(long flag);

/* Common symbols, set at start-up. */
extern QIB_API t_symbol *ps_int, *ps_float, *ps_bang, *ps_list, *ps_set, *ps_in1, *ps_in2, *ps_ft1, *ps_ft2,
    *ps_assist, *ps_anything, *ps_dblclick, *ps_click, *ps_enable, *ps_update, *ps_symbol, *ps_;

/* ---- Classes and objects ---- */
QIB_API void c_setup(t_messlist *newmess, t_symbol *name, short vol, const char *filename);
QIB_API void c_new(t_symbol *name, method freefun, long size, short tiny, short noinlet);
QIB_API void class_setname(const char *name, const char *filename);
QIB_API void c_addmess(method fn, t_symbol *sel, ...);
QIB_API void addmess(method fn, const char *sel, ...);
QIB_API void addbang(method fn);
QIB_API void addint(method fn);
QIB_API void addfloat(method fn);
QIB_API void addlist(method fn);
QIB_API void addanything(method fn);
QIB_API void addinx(method fn, short n);
QIB_API void addftx(method fn, short n);
QIB_API void alias(const char *name);
QIB_API void class_noinlet(t_messlist *const *tablevar);
QIB_API void setup(t_messlist **tablevar, method newfun, method freefun, long size, method menufun,
                   short type, ...);
QIB_API method c_install(t_messlist **tablevar);
QIB_API void *obj_new(t_messlist **tablevar, method setupfun);
QIB_API void *c_newobject(t_messlist *table);
QIB_API void *newobject(t_messlist *table);
QIB_API void obj_header(void *x, t_messlist *entry1);
QIB_API void freeobject(void *x);
QIB_API void obj_free(void *x);
QIB_API long within_freeobject(void);
QIB_API t_symbol *ob_name(void *x); /* the class name of an object */
QIB_API t_class *ob_class(void *x); /* the class record of an object */

QIB_API void quittask_install(method fn, void *arg);
QIB_API void quittask_remove(method fn);
QIB_API void quittask_remove2(method fn, void *arg);
QIB_API void quittask_exec(void);

/* ---- Typed dispatch ---- */
QIB_API void *typedmess(void *x, t_symbol *sel, short argc, t_atom *argv);
QIB_API t_messlist *typedmess_lookup(void *x, t_symbol *sel);
QIB_API void *typedmess_fun(void *x, t_messlist *m, t_symbol *sel, short argc, t_atom *argv);
QIB_API void *funcall(method fn, t_symbol *sel, short argc, t_atom *argv);
QIB_API void *ob_funcall(method fn, void *x, t_symbol *sel, short argc, t_atom *argv);
QIB_API method getfn(void *x, t_symbol *sel);
QIB_API method egetfn(void *x, t_symbol *sel);
QIB_API method zgetfn(void *x, t_symbol *sel);
QIB_API t_messlist *getml(void *x, t_symbol *sel);
QIB_API void *nullfn(void);
QIB_API void *vfun(void *x, method fn, t_symbol *sel, const char *types, ...);
QIB_API int is_live_object(const void *x); /* nonzero while x is a live object header */

#ifdef QIB_BUILDING_KERNEL              /* changing state: the kernel's own (variables cannot be forwarded) */
extern QIB_API t_object *g_qib_newest;  /* left by the last constructor called through "#N" */
extern QIB_API t_object *g_qib_qnewobj; /* the object bound to "#N" */
#endif

/* ---- Memory ---- */
typedef char **t_handle;
QIB_API char *getbytes(size_t size);
QIB_API void freebytes(void *p, size_t size);
QIB_API char *getbytes16(size_t size);
QIB_API void freebytes16(void *p, size_t size);
QIB_API char *sysmem_newptr(size_t size);
QIB_API char *sysmem_newptrclear(size_t size);
QIB_API char *sysmem_resizeptr(void *p, size_t size);
QIB_API char *sysmem_resizeptrclear(void *p, size_t size);
QIB_API size_t sysmem_ptrsize(void *p);
QIB_API void sysmem_freeptr(void *p);
QIB_API void sysmem_copyptr(const void *src, void *dst, size_t bytes);
QIB_API t_handle sysmem_newhandle(size_t size);
QIB_API t_handle sysmem_newhandleclear(size_t size);
QIB_API long sysmem_resizehandle(t_handle h, size_t size);
QIB_API size_t sysmem_handlesize(t_handle h);
QIB_API void sysmem_freehandle(t_handle h);
QIB_API long sysmem_lockhandle(t_handle h, long lock);
QIB_API long sysmem_ptrandhand(void *p, t_handle h, size_t size);    /* -1 for a null or 0 argument */
QIB_API long sysmem_ptrbeforehand(void *p, t_handle h, size_t size); /* inserts at the start */
QIB_API void sysmem_hlock(t_handle h);
QIB_API void sysmem_hunlock(t_handle h);
QIB_API long growhandle(t_handle h, size_t size); /* 1 when resizing failed */
QIB_API t_handle newhandle(size_t size);
QIB_API void disposhandle(t_handle h);
QIB_API void BlockMoveData(const void *src, void *dst, long bytes);
QIB_API void freeraw(void *x, t_class *c); /* free function, then the class's instance size */
QIB_API void utils_init(void);
QIB_API void utils_free(void);
QIB_API void utils_poll(void);
QIB_API void utils_report(void);
QIB_API void utils_resetcount(void);
QIB_API long freelist_total(void); /* bytes lying free: the heaps' free lists and the pool's */
/* A heap of fixed-size slots cut from chunks of chunksize bytes, one free list per multiple of
 * grain (nlists lists; loggrain is log2 of grain); null when it cannot be made. */
typedef struct _memoryheap t_memoryheap;
QIB_API t_memoryheap *memoryheap_new(long chunksize, long grain, long nlists, long loggrain);
QIB_API void memoryheap_dispose(t_memoryheap *h);
QIB_API void memoryheap_poll(t_memoryheap *h);  /* fetches a spare chunk when it has none */
QIB_API long memoryheap_total(t_memoryheap *h); /* bytes of the blocks on its free lists */
#ifdef QIB_BUILDING_KERNEL /* changing state: the kernel's own (variables cannot be forwarded) */
extern QIB_API volatile long g_qib_memislow;
#endif

/* ---- Console ---- */
QIB_API void post(const char *fmt, ...) QIB_PRINTF(1, 2);
QIB_API void cpost(const char *fmt, ...) QIB_PRINTF(1, 2);
QIB_API void bug(const char *fmt, ...) QIB_PRINTF(1, 2);
QIB_API void poststring(const char *s);
QIB_API void postatom(const t_atom *a);
QIB_API void postatoms(short argc, const t_atom *argv);
QIB_API void postlong(long n);
QIB_API void postfloat(double x);
QIB_API void xsetpost(void);       /* ends the current line */
QIB_API long errorcount_get(void); /* errors reported so far */
QIB_API void errorcount_set(long n);
QIB_API void post_getpos(long *line, long *column); /* last line's index and length */
#ifdef QIB_BUILDING_KERNEL
QIB_API void qib_error(const char *fmt, ...) QIB_PRINTF(1, 2); /* "error" to plug-ins */
QIB_API void qib_warn(const char *fmt, ...) QIB_PRINTF(1, 2);  /* "warn" to plug-ins */
#else
/* Provided to plug-ins by the API library; the kernel itself calls qib_error and qib_warn. */
void error(const char *fmt, ...) QIB_PRINTF(1, 2);
void warn(const char *fmt, ...) QIB_PRINTF(1, 2);
#endif

/* ---- Compatibility entry points for older externals ---- */
QIB_API long lockout_set(long flag); /* answers the previous flag */
QIB_API long lockout_get(void);
QIB_API void *newinstance(t_symbol *s, short argc, t_atom *argv); /* makes a box object by name */
QIB_API void exterror(const char *fmt, ...) QIB_PRINTF(1, 2);
QIB_API void c_notyet(void);
QIB_API void clock_xdelay(void *clock, long ms);
QIB_API void clock_xset(void *clock, long ms);
QIB_API void clock_xunset(void *clock);
QIB_API long getexttime(void);
QIB_API short clock_getextfmt(void);
QIB_API void outlet_atoms(void *outlet, short argc, t_atom *argv);
QIB_API short defvolume(void);
QIB_API void box_size(void *box, short width, short height);
QIB_API void textbox(void *patcher, t_symbol *s, short argc, t_atom *argv);
QIB_API void wind_noworrymove(short flag);
QIB_API short qibversion(void);
QIB_API short tempfile(void);
QIB_API void evnum_incr(void); /* counts an event of the calling thread's kind */
QIB_API long evnum_get(void);
QIB_API void *callback_new(void);
QIB_API void SIOUXclrscr(void);

/* ---- Utilities ----
 * p-strings are a length byte followed by at most 255 characters (256-byte buffers). Helpers
 * that write p-strings or strings made from p-strings write at most 256 bytes; the others say
 * what they write. Text is Mac Roman. Any thread (static results are per thread). */
QIB_API void setmem(void *d, long n, long byte);
QIB_API void ptoccpy(char *d, const unsigned char *p); /* d: 256 bytes */
QIB_API void ctopcpy(unsigned char *d, const char *s); /* cut at 255 */
QIB_API void pstrcpy(const unsigned char *s, unsigned char *d);
QIB_API void pstrapp(const unsigned char *s, unsigned char *d);        /* append s to d, at most 255 */
QIB_API void pstrcat(unsigned char *d, const unsigned char *s);        /* append s to d, at most 255 */
QIB_API void pstrinsert(unsigned char *d, const unsigned char *s);     /* s before d, at most 255 */
QIB_API short pstrcmp(const unsigned char *a, const unsigned char *b); /* 1 when a sorts first */
QIB_API void pstrvolcpy(const unsigned char *path, unsigned char *d);
QIB_API void pstrnovolcpy(const unsigned char *path, unsigned char *d);
QIB_API void DePath(unsigned char *p);
QIB_API void IndStringCopy(t_handle list, short n, char *d); /* d: 256 bytes; "" when n is out of range */
QIB_API char *newstr(const char *s);
QIB_API void freestring(char *s);
QIB_API short stringcasecmp(const char *a, const char *b);
QIB_API void lowstrcpy(char *d, const char *s);
QIB_API short lowstrcmp(const char *a, const char *b);
QIB_API void lower_string(char *s);
QIB_API void upper_string(char *s);
QIB_API void eattrailingspaces(char *s);
QIB_API void despace(char *s);
QIB_API void debracket(char *s);
QIB_API void truncstr(char *s, short width);
QIB_API void firstNChars(char *d, long n, const char *s); /* d: n + 2 bytes */
QIB_API void strncpy_zero(char *d, const char *s, long size);
QIB_API short gettextline(char *text, long length, long *pos, char *first,
                          char *rest); /* fields: 256 bytes */
QIB_API unsigned long atoul(const char *s);
QIB_API long atosl(const char *s);
QIB_API char *OSTypeString(unsigned long code);
QIB_API long LineCount(const char *text, long length);
QIB_API void debug_printf(const char *fmt, ...) QIB_PRINTF(1, 2);
QIB_API void hate(const char *fmt, ...) QIB_PRINTF(1, 2);

QIB_API void NumToNote(long n, unsigned char *d);     /* p-string: 60 is C3 */
QIB_API void cnote2str(long n, char *d, short shift); /* d: 8 bytes */
QIB_API void NumToCOctal(long n, char *d);
QIB_API void NumToCBinary(unsigned long n, char *d); /* d: 33 bytes */

QIB_API void BClearAll(uint32_t *bits, long n);
QIB_API void BSetAll(uint32_t *bits, long n);
QIB_API void BSet1(uint32_t *bits, long i);
QIB_API void BClear1(uint32_t *bits, long i);
QIB_API short BGet1(const uint32_t *bits, long i);
QIB_API long getbits(long x, short p, short n);
QIB_API long setbits(long x, short p, short n, long y);

QIB_API void _usort(long n, long (*compare)(long i, long j), void (*swap)(long i, long j));
QIB_API void SortStringPointers(unsigned char *strings, int32_t *others, long n); /* 256-byte slots */
QIB_API void SortStringHandles(t_handle *handles, int32_t *others, long n);

QIB_EXTERN_C_END

#endif
