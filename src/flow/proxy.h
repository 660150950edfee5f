// Proxies: extra inlets that accept any message and tell their owner which inlet it came by.
#pragma once

#include <qib/qib_flow.h>

#include <cstdint>

extern "C" {
QIB_API void proxy_init(void);
}

namespace qib {

// An owner whose int or float through a proxy is only stored (no message sent on, nothing that
// asks proxy_getinlet) takes it straight: store(owner, the proxy's inlet number, value), with no
// pass recorded. Every other message through the proxy goes the usual way.
using ProxyIntStore = void *(*)(t_object *owner, long id, std::intptr_t n);
using ProxyFloatStore = void *(*)(t_object *owner, long id, double f);
void proxy_set_stores(void *proxy, ProxyIntStore int_store, ProxyFloatStore float_store);

} // namespace qib
