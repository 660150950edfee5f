/* A test plug-in class written in C against the public headers only. It is compiled as strict
 * C11 by the header check and included by the object-model tests, which run it. */
#ifndef QIB_TEST_PROBE_PLUGIN_H
#define QIB_TEST_PROBE_PLUGIN_H

#include <stddef.h>

#include <qib/qib.h>

typedef struct probe {
    t_object ob;
    t_hashtab *obex;
    t_atom_long value;
} t_probe;

static t_class *probe_class;
static long probe_frees;

static void *probe_new(void)
{
    t_probe *x = (t_probe *)object_alloc(probe_class);
    return x;
}

static void probe_free(t_probe *x)
{
    (void)x;
    ++probe_frees;
}

static void *probe_ping(t_probe *x, t_ptr_int n)
{
    x->value = (t_atom_long)n;
    return (void *)n;
}

/* Answers class_register's result. */
static t_qib_err probe_setup(void)
{
    probe_class =
        class_new("probe", (method)probe_new, (method)probe_free, (long)sizeof(t_probe), NULL, ARG_DIRECT, 0);
    if (!probe_class)
        return QIB_ERR_OUT_OF_MEM;
    class_obexoffset_set(probe_class, (long)offsetof(t_probe, obex));
    class_addmethod(probe_class, (method)probe_ping, "ping", ARG_DIRECT, 0);
    return class_register(gensym("nobox"), probe_class);
}

static long probe_less(void *a, void *b) { return (t_ptr_int)a < (t_ptr_int)b; }

/* The walk-through a plug-in would do; answers 0 when every step gave what it should. */
static int probe_walkthrough(void)
{
    t_probe *x;
    t_linklist *list;
    t_hashtab *table;
    long before;
    int bad = 0;

    x = (t_probe *)object_new(gensym("nobox"), gensym("probe"));
    if (!x)
        return 1;
    bad |= object_method(x, gensym("classname")) != (void *)gensym("probe");
    bad |= (t_ptr_int)object_method(x, gensym("ping"), 7) != 7;
    bad |= (t_ptr_int)object_method(x, gensym("ping"), -3) != -3;
    bad |= object_obex_get(x) == NULL;

    list = linklist_new();
    linklist_append(list, (void *)3);
    linklist_append(list, (void *)1);
    linklist_append(list, (void *)2);
    linklist_sort(list, probe_less);
    bad |= linklist_getindex(list, 0) != (void *)1;
    bad |= linklist_getindex(list, 1) != (void *)2;
    bad |= linklist_getindex(list, 2) != (void *)3;
    linklist_chuck(list);

    table = hashtab_new(10);
    bad |= hashtab_getslotcount(table) != 11;
    before = probe_frees;
    hashtab_store(table, gensym("x"), x);
    hashtab_delete(table, gensym("x"));
    bad |= probe_frees != before + 1;
    object_free(table);
    return bad;
}

#endif
