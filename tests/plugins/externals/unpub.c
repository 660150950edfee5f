/* unpub: calls names the library publishes but the kernel lacks: each reports itself and
 * answers 0, in the integer and in the float register. */
#include <qib/qib.h>

void *gwind_get(void);
double gwind_setport(void *extra);

QIB_EXT_MAIN()
{
    void *p = gwind_get();
    double d = gwind_setport(p);
    post("unpub: %ld %f", (long)(p != NULL), d);
}
