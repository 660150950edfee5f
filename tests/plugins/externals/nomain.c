/* nomain: a bundle whose executable exports no "main". */
#include <qib/qib.h>

__attribute__((visibility("default"))) int nomain_entry(void);
int nomain_entry(void) { return 0; }
