/* qib plug-in interface: the newer object model: linked list, hash table, classes and objects,
 * dispatch by selector, common symbols and atom accessors.
 *
 * Calling conventions, fixed for 64-bit hosts:
 * - object_method and its relatives pass pointer-sized words (t_ptr_int) after the receiver: at
 *   most 16 of them, always 16 on the call (the unused ones 0), so a method declares as many word
 *   parameters as it uses. Integers, symbols, objects and pointers travel as words; a double never
 *   does (send doubles with object_method_typed, which calls methods through their real prototypes).
 *   Every method result is pointer-sized.
 * - The variadic entry points are macros that count their words: object_method(x, s, 7) calls
 *   object_method_n(x, s, 1, (t_ptr_int)7).
 *
 * Threads: classes are built and registered on the main thread. Linked lists may be used from any
 * thread (each takes its own lock); hash tables lock per slot. object_method takes no lock itself.
 */
#ifndef QIB_OBEX_H
#define QIB_OBEX_H

#include "qib_kernel.h"

QIB_EXTERN_C_BEGIN

#if defined(__GNUC__)
#define QIB_USE_RESULT __attribute__((warn_unused_result))
#else
#define QIB_USE_RESULT
#endif

/* Counting and casting variadic argument words (at most 17 arguments after the fixed ones). */
#define QIB_NARG(...) QIB_NARG_(__VA_ARGS__, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define QIB_NARG_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, N, ...) N
#define QIB_CAT(a, b) QIB_CAT_(a, b)
#define QIB_CAT_(a, b) a##b
#define QIB_W(a) ((t_ptr_int)(a))
/* QIB_HW_n(h, a...) gives: h, n - 1, the words a... */
#define QIB_HW_1(h) h, 0
#define QIB_HW_2(h, a1) h, 1, QIB_W(a1)
#define QIB_HW_3(h, a1, a2) h, 2, QIB_W(a1), QIB_W(a2)
#define QIB_HW_4(h, a1, a2, a3) h, 3, QIB_W(a1), QIB_W(a2), QIB_W(a3)
#define QIB_HW_5(h, a1, a2, a3, a4) h, 4, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4)
#define QIB_HW_6(h, a1, a2, a3, a4, a5) h, 5, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5)
#define QIB_HW_7(h, a1, a2, a3, a4, a5, a6)                                                                  \
    h, 6, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5), QIB_W(a6)
#define QIB_HW_8(h, a1, a2, a3, a4, a5, a6, a7)                                                              \
    h, 7, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5), QIB_W(a6), QIB_W(a7)
#define QIB_HW_9(h, a1, a2, a3, a4, a5, a6, a7, a8)                                                          \
    h, 8, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5), QIB_W(a6), QIB_W(a7), QIB_W(a8)
#define QIB_HW_10(h, a1, a2, a3, a4, a5, a6, a7, a8, a9)                                                     \
    h, 9, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5), QIB_W(a6), QIB_W(a7), QIB_W(a8), QIB_W(a9)
#define QIB_HW_11(h, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10)                                                \
    h, 10, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5), QIB_W(a6), QIB_W(a7), QIB_W(a8),           \
        QIB_W(a9), QIB_W(a10)
#define QIB_HW_12(h, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11)                                           \
    h, 11, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5), QIB_W(a6), QIB_W(a7), QIB_W(a8),           \
        QIB_W(a9), QIB_W(a10), QIB_W(a11)
#define QIB_HW_13(h, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12)                                      \
    h, 12, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5), QIB_W(a6), QIB_W(a7), QIB_W(a8),           \
        QIB_W(a9), QIB_W(a10), QIB_W(a11), QIB_W(a12)
#define QIB_HW_14(h, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13)                                 \
    h, 13, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5), QIB_W(a6), QIB_W(a7), QIB_W(a8),           \
        QIB_W(a9), QIB_W(a10), QIB_W(a11), QIB_W(a12), QIB_W(a13)
#define QIB_HW_15(h, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14)                            \
    h, 14, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5), QIB_W(a6), QIB_W(a7), QIB_W(a8),           \
        QIB_W(a9), QIB_W(a10), QIB_W(a11), QIB_W(a12), QIB_W(a13), QIB_W(a14)
#define QIB_HW_16(h, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15)                       \
    h, 15, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5), QIB_W(a6), QIB_W(a7), QIB_W(a8),           \
        QIB_W(a9), QIB_W(a10), QIB_W(a11), QIB_W(a12), QIB_W(a13), QIB_W(a14), QIB_W(a15)
#define QIB_HW_17(h, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16)                  \
    h, 16, QIB_W(a1), QIB_W(a2), QIB_W(a3), QIB_W(a4), QIB_W(a5), QIB_W(a6), QIB_W(a7), QIB_W(a8),           \
        QIB_W(a9), QIB_W(a10), QIB_W(a11), QIB_W(a12), QIB_W(a13), QIB_W(a14), QIB_W(a15), QIB_W(a16)
#define QIB_HEAD_WORDS(...) QIB_CAT(QIB_HW_, QIB_NARG(__VA_ARGS__))(__VA_ARGS__)

/* ---- Method prototypes of the object model ---- */

/* A direct-only method (type code ARG_DIRECT) as object_method calls it: up to 16 words. */
typedef void *(*method_direct)(void *x, ...);
/* Whole-message method (ARG_GIMME): the selector and the atoms. */
typedef void *(*method_gimme)(void *x, t_symbol *s, long ac, t_atom *av);
/* Result-carrying method (ARG_GIMMEBACK): answers a t_qib_err, its result in *rv. */
typedef t_qib_err (*method_gimmeback)(void *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
/* A list comparison: nonzero when a goes before b (sort) or when a matches b (find). */
typedef long (*t_cmpfn)(void *a, void *b);
/* A function applied to every thing of a list (or every entry of a table). */
typedef void *(*t_llfun)(void *thing, void *arg);

/* ---- Linked list ---- */

/* One element. Caller-made elements come from getbytes(sizeof(t_llelem)); the list gives them
 * back with freebytes of that size when they are deleted. */
typedef struct _llelem {
    void *thing;
    struct _llelem *next;
    struct _llelem *prev;
} t_llelem;

typedef struct _linklist t_linklist;

/* Any thread; each call takes the list's lock unless the list is read-only. Deleting, clearing
 * and freeing a list free the objects it holds (freeobject); the chuck calls keep them. */
QIB_API t_linklist *linklist_new(void);
QIB_API void linklist_free(t_linklist *x); /* the class's free method: use object_free */
QIB_API void linklist_clear(t_linklist *x);
QIB_API void linklist_chuck(t_linklist *x);
QIB_API void linklist_readonly(t_linklist *x, long flag);
QIB_API t_atom_long linklist_getsize(t_linklist *x);
QIB_API void *linklist_getindex(t_linklist *x, long index);
QIB_API t_llelem *linklist_index2ptr(t_linklist *x, long index);
QIB_API t_atom_long linklist_ptr2index(t_linklist *x, t_llelem *p);
QIB_API t_atom_long linklist_objptr2index(t_linklist *x, void *thing);
QIB_API t_llelem *linklist_objptr2nodeptr(t_linklist *x, void *thing);
QIB_API t_atom_long linklist_makearray(t_linklist *x, void **a, long limit);
QIB_API t_atom_long linklist_append(t_linklist *x, void *thing);
QIB_API t_atom_long linklist_appendnode(t_linklist *x, t_llelem *p);
/* Index of the new element's place: 0 for the head and for an empty list; inserting past the
 * end answers the index of the former tail. -1 when no element could be made. */
QIB_API t_atom_long linklist_insertindex(t_linklist *x, void *thing, long index);
QIB_API t_atom_long linklist_insertnodeindex(t_linklist *x, t_llelem *p, long index);
QIB_API t_llelem *linklist_insertptr(t_linklist *x, void *thing, t_llelem *before);
QIB_API t_llelem *linklist_insertnodeptr(t_linklist *x, t_llelem *p, t_llelem *before);
QIB_API t_atom_long linklist_deleteindex(t_linklist *x, long index);
QIB_API t_atom_long linklist_chuckindex(t_linklist *x, long index);
QIB_API t_atom_long linklist_removenode(t_linklist *x, t_llelem *p);
QIB_API t_atom_long linklist_deleteptr(t_linklist *x, t_llelem *p);
QIB_API t_atom_long linklist_chuckptr(t_linklist *x, t_llelem *p);
QIB_API void linklist_reverse(t_linklist *x);
QIB_API void linklist_rotate(t_linklist *x, long n);
QIB_API void linklist_shuffle(t_linklist *x);
QIB_API void linklist_swap(t_linklist *x, long a, long b);
/* cmp(a, b) nonzero when a goes before b; called with the lock held. */
QIB_API void linklist_sort(t_linklist *x, t_cmpfn cmp);
QIB_API t_atom_long linklist_findfirst(t_linklist *x, void **out, t_cmpfn cmp, void *arg);
QIB_API void linklist_findall(t_linklist *x, t_linklist **out, t_cmpfn cmp, void *arg);
/* The lock is released around each call: fn may remove any element, the list or other threads
 * too, and every element still in the list is visited once. */
QIB_API void linklist_funall(t_linklist *x, t_llfun fn, void *arg);
QIB_API void *linklist_funindex(t_linklist *x, long index, t_llfun fn, void *arg);
QIB_API void linklist_methodall_n(t_linklist *x, t_symbol *s, long n, ...);
QIB_API void *linklist_methodindex_n(t_linklist *x, long index, t_symbol *s, long n, ...);
/* The uncounted forms (in parentheses, past the counting macros) take all 16 words from the call;
 * the macros below are what plug-ins compile against. */
QIB_API void(linklist_methodall)(t_linklist *x, t_symbol *s, ...);
QIB_API void *(linklist_methodindex)(t_linklist *x, long index, t_symbol *s, ...);
#define linklist_methodall(x, ...) linklist_methodall_n((x), QIB_HEAD_WORDS(__VA_ARGS__))
#define linklist_methodindex(x, index, ...) linklist_methodindex_n((x), (index), QIB_HEAD_WORDS(__VA_ARGS__))
QIB_API t_atom_long linklist_substitute(t_linklist *x, void *old, void *thing);
QIB_API t_atom_long linklist_next(t_linklist *x, void *thing, void **out);
QIB_API t_atom_long linklist_prev(t_linklist *x, void *thing, void **out);
QIB_API t_atom_long linklist_last(t_linklist *x, void **out);
QIB_API void linklist_print(t_linklist *x);

/* ---- Hash table: symbol keys, pointer values ---- */

typedef struct _hashtab t_hashtab;

/* An entry as hashtab_funall hands it to its function. */
typedef struct _hashtab_entry {
    t_object ob;
    t_symbol *key;
    void *value; /* freed with the entry only when it is a live object */
} t_hashtab_entry;

/* Any thread; each slot locks itself. Values that are live objects are freed when replaced
 * (hashtab_store), deleted or cleared; the _safe, chuck and chuckkey forms keep them. */
QIB_API t_hashtab *hashtab_new(long slotcount); /* < 1 means 59; even counts are raised by one */
QIB_API void hashtab_free(t_hashtab *x);        /* the class's free method: use object_free */
QIB_API t_qib_err hashtab_store(t_hashtab *x, t_symbol *key, void *value); /* -4 when not stored */
QIB_API t_qib_err hashtab_store_safe(t_hashtab *x, t_symbol *key, void *value);
QIB_API t_qib_err hashtab_lookup(t_hashtab *x, t_symbol *key, void **value);
QIB_API t_qib_err hashtab_delete(t_hashtab *x, t_symbol *key);
QIB_API t_qib_err hashtab_chuckkey(t_hashtab *x, t_symbol *key);
QIB_API t_qib_err hashtab_clear(t_hashtab *x);
QIB_API t_qib_err hashtab_chuck(t_hashtab *x);
QIB_API t_atom_long hashtab_getsize(t_hashtab *x);
QIB_API long hashtab_getslotcount(t_hashtab *x);
/* A new key array is freed with freebytes(keys, count * sizeof(t_symbol *)). */
QIB_API t_qib_err hashtab_getkeys(t_hashtab *x, long *count, t_symbol ***keys);
QIB_API t_qib_err hashtab_findfirst(t_hashtab *x, void **value, t_cmpfn cmp, void *data);
QIB_API t_qib_err hashtab_funall(t_hashtab *x, t_llfun fn, void *arg);
QIB_API t_qib_err hashtab_methodall_n(t_hashtab *x, t_symbol *s, long n, ...);
QIB_API t_qib_err(hashtab_methodall)(t_hashtab *x, t_symbol *s, ...);
#define hashtab_methodall(x, ...) hashtab_methodall_n((x), QIB_HEAD_WORDS(__VA_ARGS__))
QIB_API void hashtab_readonly(t_hashtab *x, long flag);
QIB_API void hashtab_print(t_hashtab *x);
QIB_API t_hashtab_entry *hashtab_entry_new(t_symbol *key, void *value);
QIB_API void hashtab_entry_free(t_hashtab_entry *x);

/* ---- Classes ---- */

/* The constructor's type codes follow the menu function and end with 0 (at most 6). The
 * constructor of a direct (ARG_DIRECT) class receives object_new's words; one of ARG_GIMME
 * receives (t_symbol *s, long ac, t_atom *av). Main thread. */
QIB_API t_class *class_new(const char *name, method mnew, method mfree, long size, method mmenu, int type,
                           ...);
QIB_API t_qib_err class_addmethod(t_class *c, method fn, const char *name, ...);
QIB_API t_qib_err class_register(t_symbol *name_space, t_class *c);
QIB_API t_qib_err class_doregister(t_symbol *name_space, t_class *c);
QIB_API t_class *class_findbyname(t_symbol *name_space, t_symbol *classname);
QIB_API t_class *class_findbyname_casefree(t_symbol *name_space, t_symbol *classname);
QIB_API t_hashtab *class_namespace_fromsym(t_symbol *name_space);
QIB_API t_qib_err class_namespace_getclassnames(t_symbol *name_space, long *count, t_symbol ***names);
QIB_API method class_method(t_class *c, t_symbol *s);
QIB_API t_messlist *class_mess(t_class *c, t_symbol *s);
QIB_API t_symbol *class_nameget(t_class *c);
QIB_API long class_symcompare(t_class *c, t_symbol *name);
QIB_API long class_symcompare_casefree(t_class *c, t_symbol *name);
QIB_API t_qib_err class_extra_store(t_class *c, t_symbol *key, void *value);
QIB_API void *class_extra_lookup(t_class *c, t_symbol *key);
QIB_API t_qib_err class_addadornment(t_class *c, t_object *adornment);
QIB_API void *class_adornment_get(t_class *c, t_symbol *classname);
QIB_API t_qib_err class_addtypedwrapper(t_class *c, method fn, const char *name, ...);
QIB_API t_messlist *class_typedwrapper_get(t_class *c, t_symbol *s);
QIB_API t_qib_err class_obexoffset_set(t_class *c, long offset);
QIB_API long class_obexoffset_get(t_class *c);
QIB_API method class_menufun_get(t_class *c);
QIB_API void *class_attr_get(t_class *c, t_symbol *attrname);
QIB_API t_qib_err class_free(t_class *c);

/* ---- Objects ---- */

/* The instance is zero-filled and its header set; main thread or any thread the class allows. */
QIB_API void *object_alloc(t_class *c);
QIB_API void *object_new_n(t_symbol *name_space, t_symbol *classname, long n, ...);
QIB_API void *(object_new)(t_symbol *name_space, t_symbol *classname, ...);
#define object_new(name_space, ...) object_new_n((name_space), QIB_HEAD_WORDS(__VA_ARGS__))
QIB_API void *object_new_typed(t_symbol *name_space, t_symbol *classname, long ac, t_atom *av);
QIB_API void *object_new_menufun(t_symbol *name_space, t_symbol *classname, void *a, void *b, void *c,
                                 void *d);
QIB_API t_qib_err object_free(void *x);
QIB_API t_class *object_class(void *x);
QIB_API t_symbol *object_classname(void *x);
QIB_API long object_classname_compare(void *x, t_symbol *name);
QIB_API t_hashtab *object_obex_get(void *x);
QIB_API t_qib_err object_obex_set(void *x, t_hashtab *obex);
QIB_API t_qib_err object_obex_store(void *x, t_symbol *key, void *value);
QIB_API t_qib_err object_obex_lookup(void *x, t_symbol *key, void **value);
QIB_API void object_obex_dumpout(void *x, t_symbol *s, long ac, t_atom *av);
QIB_API void object_obex_free(void *x);
QIB_API t_hashtab *obex_new(void);
QIB_API void obex_free(t_hashtab *obex);
QIB_API t_qib_err object_setvalueof(void *x, long ac, t_atom *av);
QIB_API t_qib_err object_getvalueof(void *x, long *ac, t_atom **av);
QIB_API t_qib_err object_getvalueof_default(void *x, long *ac, t_atom **av);

/* ---- Dispatch ---- */

/* Sends s with n words (at most 16) to any object; the method's pointer-sized result, or 0. */
QIB_API void *object_method_n(void *x, t_symbol *s, long n, ...);
QIB_API void *object_method_w(void *x, t_symbol *s, long n, const t_ptr_int *words);
QIB_API void *(object_method)(void *x, t_symbol *s, ...);
#define object_method(x, ...) object_method_n((x), QIB_HEAD_WORDS(__VA_ARGS__))
QIB_API method object_getmethod(void *x, t_symbol *s);
/* Typed sending: arguments as atoms, checked against the method's type codes. */
QIB_API t_qib_err object_method_typed(void *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
QIB_API t_qib_err object_method_typedfun(void *x, t_messlist *m, t_symbol *s, long ac, t_atom *av,
                                         t_atom *rv);
QIB_API void *method_true(void *x);
QIB_API void *method_false(void *x);
QIB_API void obex_plk_init(void);

/* ---- Registration and notification ---- */

typedef struct _reg_object t_reg_object;
typedef struct _reg_object_pmap t_reg_object_pmap;

/* A client's "notify" method as object_notify calls it: the name the sender is registered
 * under, the message, the sender and the data. */
typedef void *(*method_notify)(void *client, t_symbol *name, t_symbol *msg, void *sender, void *data);

/* Any thread; registration, attaching and detaching are serialised. object_register answers the
 * object now registered under the name: x, an object registered there before (x is then freed
 * when it is a second object of that class), a copy, or null (x freed when the name is held by
 * another class). Always use the answer. */
QIB_API void *object_register(t_symbol *name_space, t_symbol *name, void *x) QIB_USE_RESULT;
QIB_API t_symbol *object_register_unique(t_symbol *name_space, t_symbol *name, void *x);
QIB_API t_qib_err object_unregister(void *x); /* -1 while references remain */
QIB_API void *object_findregistered(t_symbol *name_space, t_symbol *name);
QIB_API t_reg_object *object_findregistered_regob(t_symbol *name_space, t_symbol *name);
QIB_API t_qib_err object_findregisteredbyptr(t_symbol **name_space, t_symbol **name, void *x);
QIB_API t_reg_object *reg_object_findbyptr(void *x);
QIB_API void *object_attach(t_symbol *name_space, t_symbol *name, void *client);
QIB_API t_qib_err object_detach(t_symbol *name_space, t_symbol *name, void *client);
/* Clients are called on this thread, after the registry lock is released; clients no longer
 * alive are skipped. */
QIB_API t_qib_err object_notify(void *x, t_symbol *msg, void *data);
QIB_API t_hashtab *reg_object_namespace_fromsym(t_symbol *name_space);
QIB_API t_hashtab *reg_object_namespace_lookup(t_symbol *name_space);
QIB_API t_qib_err reg_object_namespace_delete(t_symbol *name_space);
QIB_API t_qib_err reg_object_namespace_chuck(t_symbol *name_space);
QIB_API t_reg_object *reg_object_new(void *x, t_symbol *name);
QIB_API t_reg_object_pmap *reg_object_pmap_new(void *x, t_symbol *name_space, t_symbol *name);
QIB_API void reg_object_free(t_reg_object *r);
QIB_API long reg_object_symcompare(t_reg_object *r, t_symbol *name);
QIB_API long reg_object_obcompare(t_reg_object *r, void *x);
QIB_API t_symbol *symbol_unique(void);
QIB_API long symbol_is_unique(t_symbol *s);
/* Post "class: text" (or an error) later, from the main thread. */
QIB_API void post_sym(void *x, t_symbol *s);
QIB_API void error_sym(void *x, t_symbol *s);

/* ---- Attributes ---- */

typedef struct _attr t_attr;

/* Getter: fills *av with *ac atoms. When the caller passes a nonzero *ac and an array, at most
 * *ac atoms go there and *ac is lowered to the number available; otherwise the getter allocates
 * the array (getbytes(*ac * sizeof(t_atom))), which the caller frees with that size. */
typedef t_qib_err (*attr_getfn)(void *x, void *attr, long *ac, t_atom **av);
typedef t_qib_err (*attr_setfn)(void *x, void *attr, long ac, t_atom *av);
/* A filter's "filter" method, sent with object_method: count, atoms (changed in place), the
 * object and the attribute. */
typedef t_ptr_int (*method_filter)(void *filter, long ac, t_atom *av, void *x, void *attr);
/* The function of a proc filter. */
typedef t_qib_err (*attr_filter_procfn)(void *x, void *attr, long ac, t_atom *av);

enum {
    ATTR_GET_OPAQUE = 0x1,
    ATTR_SET_OPAQUE = 0x2,
    ATTR_GET_OPAQUE_USER = 0x100,
    ATTR_SET_OPAQUE_USER = 0x200,
    ATTR_GET_DEFER = 0x10000,
    ATTR_GET_USURP = 0x20000,
    ATTR_GET_DEFER_LOW = 0x40000,
    ATTR_GET_USURP_LOW = 0x80000,
    ATTR_SET_DEFER = 0x1000000,
    ATTR_SET_USURP = 0x2000000,
    ATTR_SET_DEFER_LOW = 0x4000000,
    ATTR_SET_USURP_LOW = 0x8000000
};

QIB_API t_attr *attribute_new(const char *name, t_symbol *type, long flags, method get, method set);
QIB_API t_attr *attr_offset_new(const char *name, t_symbol *type, long flags, method get, method set,
                                long offset);
QIB_API t_attr *attr_offset_array_new(const char *name, t_symbol *type, long size, long flags, method get,
                                      method set, long offsetcount, long offset);
QIB_API long attribute_sizeof(t_symbol *type);
/* -1 when an offset attribute does not fit inside the instance. */
QIB_API t_qib_err class_addattr(t_class *c, t_attr *attr);
QIB_API t_qib_err object_addattr(void *x, t_attr *attr);
QIB_API t_qib_err object_deleteattr(void *x, t_symbol *name);
QIB_API t_qib_err object_chuckattr(void *x, t_symbol *name);
QIB_API long attr_symcompare(void *attr, void *name);
QIB_API t_symbol *attr_getname(t_attr *a);
QIB_API t_symbol *attr_gettype(t_attr *a);
QIB_API long attr_getflags(t_attr *a);
QIB_API long attr_getsize(t_attr *a);
QIB_API method attr_getmethod(t_attr *a, t_symbol *s);
QIB_API long attr_getmethodtype(t_attr *a, t_symbol *s);
QIB_API long attr_usercanget(t_attr *a);
QIB_API long attr_usercanset(t_attr *a);
QIB_API t_qib_err attr_get(t_attr *a, void *x, long *ac, t_atom **av);
QIB_API t_qib_err attr_set(t_attr *a, void *x, long ac, t_atom *av);
QIB_API t_qib_err attr_filterget(t_attr *a, void *filter);
QIB_API t_qib_err attr_filterset(t_attr *a, void *filter);

QIB_API t_attr *object_attr_get(void *x, t_symbol *name);
/* A new name array is freed with freebytes(names, count * sizeof(t_symbol *)). */
QIB_API t_qib_err object_attr_getnames(void *x, long *count, t_symbol ***names);
QIB_API void *object_attr_gettarget(void *x, t_symbol *name);
QIB_API method class_attr_method(t_class *c, t_symbol *s, t_attr **attr, long *get);
QIB_API method object_attr_method(void *x, t_symbol *s, t_attr **attr, long *get);
QIB_API long object_attr_usercanget(void *x, t_symbol *name);
QIB_API long object_attr_usercanset(void *x, t_symbol *name);
QIB_API t_qib_err object_attr_getvalueof(void *x, t_symbol *name, long *ac, t_atom **av);
QIB_API t_qib_err object_attr_setvalueof(void *x, t_symbol *name, long ac, t_atom *av);
/* Typed "getfoo": sends "foo" and the value to the object's "dumpout" method. */
QIB_API void object_attr_getdump(void *x, t_symbol *s, long ac, t_atom *av);
QIB_API t_atom_long object_attr_getlong(void *x, t_symbol *name);
QIB_API t_atom_float object_attr_getfloat(void *x, t_symbol *name);
QIB_API t_symbol *object_attr_getsym(void *x, t_symbol *name);
QIB_API void *object_attr_getobj(void *x, t_symbol *name);
QIB_API char object_attr_getchar(void *x, t_symbol *name);
QIB_API t_qib_err object_attr_setlong(void *x, t_symbol *name, t_atom_long v);
QIB_API t_qib_err object_attr_setfloat(void *x, t_symbol *name, double v);
QIB_API t_qib_err object_attr_setsym(void *x, t_symbol *name, t_symbol *v);
QIB_API t_qib_err object_attr_setobj(void *x, t_symbol *name, void *v);
QIB_API t_qib_err object_attr_setchar(void *x, t_symbol *name, unsigned char v);
QIB_API long object_attr_getlong_array(void *x, t_symbol *name, long limit, t_atom_long *values);
QIB_API long object_attr_getchar_array(void *x, t_symbol *name, long limit, unsigned char *values);
QIB_API long object_attr_getfloat_array(void *x, t_symbol *name, long limit, float *values);
QIB_API long object_attr_getdouble_array(void *x, t_symbol *name, long limit, double *values);
QIB_API long object_attr_getsym_array(void *x, t_symbol *name, long limit, t_symbol **values);
/* At most 256 values are passed on. */
QIB_API t_qib_err object_attr_setlong_array(void *x, t_symbol *name, long count, const t_atom_long *values);
QIB_API t_qib_err object_attr_setchar_array(void *x, t_symbol *name, long count, const unsigned char *values);
QIB_API t_qib_err object_attr_setfloat_array(void *x, t_symbol *name, long count, const float *values);
QIB_API t_qib_err object_attr_setdouble_array(void *x, t_symbol *name, long count, const double *values);
QIB_API t_qib_err object_attr_setsym_array(void *x, t_symbol *name, long count, t_symbol *const *values);
QIB_API long attr_args_offset(long ac, const t_atom *av);
QIB_API void attr_args_process(void *x, long ac, t_atom *av);

/* ---- Attribute filters and quick reference ---- */

/* A new clip filter ("attr_filter_clip", no limits set) for attr_filterset or attr_filterget. */
QIB_API void *attr_filter_clip_new(void);
QIB_API void *attr_filter_proc_new(attr_filter_procfn proc);
QIB_API t_qib_err attr_addfilterset_clip(t_attr *a, double lower, double upper, long usemin, long usemax);
QIB_API t_qib_err attr_addfilterget_clip(t_attr *a, double lower, double upper, long usemin, long usemax);
QIB_API t_qib_err attr_addfilterset_clip_scale(t_attr *a, double scale, double lower, double upper,
                                               long usemin, long usemax);
QIB_API t_qib_err attr_addfilterget_clip_scale(t_attr *a, double scale, double lower, double upper,
                                               long usemin, long usemax);
QIB_API t_qib_err attr_addfilter_clip(t_attr *a, double lower, double upper, long usemin, long usemax);
QIB_API t_qib_err attr_addfilter_clip_scale(t_attr *a, double scale, double lower, double upper, long usemin,
                                            long usemax);
QIB_API t_qib_err attr_addfilterset_proc(t_attr *a, attr_filter_procfn proc);
QIB_API t_qib_err attr_addfilterget_proc(t_attr *a, attr_filter_procfn proc);

/* Fills room for 256 symbols with lines describing x; *count receives the number of lines. */
QIB_API t_symbol **object_obex_quickref(void *x, long *count, t_symbol **symbols);
/* The same into an array of `capacity` symbols. */
QIB_API t_symbol **object_obex_quickref_n(void *x, long *count, t_symbol **symbols, long capacity);
/* Permanent text (never overwritten) describing a method's type codes, e.g. "[int, float]". */
QIB_API const char *obex_messlist_argstring(const char *types);
QIB_API t_qib_err symbolarray_sort(long count, t_symbol **symbols);
QIB_API long symbol_compare(void *a, void *b);
QIB_API long quickref_symcompare(void *a, void *b);
QIB_API t_symbol *attr2qibtype(t_symbol *type);

/* ---- Start-up and common symbols ---- */

/* Starts the object model once; later calls answer 0 at once. Main thread. */
QIB_API t_qib_err obex_init(void);
QIB_API void common_symbols_init(void);

extern QIB_API t_symbol *_sym_nothing, *_sym_new, *_sym_free, *_sym_classname, *_sym_getname;
extern QIB_API t_symbol *_sym_getmethod, *_sym_get, *_sym_set, *_sym_register, *_sym_char;
extern QIB_API t_symbol *_sym_long, *_sym_float32, *_sym_float64, *_sym_symbol, *_sym_pointer;
extern QIB_API t_symbol *_sym_object, *_sym_atom, *_sym_list, *_sym_type, *_sym_dim;
extern QIB_API t_symbol *_sym_planecount, *_sym_val, *_sym_plane, *_sym_cell, *_sym_plk_matrix;
extern QIB_API t_symbol *_sym_class_plk_matrix, *_sym_togworld, *_sym_fromgworld, *_sym_frommatrix,
    *_sym_class_plk_attribute;
extern QIB_API t_symbol *_sym_plk_attribute, *_sym_plk_attr_offset, *_sym_plk_attr_offset_array,
    *_sym_rebuilding, *_sym_modified;
extern QIB_API t_symbol *_sym_lock, *_sym_setinfo, *_sym_setinfo_ex, *_sym_getinfo, *_sym_data;
extern QIB_API t_symbol *_sym_getdata, *_sym_outputmatrix, *_sym_clear, *_sym_err_calculate,
    *_sym_qib_plk_classex;
extern QIB_API t_symbol *_sym_setall, *_sym_chuck, *_sym_getsize, *_sym_getindex, *_sym_objptr2index;
extern QIB_API t_symbol *_sym_append, *_sym_insertindex, *_sym_deleteindex, *_sym_chuckindex, *_sym_makearray;
extern QIB_API t_symbol *_sym_reverse, *_sym_rotate, *_sym_shuffle, *_sym_swap, *_sym_findfirst;
extern QIB_API t_symbol *_sym_findall, *_sym_methodall, *_sym_methodindex, *_sym_sort, *_sym_matrix_calc;
extern QIB_API t_symbol *_sym_genframe, *_sym_filter, *_sym_plk_mop, *_sym_newcopy, *_sym_plk_linklist;
extern QIB_API t_symbol *_sym_inputcount, *_sym_outputcount, *_sym_getinput, *_sym_getoutput,
    *_sym_getinputlist;
extern QIB_API t_symbol *_sym_getoutputlist, *_sym_ioname, *_sym_matrixname, *_sym_outputmode, *_sym_matrix;
extern QIB_API t_symbol *_sym_getmatrix, *_sym_typelink, *_sym_dimlink, *_sym_planelink, *_sym_restrict_type;
extern QIB_API t_symbol *_sym_restrict_planecount, *_sym_restrict_dim, *_sym_special, *_sym_getspecial,
    *_sym_adapt;
extern QIB_API t_symbol *_sym_decorator, *_sym_frommatrix_trunc, *_sym_ioproc, *_sym_getioproc, *_sym_name;
extern QIB_API t_symbol *_sym_types, *_sym_minplanecount, *_sym_maxplanecount, *_sym_mindim, *_sym_maxdim;
extern QIB_API t_symbol *_sym_err_lockout_stack, *_sym_gl_points, *_sym_gl_lines, *_sym_gl_line_strip,
    *_sym_gl_line_loop;
extern QIB_API t_symbol *_sym_gl_triangles, *_sym_gl_tri_strip, *_sym_gl_tri_fan, *_sym_gl_quads,
    *_sym_gl_quad_strip;
extern QIB_API t_symbol *_sym_gl_polygon, *_sym_gl_tri_grid, *_sym_gl_quad_grid, *_sym_class_plk_namespace,
    *_sym_plk_namespace;
extern QIB_API t_symbol *_sym_findsize, *_sym_attach, *_sym_detach, *_sym_add, *_sym_replace;
extern QIB_API t_symbol *_sym_gettype, *_sym_ob_sym, *_sym_resolve_name, *_sym_resolve_raw, *_sym_notifyall;
extern QIB_API t_symbol *_sym_anything, *_sym_usercanset, *_sym_usercanget, *_sym_notify, *_sym_getvalueof;
extern QIB_API t_symbol *_sym_setvalueof, *_sym_dumpout, *_sym_attributes, *_sym_adornments,
    *_sym_attr_getnames;
extern QIB_API t_symbol *_sym_attr_get, *_sym_attr_gettarget, *_sym_float, *_sym_int, *_sym_bang;
extern QIB_API t_symbol *_sym_parent, *_sym_global, *_sym_arguments, *_sym_args, *_sym_attr_modified;
extern QIB_API t_symbol *_sym_hashtab_entry_new, *_sym_hashtab_entry_free, *_sym_hashtab_free,
    *_sym_typedwrapper;
extern QIB_API t_symbol *ps_forward;

/* ---- Atom accessors (any thread) ---- */

QIB_API t_qib_err atom_setlong(t_atom *a, t_atom_long v);
QIB_API t_qib_err atom_setfloat(t_atom *a, double v);
QIB_API t_qib_err atom_setsym(t_atom *a, t_symbol *s);
QIB_API t_qib_err atom_setobj(t_atom *a, void *o);
QIB_API t_atom_long atom_getlong(const t_atom *a);
QIB_API t_atom_float atom_getfloat(const t_atom *a);
QIB_API t_symbol *atom_getsym(const t_atom *a);
QIB_API void *atom_getobj(const t_atom *a);
QIB_API long atom_getcharfix(const t_atom *a);
QIB_API t_qib_err atom_arg_getlong(t_atom_long *out, long index, long count, const t_atom *av);
QIB_API t_qib_err atom_arg_getfloat(float *out, long index, long count, const t_atom *av);
QIB_API t_qib_err atom_arg_getdouble(double *out, long index, long count, const t_atom *av);
QIB_API t_qib_err atom_arg_getsym(t_symbol **out, long index, long count, const t_atom *av);

QIB_EXTERN_C_END

#endif
