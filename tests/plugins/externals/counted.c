/* counted: says when its main runs, so that a test sees the bundle read only once. */
#include <qib/qib.h>

static t_messlist *counted_class;

static void *counted_new(void) { return newobject(counted_class); }

QIB_EXT_MAIN()
{
    post("counted: main");
    setup(&counted_class, (method)counted_new, 0L, (long)sizeof(t_object), 0L, 0);
}
