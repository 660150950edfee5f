/* unpub: calls names the library publishes but the kernel lacks: each reports itself and
 * answers 0, in the integer and in the float register. */
#include <qib/qib.h>

void *event_save(void);
double track_clipEnd(void *extra);

QIB_EXT_MAIN()
{
    void *p = event_save();
    double d = track_clipEnd(p);
    post("unpub: %ld %f", (long)(p != NULL), d);
}
