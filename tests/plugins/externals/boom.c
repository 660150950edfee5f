/* boom: reports an error from its main and defines no class. */
#include <qib/qib.h>

QIB_EXT_MAIN() { error("boom"); }
