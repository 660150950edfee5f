/* unpub: calls names the library publishes but the kernel lacks: each reports itself and
 * answers 0, in the integer and in the float register. */
#include <qib/qib.h>

void *qti_extra_new(void);
double qti_extra_scalemode_get(void *extra);

QIB_EXT_MAIN()
{
    void *p = qti_extra_new();
    double d = qti_extra_scalemode_get(p);
    post("unpub: %ld %f", (long)(p != NULL), d);
}
