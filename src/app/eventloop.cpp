#include "app/eventloop.h"
#include "platform/gfx/port.h"

#include "platform/gfx/port.h"

#include <algorithm>
#include <cstddef>

#include "app/clipboard.h"
#include "app/docevents.h"
#include "app/menus.h"
#include "app/startup.h"
#include "toolkit/drag.h"
#include "toolkit/port_enforce.h"
#include "toolkit/syswindow.h"
#include "toolkit/window.h"
#include "toolkit/window_port.h"
#include "toolkit/window_dispatch.h"
#include "objects/patcher_events.h"
#include "platform/host/host.h"
#include "kernel/console.h"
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
    PortEnforce check("app_eventhandler(1)", "app_eventhandler(2)");
    switch (e.cls) {
    case kClassCommand:
        return menu_commandevent(e);
    case kClassApp:
        // The clipboard follows the scheduler: back in front, a copy another program made since
        // is read instead of the picture held from before.
        if (e.kind == kAppActivated) {
            sched_resume();
            t_resume();
        } else if (e.kind == kAppDeactivated) {
            sched_suspend();
            t_suspend();
        }
        return kNotHandled;
    case kClassKeyboard:
        // A raw key up goes to the keyup objects, unless it belongs to an open file dialog.
        if (e.kind != kRawKeyUp || host::host().file_dialog_open())
            return kNotHandled;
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
        // While a drag is in progress, moves with the button down and the release are its steps.
        if ((e.kind == kMouseDragged || e.kind == kMouseUp) && qib_isdragging()) {
            qib_dodrag(e.where, e.kind == kMouseDragged && host::host().button_down() ? 1 : 0);
            return kNotHandled;
        }
        return window_app_mouse(e);
    default:
        return kNotHandled;
    }
}

// The idle step, on every pass: the active window's idle call at most once each 30 ticks, and the
// program's own menus back when a menu-bar object asked for them. With no active window the
// deadline stays where it is.
void pre_event()
{
    uint32_t now = host::host().ticks();
    // Compared as a difference, so the tick count may wrap.
    if (static_cast<int32_t>(now - g_qib_cursorticks) <= 0 || !g_qib_activewind)
        return;
    if (t_wind *w = syswindow_wind(g_qib_activewind))
        wind_idle(w);
    g_qib_cursorticks = now + 30;
    if (g_qib_wantqibmenus)
        menubar_backToQib();
}

// The main part of a pass: serial number, scheduler time, the low-priority queue and, with
// overdrive off, the scheduler. A pass nested inside another (a modal loop under the queue or a
// poll) skips it.
void timer_pass_main()
{
    if (s_intimerproc)
        return;
    s_intimerproc = true;
    {
        // The main thread's outermost recovery point: a stack overflow anywhere below unwinds
        // to here and the scheduler's abort routine runs when the scope closes.
        RecoveryScope scope;
        ++g_qib_serialno;
        sched_settime();
        wind_checkscrollclip(1);
        qdport_enforce("qib_doeventtimerproc(1)");
        sysexception_save(0, nullptr);
        sched_dequeue();
        utils_poll();
        wind_checkscrollclip(0);
        if (!preempt_on())
            sched_poll();
    }
    s_intimerproc = false;
}

// What the event timer runs: a pass between two drawing-port checks, with the current port
// given back afterwards.
void qib_eventtimerproc()
{
    qdport_enforce("qib_eventtimerproc(1)");
    void *saved = port_current();
    qib_doeventtimerproc();
    // A window closed in the pass may have taken the saved port with it: that one is not put back.
    if (saved && gfx::IsValidPort(static_cast<gfx::GrafPort *>(saved)))
        port_set(saved);
    qdport_enforce("qib_eventtimerproc(2)");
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
    s_eventtimer = host::host().install_timer(1.0, interval, [] { qib_eventtimerproc(); });
}

void qib_doeventtimerproc(void)
{
    check_signals();
    docevent_quit_if_resumed();
    timer_pass_main();
    RecoveryScope scope;
    pre_event();
    // The drag step: a drag that asked for it follows the mouse even while it does not move.
    if (qib_isdragging() && g_qib_noworrymove == 1) {
        void *saved = port_current();
        qib_handledrag();
        if (saved)
            port_set(saved);
        qdport_enforce("qib_doeventtimerproc(2)");
    }
    // A headless run's console line reaches standard output now, not when the next one starts.
    console_write_pending_line();
}

} // extern "C"
