#include "toolkit/port_enforce.h"

#include <qib/qib_kernel.h>

#include "platform/gfx/port.h"

namespace qib {

long g_qdport_enforce_enable = 1;

namespace {

gfx::GrafPtr s_qdport_enforce_port = nullptr;
gfx::GDHandle s_qdport_enforce_dev = nullptr;

} // namespace

void qdport_enforce_init()
{
    gfx::GetGWorld(&s_qdport_enforce_port, &s_qdport_enforce_dev);
    if (!gfx::IsValidPort(s_qdport_enforce_port))
        s_qdport_enforce_port = nullptr;
    qdport_enforce("startup(1)");
}

void qdport_enforce(const char *location)
{
    if (!g_qdport_enforce_enable)
        return;
    gfx::GrafPtr port = nullptr;
    gfx::GetPort(&port);
    // No current port is a state of its own (drawing then does nothing), not a stale one.
    if (!port || gfx::IsValidPort(port))
        return;
    cpost("qdport_enforce %s: port %p valid %d\n", location ? location : "", static_cast<void *>(port), 0);
    // The port noted at start-up may itself be gone by now: then none is current.
    gfx::GrafPtr good = gfx::IsValidPort(s_qdport_enforce_port) ? s_qdport_enforce_port : nullptr;
    gfx::SetGWorld(good, good ? s_qdport_enforce_dev : nullptr);
}

} // namespace qib
