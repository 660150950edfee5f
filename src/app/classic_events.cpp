// The classic event calls, as thin forms over the one event loop. The host's loop waits for
// events and hands them out itself, so a call that would wait for one event and dispatch it runs
// one pass of the event timer instead, and an event record handed in is left to the host (it has
// already been dispatched). Main thread.
#include <qib/qib_flow.h>

#include "app/eventloop.h"
#include "flow/qelem.h"
#include "platform/gfx/port.h"
#include "toolkit/window_port.h"

extern "C" {

void qib_event(short mask)
{
    if (mask)
        qib_doeventtimerproc();
}

short qib_doevent(void *) { return 0; }
short event_process(void *event) { return qib_doevent(event); }
void event_run(void) { qib_event(static_cast<short>(0xFFFF)); }
void qib_mainloop(void) { qib_event(static_cast<short>(0xFFFF)); }

// The key objects' outlets: the modifiers, the key code (bits 8-15), then the character (bits 0-7),
// each only when that outlet exists; a key without a key code (255) sends none.
void qib_dokey(t_outlet *keyout, t_outlet *codeout, t_outlet *modout, long message, long modifiers)
{
    if (modout)
        outlet_int(modout, modifiers);
    const long code = (message >> 8) & 0xFF;
    if (codeout && code != 255)
        outlet_int(codeout, code);
    if (keyout)
        outlet_int(keyout, message & 0xFF);
}

void qib_menuhook(void)
{
    void *saved = qib::port_current();
    sched_dequeue();
    // A window closed meanwhile may have taken the saved port with it.
    if (saved && qib::gfx::IsValidPort(static_cast<qib::gfx::GrafPort *>(saved)))
        qib::port_set(saved);
}

} // extern "C"
