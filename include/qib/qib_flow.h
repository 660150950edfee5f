/* qib plug-in interface: inlets and outlets, proxies, clocks and the scheduler, the low-priority queue, critical regions, timers, random numbers. */
#ifndef QIB_FLOW_H
#define QIB_FLOW_H

#include "qib_kernel.h"

QIB_EXTERN_C_BEGIN

QIB_EXTERN_C_END

#endif
