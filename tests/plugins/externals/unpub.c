/* unpub: calls names the library publishes but the kernel lacks: each reports itself and
 * answers 0, in the integer and in the float register. */
#include <qib/qib.h>

void *asyncfile_params_new(void);
double asyncfile_geteof(void *extra);

QIB_EXT_MAIN()
{
    void *p = asyncfile_params_new();
    double d = asyncfile_geteof(p);
    post("unpub: %ld %f", (long)(p != NULL), d);
}
