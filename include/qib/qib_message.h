/* qib plug-in interface: message text, atombuf, binbuf and evaluation.
 *
 * Message text is Mac Roman bytes. ";" ends a message (the next word names a new receiver),
 * "," ends a message for the same receiver, "$1".."$9" stand for arguments given at evaluation.
 * Numbers are read and written the same under every locale.
 *
 * Threads: the lexer, the writers and the atom utilities may be called from any thread (their
 * result buffers are per thread). A binbuf or atombuf belongs to one thread at a time.
 * Evaluation runs on the calling thread (main or scheduler) and takes no lock.
 */
#ifndef QIB_MESSAGE_H
#define QIB_MESSAGE_H

#include "qib_kernel.h"

QIB_EXTERN_C_BEGIN

/* ---- Message text: lexer ---- */

#define QIB_TOKEN_BUFFER 4096 /* a token holds at most QIB_TOKEN_BUFFER - 1 bytes */

/* Reads one atom from the `length` bytes of *text at *position (advanced past what was used).
 * outstr must hold QIB_TOKEN_BUFFER bytes. Returns 1 when an atom was made, 0 at the end. */
QIB_API short readatom(char *outstr, char **text, long *position, long length, t_atom *ap);
/* The same over plain bytes. */
QIB_API short readatom_sized(char *outstr, const char *text, long *position, long length, t_atom *ap);

/* Lex the zero-terminated s into argv, count in *argc. argv must have room for every atom of s;
 * prefer strtoatoms_sized, which never writes more than maxatoms. */
QIB_API void strtoatoms(const char *s, short *argc, t_atom *argv);
QIB_API void text_toatoms(const char *s, short *argc, t_atom *argv);
QIB_API void textToAtoms(const char *s, short *argc, t_atom *argv);
/* Lexes `length` bytes, stores at most maxatoms atoms and returns how many the text holds. */
QIB_API long strtoatoms_sized(const char *s, long length, t_atom *argv, long maxatoms);

/* ---- Message text: escaping and re-typing ---- */

/* Writes the escaped form of src into dst (which must hold 2 * strlen(src) + 2 bytes) and
 * returns 1, or returns 0 and leaves dst alone when nothing needs escaping. */
QIB_API short slash(char *dst, const char *src);
/* Replaces *spp by the symbol of its name with backslash escapes removed. */
QIB_API void unslash(t_symbol **spp);
/* Wraps s in quotes in place when it holds a blank; s must have room for two more bytes. */
QIB_API void requote(char *s);
/* Re-type a symbol atom into a dollar atom: "$1", "$1x" (dollarprocess), "#1", "#1x"
 * (dollarprocess2). name is the symbol's name. */
QIB_API void dollarprocess(const char *name, t_atom *ap);
QIB_API void dollarprocess2(const char *name, t_atom *ap);

#ifdef QIB_BUILDING_KERNEL /* changing state: the kernel's own (variables cannot be forwarded) */
extern QIB_API char g_qib_macsmartquotes; /* nonzero: quote with 0xD4 .. 0xD5 */
extern QIB_API char g_qib_floatcorrect;   /* kept for compatibility: floats are always written
                                             with the shortest text that reads back the same */
#endif

/* ---- Atom utilities ---- */

/* Text of one atom for messages. The result lives in a per-thread buffer of 2048 bytes that
 * the next call overwrites. */
QIB_API const char *atom_string(const t_atom *a);
/* Text of a value of a type, for dumps (symbols with a leading apostrophe). Per-thread
 * 256-byte buffer. */
QIB_API const char *attostr(short type, const union word *w);
/* Write one atom into buf (which must hold 64 bytes, or the symbol's name and a zero). */
QIB_API void atomprint(const t_atom *a, char *buf);
QIB_API void atomintprint(const t_atom *a, char *buf);
/* Appends one atom's text and a blank to the zero-terminated s (no bound: prefer
 * atoms_totext_sized). */
QIB_API void appendatom(const t_atom *a, char *s);
/* s becomes the text of the atoms separated by blanks; returns the end of s. No bound. */
QIB_API char *atoms_totext(char *s, short ac, const t_atom *av);
/* The same into size bytes (always zero-terminated when size > 0); returns the length
 * the whole text needs. */
QIB_API long atoms_totext_sized(char *s, long size, long ac, const t_atom *av);
QIB_API void atom_dedollar(t_atom *a);
QIB_API t_atom_long atom_toint(const t_atom *a);
QIB_API double atom_tofloat(const t_atom *a);
/* Clamp between optional limits; a limit atom of type 0 is no limit. */
QIB_API t_atom_long aconstrain(t_atom_long n, const t_atom *amin, const t_atom *amax);
QIB_API double fconstrain(double f, const t_atom *amin, const t_atom *amax);

/* ---- Evaluation ---- */

/* Evaluates the packed memory of a binbuf: av[1]..av[ac] are the "$" arguments (av[0] serves
 * "$0" symbols); messto receives the first message or null. Returns the last result. */
QIB_API void *eval(char **buf, long onset, short ac, t_atom *av, void *messto);
/* The same over `count` atoms (ending early at an atom of type 0). */
QIB_API void *aeval(long count, t_atom *atoms, short argc, t_atom *argv, void *messto);
QIB_API t_symbol *getdollsym(t_symbol *s, short argc, t_atom *argv);
QIB_API short poundcheck(const char *name, t_atom *a);
QIB_API short ispound(const t_atom *a);

/* ---- Atombuf: the counted atom array of a box's text ---- */

typedef struct atombuf {
    long a_argc;
    t_atom a_argv[1];
} t_atombuf, Atombuf;

struct binbuf;

QIB_API t_atombuf *atombuf_new(long argc, const t_atom *argv);
QIB_API void atombuf_free(t_atombuf *x);
QIB_API short atombuf_count(const t_atombuf *x);
QIB_API void atombuf_text(t_atombuf **x, char **text, long size);
QIB_API short atombuf_totext(const t_atombuf *x, char **h, long *size);
QIB_API void text_converttoatoms(const char *s, short *argc, t_atom *argv, short maxsize);
QIB_API void atoms_converttotext(char *s, short argc, const t_atom *argv, long maxsize);
QIB_API t_atombuf *atombuf_frombinbuf(struct binbuf *b, long offset1, long offset2, long into);
QIB_API void atombuf_set(t_atombuf *x, long start, long num);
QIB_API void atombuf_append(t_atombuf **x, t_symbol *s, short ac, const t_atom *av);
QIB_API void atombuf_prepend(t_atombuf **x, t_symbol *s, short ac, const t_atom *av);
QIB_API void atombuf_replace(t_atombuf **x, t_symbol *s, short ac, const t_atom *av);
QIB_API void atombuf_subst(t_atombuf *x, const t_atom *a, long index);
QIB_API short atombuf_next(const t_atombuf *x, long *count, t_atom *a);
QIB_API short atombuf_nextsymbol(const t_atombuf *x, long *count, t_symbol **s);
QIB_API short atombuf_nextint(const t_atombuf *x, long *count, t_atom_long *n);
QIB_API short atombuf_firstatom(const t_atombuf *x, t_atom *a);
QIB_API long atombuf_nextargc(const t_atombuf *x, long count);
QIB_API long atombuf_moveargc(const t_atombuf *x, long *count);
QIB_API t_atom *atombuf_nextargv(t_atombuf *x, long count);
QIB_API short atombuf_issym(const t_atombuf *x, t_symbol *s);
QIB_API long atombuf_misc(const t_atombuf *x);
QIB_API short atombuf_match(const t_atombuf *x, long argc, const t_atom *argv);
QIB_API short atombuf_subset(const t_atombuf *b1, const t_atombuf *b2);
QIB_API short atombuf_gethandle(long count, const t_atom *mv, t_atom_long ***h, long *n, t_symbol *s);
QIB_API void *atombuf_eval(t_atombuf *x, short ac, t_atom *av, void *to);
QIB_API void atombuf_save(const t_atombuf *x, t_atom *ap, long limit);
QIB_API void atombuf_savebox(const t_atombuf *x, struct binbuf *w, t_symbol *what, long left, long top,
                             long width, long fontinfo, short hidden, short user);
QIB_API void atombuf_print(const t_atombuf *x);
/* Reads a whole text file (line ends become carriage returns) into a new handle. */
QIB_API short readtohandle(const char *name, short volume, char ***h, long *size);
QIB_API void read_dispose(char **h);

/* ---- Binbuf: the growable atom buffer messages are loaded, built, saved and evaluated in ---- */

/* The handle b_shit holds one type byte per atom, a 0 end mark, padding up to b_onset, then
 * the values in atom order: 4 bytes for a long or a dollar argument, 8 for a float (a double)
 * and for a symbol, object or dollar symbol (a pointer), none for ";" and ",". Values may be
 * unaligned: read them with memcpy. */
typedef struct binbuf {
    t_tinyobject b_ob;
    char **b_shit;
    long b_onset;
    long b_argc;
    long b_size;
} t_binbuf, Binbuf;

QIB_API t_binbuf *binbuf_new(void);
QIB_API void binbuf_free(t_binbuf *x);
QIB_API void binbuf_clear(t_binbuf *x);
QIB_API void binbuf_zero(t_binbuf *x);
QIB_API long binbuf_insq(t_binbuf *x, long argc, const t_atom *argv, short morespace, short dontgrow);
QIB_API void binbuf_set(t_binbuf *x, t_symbol *s, short argc, const t_atom *argv);
QIB_API void binbuf_append(t_binbuf *x, t_symbol *s, short argc, const t_atom *argv);
QIB_API void binbuf_insert(t_binbuf *x, t_symbol *s, short argc, const t_atom *argv);
/* One message built from a type string ('l' long, 'f' double, 's' symbol, 'o' object; at most
 * 32 atoms) and ended by a semicolon. */
QIB_API void binbuf_vinsert(t_binbuf *x, const char *fmt, ...);
QIB_API void binbuf_valistinsert(t_binbuf *x, const char *fmt, va_list ap);
QIB_API void binbuf_addsym(t_binbuf *x, t_symbol *s);
QIB_API void binbuf_inshandle(t_binbuf *x, t_atom_long **h, long n);
QIB_API void binbuf_version(t_binbuf *x);
QIB_API short binbuf_text(t_binbuf *x, char **text, long n);
QIB_API short binbuf_addtext(t_binbuf *x, char **text, long n);
QIB_API short binbuf_totext(t_binbuf *x, char **h, long *size);
QIB_API short binbuf_getatom(t_binbuf *x, long *index, long *offset, t_atom *a);
QIB_API short binbuf_getlong(t_binbuf *x, long *index, long *offset, t_atom_long *n);
QIB_API short binbuf_getsemi(t_binbuf *x, long *index, long *offset);
QIB_API void binbuf_firstatom(t_binbuf *x, t_atom *a);
QIB_API long binbuf_countatoms(const t_binbuf *x);
QIB_API short binbuf_issym(t_binbuf *x, t_symbol *s);
QIB_API long binbuf_misc(t_binbuf *x);
QIB_API short binbuf_subset(t_binbuf *b1, t_binbuf *b2);
QIB_API t_binbuf *binbuf_copyfrom(t_binbuf *x, long typeonset, long stuffonset, long skipcount);
QIB_API void binbuf_delete(t_binbuf *x, long fromType, long toType, long fromData, long toData);
QIB_API short binbuf_read(t_binbuf *x, const char *name, short volume, short binary);
QIB_API short binbuf_write(t_binbuf *x, const char *name, short volume, short binary);
QIB_API short binbuf_writefiletype(t_binbuf *x, const char *name, short volume, short binary, long filetype);
QIB_API short binbuf_writetohandle(t_binbuf *x, char **h);
QIB_API short binbuf_newread(t_binbuf *x, const char *name, char **h, long size);
QIB_API void binbuf_toscrap(t_binbuf *x);
QIB_API short binbuf_fromscrap(t_binbuf *x);
QIB_API void *binbuf_eval(t_binbuf *x, short ac, t_atom *av, void *to);
/* av holds ac atoms: av[0] serves "$0" symbols, av[1] onward are the arguments. */
QIB_API void *binbuf_make(t_binbuf *x, short ac, t_atom *av, void *to);
QIB_API void *binbuf_bang(t_binbuf *x);
QIB_API void *binbuf_int(t_binbuf *x, t_atom_long n);
QIB_API void *binbuf_float(t_binbuf *x, double f);
QIB_API void *binbuf_fixfix(t_binbuf *x, t_atom_long n1, t_atom_long n2);
QIB_API void argpad(short inac, const t_atom *inav, short *outac, t_atom *outav);
QIB_API short binbuf_chkload(t_binbuf *x);
QIB_API short binbuf_gethandle(t_binbuf *x, t_atom_long ***h, long *n, t_symbol *s);
/* Arguments as binbuf_make. binbuf_binload frees x. */
QIB_API void *binbuf_loadeval(t_binbuf *x, short ac, t_atom *av, void *to);
QIB_API void *binbuf_binload(t_binbuf *x, const char *name, short ac, t_atom *av);
QIB_API void binbuf_savebox(t_binbuf *x, t_binbuf *w, t_symbol *what, long d1, long d2, long d3, long d4,
                            short hidden, short user);
QIB_API void binbuf_print(t_binbuf *x);

#ifdef QIB_BUILDING_KERNEL /* changing state: the kernel's own (variables cannot be forwarded) */
extern QIB_API long g_binbuf_error;
extern QIB_API long g_binbuf_format;
extern QIB_API long g_qib_dollzerocount;
#endif

QIB_EXTERN_C_END

#endif
