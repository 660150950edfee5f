// Proxies: extra inlets that accept any message and tell their owner which inlet it came by.
#pragma once

#include <qib/qib_flow.h>

extern "C" {
QIB_API void proxy_init(void);
}
