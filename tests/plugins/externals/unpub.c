/* unpub: calls names the library publishes but the kernel lacks: each reports itself and
 * answers 0, in the integer and in the float register. */
#include <qib/qib.h>

void *preset_store(void);
double preset_set(void *extra);

QIB_EXT_MAIN()
{
    void *p = preset_store();
    double d = preset_set(p);
    post("unpub: %ld %f", (long)(p != NULL), d);
}
