/*
 * Holds the shared pointer to the current host; host() points it at a static headless one whenever
 * it is null.
 */
#include "platform/host/host.h"

#include "platform/host/headless/headless_host.h"

namespace qib::host {
namespace {

Host *s_host = nullptr;

} // namespace

Host &host()
{
    if (!s_host) {
        static HeadlessHost s_default;
        s_host = &s_default;
    }
    return *s_host;
}

void set_host(Host *h) { s_host = h; }

HeadlessHost *headless() { return dynamic_cast<HeadlessHost *>(&host()); }

} // namespace qib::host
