/* qib plug-in interface: message text, atombuf, binbuf and evaluation. */
#ifndef QIB_MESSAGE_H
#define QIB_MESSAGE_H

#include "qib_kernel.h"

QIB_EXTERN_C_BEGIN

QIB_EXTERN_C_END

#endif
