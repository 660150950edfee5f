#include "app/eventloop.h"

#include "app/menus.h"
#include "app/startup.h"
#include "toolkit/window.h"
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

t_wind *wind_of(host::NativeWindow *nw)
{
    if (!nw || !host::host().is_window(nw))
        return nullptr;
    return static_cast<t_wind *>(host::host().refcon(nw));
}

t_wind *active_wind() { return wind_of(host::host().front_document()); }

t_eventrecord record_of(const host::Event &e, unsigned short what, uint32_t message)
{
    t_eventrecord r{};
    r.what = what;
    r.message = message;
    r.when = e.when;
    r.where.h = static_cast<short>(e.where.h);
    r.where.v = static_cast<short>(e.where.v);
    r.modifiers = e.modifiers;
    return r;
}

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
        if ((e.modifiers & 0x100) || e.text.empty())
            return kNotHandled;
        for (unsigned char ch : e.text) {
            uint32_t message = ch | (static_cast<uint32_t>(e.key_code) << 8);
            t_eventrecord r = record_of(e, 3, message);
            t_wind *w = active_wind();
            long took = w ? wind_event(w, &r, 0, 0) : 0;
            if (!took && e.raw_kind != kRawKeyRepeat)
                objects::key_event(true, e.modifiers, e.key_code, ch);
        }
        return kNotHandled;
    }
    case kClassMouse: {
        if (e.kind != kMouseDown)
            return kNotHandled;
        NativeWindow *nw = nullptr;
        int part = host::host().find_window(e.where, &nw);
        t_wind *w = wind_of(nw);
        if (!w)
            return kNotHandled;
        if (nw != host::host().front_document() && wind_shouldselect(w))
            host::host().select_window(nw);
        t_point pt{};
        pt.h = static_cast<short>(e.where.h);
        pt.v = static_cast<short>(e.where.v);
        short dbl = wind_checkdoubleclick(pt);
        t_eventrecord r = record_of(e, 1, 0);
        if (e.button == 2 || e.button == 3)
            r.modifiers |= 0x1000;
        wind_event(w, &r, static_cast<short>(part), dbl);
        return kNotHandled;
    }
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
