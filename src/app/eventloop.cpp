#include "app/eventloop.h"

#include <algorithm>
#include <cstddef>

#include "app/menus.h"
#include "app/startup.h"
#include "toolkit/window.h"
#include "toolkit/window_dispatch.h"
#include "objects/patcher_events.h"
#include "platform/host/host.h"
#include "kernel/critical.h"
#include "flow/qelem.h"
#include "flow/recovery.h"
#include "flow/sched.h"

long g_qib_serialno = 0;
long g_qib_eventinterval = 1;

namespace qib {

namespace {

host::TimerId s_eventtimer = 0;
bool s_intimerproc = false;

int app_eventhandler(host::Event &e)
{
    using namespace host;
    switch (e.cls) {
    case kClassCommand:
        return menu_commandevent(e);
    case kClassApp:
        if (e.kind == kAppActivated)
            sched_resume();
        else if (e.kind == kAppDeactivated)
            sched_suspend();
        return kNotHandled;
    case kClassKeyboard:
        // A raw key up goes to the keyup objects.
        objects::key_event(false, e.modifiers, e.key_code, e.char_code);
        return kNotHandled;
    case kClassText: {
        if (e.kind != kTextInput || (e.modifiers & QIB_MOD_CMD) || e.text.empty())
            return kNotHandled; // command keys are left for the menus
        // A key the active window takes, or a key repeat, does not reach the key objects.
        std::size_t n = std::min<std::size_t>(e.text.size(), 1000);
        for (std::size_t i = 0; i < n; ++i) {
            auto ch = static_cast<unsigned char>(e.text[i]);
            if (!window_app_key(e, ch) && e.raw_kind != kRawKeyRepeat)
                objects::key_event(true, e.modifiers, e.key_code, ch);
        }
        return kNotHandled;
    }
    case kClassMouse:
        return window_app_mouse(e);
    default:
        return kNotHandled;
    }
}

} // namespace

void app_setup_handlers() { host::host().set_app_handler(app_eventhandler); }

void qib_removeeventtimers()
{
    if (s_eventtimer) {
        host::host().remove_timer(s_eventtimer);
        s_eventtimer = 0;
    }
}

} // namespace qib

using namespace qib;

extern "C" {

long serialno(void) { return g_qib_serialno; }

void qib_setupeventtimers(void)
{
    qib_removeeventtimers();
    double interval = g_qib_eventinterval < 1 ? 1.0 : static_cast<double>(g_qib_eventinterval);
    s_eventtimer = host::host().install_timer(1.0, interval, [] { qib_doeventtimerproc(); });
}

void qib_doeventtimerproc(void)
{
    check_signals();
    // A pass that starts inside another (a modal loop under the queue or a poll) does nothing.
    if (s_intimerproc)
        return;
    s_intimerproc = true;
    {
        // The main thread's outermost recovery point: a stack overflow anywhere below unwinds
        // to here and the scheduler's abort routine runs when the scope closes.
        RecoveryScope scope;
        ++g_qib_serialno;
        sched_settime();
        sysexception_save(0, nullptr);
        sched_dequeue();
        if (!preempt_on())
            sched_poll();
    }
    s_intimerproc = false;
}

} // extern "C"
