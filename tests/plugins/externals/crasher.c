/* crasher: a plug-in that fails hard. "bang" posts a line and then writes to page zero;
 * an int posts a line and calls exit with it. */
#include <stdlib.h>

#include <qib/qib.h>

static t_messlist *crasher_class;
/* An address no one maps, but not null: the sanitizers' null checks leave the fault to the
 * processor. */
static volatile int *volatile page_zero = (volatile int *)16;

static void *crasher_new(void) { return newobject(crasher_class); }

static void crasher_bang(void *x)
{
    post("crasher: about to crash");
    (void)x;
    *page_zero = 1;
}

static void crasher_int(void *x, long n)
{
    (void)x;
    post("crasher: exit %ld", n);
    exit((int)n);
}

QIB_EXT_MAIN()
{
    setup(&crasher_class, (method)crasher_new, 0L, (long)sizeof(t_object), 0L, 0);
    addbang((method)crasher_bang);
    addint((method)crasher_int);
}
