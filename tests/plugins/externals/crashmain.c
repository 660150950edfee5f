/* crashmain: a plug-in whose main posts a line and then writes to page zero (not null, so that
 * the sanitizers leave the fault to the processor). */
#include <qib/qib.h>

static volatile int *volatile nowhere = (volatile int *)16;

QIB_EXT_MAIN()
{
    post("crashmain: main");
    *nowhere = 1;
}
