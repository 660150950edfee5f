#include "toolkit/window_init.h"

#include <qib/qib_flow.h>
#include <qib/qib_kernel.h>

#include "toolkit/alerts.h"
#include "toolkit/console_window.h"
#include "toolkit/window.h"
#include "flow/recovery.h"
#include "flow/sched.h"

namespace qib {
namespace {

bool at_interrupt() { return g_timer_in_isr.load() || !on_main_thread(); }

void *warn_exec_deferred(void *, t_symbol *, std::intptr_t, t_atom *)
{
    warn_exec();
    return nullptr;
}

void defer_warn() { defer(nullptr, reinterpret_cast<method>(warn_exec_deferred), nullptr, 0, nullptr); }

bool lockout(bool on) { return lockout_set(on ? 1 : 0) != 0; }

} // namespace

void window_init()
{
    g_alert_at_interrupt = at_interrupt;
    g_alert_defer_warn = defer_warn;
    g_wind_lockout_set = lockout;
}

} // namespace qib
