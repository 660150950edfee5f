/* unpub: calls names the library publishes but the kernel lacks: each reports itself and
 * answers 0, in the integer and in the float register. */
#include <qib/qib.h>

void *vstplug_load(void);
double external_installicon(void *extra);

QIB_EXT_MAIN()
{
    void *p = vstplug_load();
    double d = external_installicon(p);
    post("unpub: %ld %f", (long)(p != NULL), d);
}
