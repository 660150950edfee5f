/* postfmt: posts through the library's variadic stub: a string, an int and a double. */
#include <qib/qib.h>

QIB_EXT_MAIN() { post("%s %d %f", "x", 3, 2.5); }
