/* qib plug-in interface: the window object. */
#ifndef QIB_WINDOW_H
#define QIB_WINDOW_H

#include "qib_kernel.h"

QIB_EXTERN_C_BEGIN

QIB_EXTERN_C_END

#endif
