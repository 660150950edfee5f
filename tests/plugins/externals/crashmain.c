/* crashmain: a plug-in whose main posts a line and then writes through a null pointer. */
#include <qib/qib.h>

static volatile int *nowhere;

QIB_EXT_MAIN()
{
    post("crashmain: main");
    *nowhere = 1;
}
