// The event loop's timer pass and the application event handler.
//
// A repeating timer on the main loop (every g_qib_eventinterval ms, 2 after start-up) drives the
// runtime: it advances the event serial number and scheduler time, runs the low-priority queue
// and, while overdrive is off, polls the scheduler. The application handler turns mouse, key and
// command events into window events, menu picks and values on the key objects. Main thread.
#pragma once

#include <cstdint>

#include <qib/qib.h>

extern "C" {
extern QIB_API long g_qib_serialno;
extern QIB_API long g_qib_eventinterval;
QIB_API long serialno(void);
QIB_API void qib_setupeventtimers(void);
QIB_API void qib_doeventtimerproc(void);
// The classic event calls (classic_events.cpp): one pass of the event timer for a mask that is
// not 0; an event record is the host's, already dispatched.
QIB_API void qib_event(short mask);
QIB_API short qib_doevent(void *event);
QIB_API short event_process(void *event);
QIB_API void event_run(void);
QIB_API void qib_mainloop(void);
QIB_API void qib_dokey(t_outlet *keyout, t_outlet *codeout, t_outlet *modout, long message, long modifiers);
QIB_API void qib_menuhook(void);
}

namespace qib {

// Installs the application event handler on the host.
void app_setup_handlers();
// Removes the event timer (shut-down).
void qib_removeeventtimers();

} // namespace qib
