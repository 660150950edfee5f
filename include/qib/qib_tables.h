/* qib plug-in interface: compiled expressions and tables.
 *
 * An expression object compiles the text of its atoms once (expr_new) and is evaluated with up to
 * nine inlet values (expr_eval). A table is named: table_get answers its values and size, and
 * table_dirty tells the table's window that values were written through that handle.
 *
 * Threads: expr_new, tabfromhandle and table_dirty on the main thread; expr_eval on the thread
 * that triggers it, one evaluation at a time per expression. A table's values may be read from
 * any thread, but the handle table_get answers is only valid until the table is resized on the
 * main thread.
 */
#ifndef QIB_TABLES_H
#define QIB_TABLES_H

#include "qib_kernel.h"

QIB_EXTERN_C_BEGIN

typedef struct qib_expr t_qib_expr;   /* an expression object */
typedef struct qib_ex_ex t_qib_ex_ex; /* one cell of an expression */

/* Compiles the atoms; types (9 atoms) get the kind of each inlet: 0 none, 1 long, 2 float,
 * 3 symbol, 4 tilde. Null when the text does not compile ("bad expression ..." is posted). */
QIB_API t_qib_expr *expr_new(long argc, t_atom *argv, t_atom *types);
/* 1 with the result in *result, 0 on failure; inlets past argc evaluate as zero. */
QIB_API short expr_eval(t_qib_expr *x, long argc, t_atom *argv, t_atom *result);
QIB_API short atoex(const t_atom *a, t_qib_ex_ex *cell, long force);
QIB_API short extoa(const t_qib_ex_ex *cell, t_atom *a);
QIB_API t_class *expr_getclass(void);
QIB_API void c_expr_free(t_qib_expr *x);

/* 0 with the values handle and the size of the table bound to name, 1 when there is none. */
QIB_API short table_get(t_symbol *name, t_atom_long ***values, long *size);
QIB_API short table_dirty(t_symbol *name);
/* An unnamed table window around a handle of n values (taken over), or null. */
QIB_API void *tabfromhandle(t_atom_long **values, long n);

QIB_EXTERN_C_END

#endif
