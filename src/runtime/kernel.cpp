/*
 * Brings the runtime up by running the subsystems' init functions one after another in a fixed
 * order, and supplies the version string.
 */
#include "runtime/kernel.h"

#include "app/window_init.h"
#include "files/binfile.h"
#include "runtime/compat.h"
#include "runtime/console.h"
#include "runtime/registry.h"
#include "runtime/sched.h"
#include "runtime/symbols.h"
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
