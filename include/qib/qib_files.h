/* qib plug-in interface: path ids, path names, the file layer, file types, search paths and lookup. */
#ifndef QIB_FILES_H
#define QIB_FILES_H

#include "qib_kernel.h"

QIB_EXTERN_C_BEGIN

QIB_EXTERN_C_END

#endif
