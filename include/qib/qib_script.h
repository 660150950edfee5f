/* qib plug-in interface: box names, the patcher's "script" keywords, name paths and pointer
 * lists.
 *
 * A box can carry a name unique within its patcher. Scripting makes, names, connects, moves and
 * deletes boxes by name; the resolvers find a box by name or by a path of names through
 * subpatchers ("a:b:c"; "parent" steps out, a leading ":" starts at the global table). Main
 * thread only, except the pointer lists, which hold no lock and may be used on any thread by
 * their owner.
 */
#ifndef QIB_SCRIPT_H
#define QIB_SCRIPT_H

#include "qib_patcher.h"

QIB_EXTERN_C_BEGIN

/* ---- Pointer lists: a list is a pointer to its first node, null when empty ---- */
typedef struct _sll {
    void *s_thing;
    struct _sll *s_next;
} t_sll;

typedef long (*sll_fn)(void *thing, void *a, void *b);

QIB_API t_sll *sll_prepend(t_sll *list, void *thing);
QIB_API t_sll *sll_append(t_sll *list, void *thing);
/* fn(thing, a, b) for each node from the first; the first nonzero answer, or 0. */
QIB_API long sll_return(t_sll *list, sll_fn fn, void *a, void *b);
/* Removes the first node for which fn(thing, a, null) is nonzero; its pointer in *thing. */
QIB_API t_sll *sll_delete(t_sll *list, sll_fn fn, void *a, void **thing);
QIB_API t_sll *sll_deletething(t_sll *list, void *thing, long *found);
/* Frees every node, calling fn(thing, a, null) first for each when fn is given. */
QIB_API void sll_clear(t_sll *list, sll_fn fn, void *a);

/* ---- Box names ---- */
QIB_API t_box *patcher_getnamedbox(t_patcher *p, t_symbol *name);
QIB_API t_box *patcher_getnamedbox_ex(t_patcher *p, t_symbol *name, t_patcher **subpatcher);
QIB_API t_box *patcher_lookupbox(t_patcher *p, t_symbol *name, const char *keyword);
QIB_API t_box *patcher_lookupbox_ex(t_patcher *p, t_symbol *name, t_patcher **subpatcher);
QIB_API long patcher_boxname(t_patcher *p, t_box *b, t_symbol **name);
QIB_API void patcher_setboxname(t_patcher *p, t_box *b, t_symbol *name);
QIB_API void patcher_setboxname_nodirty(t_patcher *p, t_box *b, t_symbol *name);
QIB_API void patcher_forceboxname(t_patcher *p, t_box *b, t_symbol *name);
QIB_API void patcher_uniqueboxname(t_patcher *p, t_box *b, t_symbol *name);
QIB_API void *patcher_objectname(t_patcher *p, t_symbol *name);
QIB_API void patcher_deleteboxname(t_patcher *p, t_box *b);
QIB_API void patcher_deletevarobj(t_patcher *p, t_box *b);
QIB_API void patcher_freevartab(t_patcher *p);
QIB_API t_patcher *patcher_subpatcherfrombox(t_box *b);

/* ---- Name paths ---- */
QIB_API t_symbol **patcher_namepath_symarray_new(const char *path);
QIB_API void patcher_namepath_symarray_free(t_symbol **path);
QIB_API t_box *patcher_resolvebox(t_patcher *p, t_symbol *path, t_symbol **attribute);
QIB_API t_box *patcher_resolvebox_ex(t_patcher *p, t_symbol *path, t_symbol **attribute,
                                     t_patcher **found_in);
QIB_API t_box *patcher_resolvebox_symarray(t_patcher *p, t_symbol **path, t_symbol **attribute);
QIB_API t_box *patcher_resolvebox_symarray_ex(t_patcher *p, t_symbol **path, t_symbol **attribute,
                                              t_patcher **found_in);
QIB_API void *patcher_resolveobj(t_patcher *p, t_symbol *path, t_symbol **attribute);
QIB_API void *patcher_resolveobj_symarray(t_patcher *p, t_symbol **path, t_symbol **attribute);
QIB_API t_patcher *patcher_resolvepatcher(t_patcher *p, t_symbol *path);

/* ---- The pvar objects of a patcher ---- */
QIB_API void patcher_addpvar(t_patcher *p, void *pvar);
QIB_API void patcher_deletepvar(t_patcher *p, void *pvar);
QIB_API void patcher_connectpvars(t_patcher *p, t_box *b, t_symbol *name);
QIB_API void patcher_disconnectpvars(t_patcher *p, t_symbol *name);
QIB_API void patcher_clearpvars(t_patcher *p, t_symbol *name);

/* ---- Scripting ---- */
QIB_API void *patcher_script(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
QIB_API void patcher_doscript(t_patcher *p, t_symbol *keyword, long argc, t_atom *argv);
/* 0 when there are at least n atoms whose first n have the type codes that follow (1 long,
 * 3 symbol); 1 otherwise. */
QIB_API long patcher_checkscript(long argc, t_atom *argv, long n, ...);
QIB_API t_box *patcher_selectintobox(t_patcher *p);
QIB_API t_box *patcher_nthintobox(t_patcher *p, long argc, t_atom *argv);
QIB_API t_box *patcher_classintobox(t_patcher *p, long argc, t_atom *argv);
QIB_API void patcher_moveobj(t_patcher *p, t_box *b, long x, long y, long relative);
QIB_API void patcher_sizeobj(t_patcher *p, t_box *b, long width, long height);
QIB_API void patcher_showobj(t_patcher *p, t_box *b, long show);
QIB_API void patcher_ignoreobj(t_patcher *p, t_box *b, long flag);
QIB_API void patcher_layerobj(t_patcher *p, t_box *b, long flag);
QIB_API void patcher_orderobj(t_patcher *p, t_box *b, long front);
QIB_API void patcher_deleteobj(t_patcher *p, t_box *b);
QIB_API void patcher_sendbox(t_box *b, long argc, t_atom *argv);
QIB_API void patcher_sendobj(t_box *b, long argc, t_atom *argv);
QIB_API void patcher_sendmessage(void *target, long argc, t_atom *argv);
QIB_API long patcher_colorconnectobj(t_patcher *p, t_box *from, long outlet, t_box *to, long inlet,
                                     long color);
QIB_API long patcher_disconnectobj(t_patcher *p, t_box *from, long outlet, t_box *to, long inlet);
QIB_API void patcher_connect_outlet_notify(t_box *b, long outlet);
QIB_API void patcher_wobjectname(t_patcher *p);
QIB_API void patcher_wobjectimage(t_patcher *p);

QIB_EXTERN_C_END

#endif
