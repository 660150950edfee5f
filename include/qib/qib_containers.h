/* qib plug-in interface: named clock sources, connections between a server and its clients, the
 * atom array and the dictionary, and the byte swapping of the object file.
 *
 * Threads: clock sources and connections belong to the thread that runs the scheduler and the
 * patchers (the main thread, or the timer thread in overdrive); clock list changes take the clock
 * region. An atom array or a dictionary array must not be changed by two threads at once; a
 * dictionary takes its linked list's own lock.
 */
#ifndef QIB_CONTAINERS_H
#define QIB_CONTAINERS_H

#include "qib_flow.h"
#include "qib_obex.h"

QIB_EXTERN_C_BEGIN

/* ---- Named clock sources ("setclock") ----
 * A null source means the scheduler. A clock function scheduled on a source is called as
 * fn(arg), like any clock; it reads the source's time with setclock_fgettime. */
typedef struct _setclock t_setclock;

QIB_API t_setclock *setclock_ext(void);
QIB_API void setclock_delay(t_setclock *x, t_clock *c, long ms);
QIB_API void setclock_fdelay(t_setclock *x, t_clock *c, double ms);
QIB_API void setclock_unset(t_setclock *x, t_clock *c);
QIB_API double setclock_fgettime(t_setclock *x);
QIB_API void setclock_getftime(t_setclock *x, double *t);
QIB_API long setclock_gettime(t_setclock *x);
QIB_API long setclock_getmode(t_setclock *x);
/* Fills argv with a symbol (name) and a long (mode) per source while fewer than *argc - 2 atoms
 * are written; *argc receives the number written. */
QIB_API void setclock_listclocks(long *argc, t_atom *argv);
/* The external times read by modes 3, "ext" and "smpte" (0 until a time-code source sets them). */
#ifdef QIB_BUILDING_KERNEL /* changing state: the kernel's own (variables cannot be forwarded) */
extern QIB_API double g_oms_externaltime;
extern QIB_API double g_oms_extsmptetime;
#endif

/* ---- Connections: one server and its clients under a name ----
 * Clients are chained through a link field of their own: traverse(client, &slot) answers the next
 * client (null at the end) and stores in slot the address of client's link field. Clients answer
 * "newserver" and "freeserver" as methods (client, server, arg). */
typedef struct _connection t_connection;
typedef void *(*t_connection_traverse)(void *client, void ***slot);

QIB_API t_symbol *connection_name(t_symbol *s);
QIB_API t_connection *connection_new(t_symbol *s);
QIB_API void connection_server(void *obj, t_symbol *name);
/* The server (or null), or (void *)-1 when the server is not of the class named cl. */
QIB_API void *connection_client(void *cli, t_symbol *name, t_symbol *cl, t_connection_traverse traverse);
QIB_API void connection_send(void *server, t_symbol *name, t_symbol *mess, void *arg);
QIB_API void connection_delete(void *ob, t_symbol *name);
QIB_API void connection_appendclient(t_connection *c, void *cli);
QIB_API void connection_deleteclient(t_connection *c, void *cli);
QIB_API void connection_deleteserver(t_connection *c);
QIB_API void connection_message(t_connection *c, t_symbol *mess, void *arg);

/* ---- Atom array ----
 * Counts are never negative. An array holds at most QIB_ATOMARRAY_MAX atoms. */
#define QIB_ATOMARRAY_MAX (1L << 24)
typedef struct _atomarray t_atomarray;

QIB_API t_atomarray *atomarray_new(long ac, const t_atom *av);
QIB_API void atomarray_free(t_atomarray *x);
/* 0, or -1 for a null array, a negative count or no storage (the array is then empty). */
QIB_API t_qib_err atomarray_setatoms(t_atomarray *x, long ac, const t_atom *av);
/* The array's own atoms, no copy. */
QIB_API t_qib_err atomarray_getatoms(t_atomarray *x, long *ac, t_atom **av);
/* With *ac > 0 and *av non-null: copies at most *ac atoms there and sets *ac. Otherwise *av
 * receives a new copy of every atom, freed by the caller with freebytes(*av, *ac * sizeof(t_atom)). */
QIB_API t_qib_err atomarray_copyatoms(t_atomarray *x, long *ac, t_atom **av);
QIB_API t_qib_err atomarray_getindex(t_atomarray *x, long index, t_atom *av);
QIB_API t_atomarray *atomarray_duplicate(t_atomarray *x);
QIB_API long atomarray_getsize(t_atomarray *x);

/* ---- Dictionary: a linked list of key/value entries ----
 * Getters answer 0, -1 (missing, out of range, null) or -2 (another value type). */
typedef struct _dictentry t_dictentry;
typedef struct _dictarray t_dictarray;

QIB_API t_linklist *dict_new(t_atom *a);
QIB_API long dict_appendatom2(t_linklist *d, t_symbol *key, const t_atom *a);
QIB_API long dict_appendatom(t_linklist *d, const char *key, const t_atom *a);
QIB_API long dict_appendlong(t_linklist *d, const char *key, t_atom_long v);
QIB_API long dict_appendfloat(t_linklist *d, const char *key, double v);
QIB_API long dict_appendsym(t_linklist *d, const char *key, t_symbol *v);
QIB_API long dict_getatom2(t_linklist *d, t_symbol *key, t_atom *a);
QIB_API long dict_getatom(t_linklist *d, const char *key, t_atom *a);
QIB_API long dict_getlong(t_linklist *d, const char *key, t_atom_long *v);
QIB_API long dict_getfloat(t_linklist *d, const char *key, double *v);
QIB_API long dict_getsym(t_linklist *d, const char *key, t_symbol **v);
QIB_API long dict_entryisarray(t_linklist *d, t_symbol *key);
QIB_API long dict_entryisdict(t_linklist *d, t_symbol *key);
QIB_API long dict_getentrycount(t_linklist *d);
QIB_API long dict_find(t_dictentry *e, t_symbol *key);
QIB_API t_dictentry *dictentry_new(t_symbol *key, const t_atom *a);
QIB_API void dictentry_free(t_dictentry *e);
/* -1 for a negative count or no storage; atoms may be null (the elements are then zero). */
QIB_API long dictarray_new(long count, const t_atom *atoms, t_atom *a);
QIB_API void dictarray_free(t_dictarray *x);
QIB_API long dictarray_getlength(const t_atom *a, long *count);
QIB_API long dictarray_gettype(const t_atom *a, long index);
QIB_API long dictarray_getatom(const t_atom *a, long index, t_atom *element);
QIB_API long dictarray_getlong(const t_atom *a, long index, t_atom_long *v);
QIB_API long dictarray_getfloat(const t_atom *a, long index, double *v);
QIB_API long dictarray_getsym(const t_atom *a, long index, t_symbol **v);
QIB_API long dictarray_setlong(t_atom *a, long index, t_atom_long v);
QIB_API long dictarray_setsym(t_atom *a, long index, t_symbol *v);
QIB_API long dictarray_setatom(t_atom *a, long index, const t_atom *element);

/* ---- Object file byte swapping ---- */
QIB_API float swapf32(uint32_t bits);
QIB_API double swapf64(uint32_t low, uint32_t high);

QIB_EXTERN_C_END

#endif
