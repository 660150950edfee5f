/* unpub: calls names the library publishes but the kernel lacks: each reports itself and
 * answers 0, in the integer and in the float register. */
#include <qib/qib.h>

void *finder_addclass(void);
double appbuilder_keyword(void *extra);

QIB_EXT_MAIN()
{
    void *p = finder_addclass();
    double d = appbuilder_keyword(p);
    post("unpub: %ld %f", (long)(p != NULL), d);
}
