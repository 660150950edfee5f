/*
 * Runs each subsystem's init in a fixed order on the calling thread, and returns the version as a
 * string literal that callers must not free.
 */
#include "kernel/kernel.h"

#include "toolkit/window_init.h"
#include "files/binfile.h"
#include "kernel/compat.h"
#include "kernel/console.h"
#include "kernel/registry.h"
#include "flow/sched.h"
#include "kernel/symbols.h"
#include <qib/qib_obex.h>

namespace qib {

void kernel_init()
{
    compat_init();
    mess_init();
    window_init();
    post_init();
    registry_init();
    flow_init();
    obex_init();
    binfile_init();
}

const char *version_string() { return "0.1.0"; }

} // namespace qib
