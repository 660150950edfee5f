/* qib plug-in interface: the newer object model: linked list, hash table, classes and objects, registration, attributes. */
#ifndef QIB_OBEX_H
#define QIB_OBEX_H

#include "qib_kernel.h"

QIB_EXTERN_C_BEGIN

QIB_EXTERN_C_END

#endif
