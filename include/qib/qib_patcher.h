/* qib plug-in interface: the patcher, boxes and patch cords. */
#ifndef QIB_PATCHER_H
#define QIB_PATCHER_H

#include "qib_kernel.h"

QIB_EXTERN_C_BEGIN

QIB_EXTERN_C_END

#endif
