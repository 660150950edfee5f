// Mouse drags: an object that wants the mouse after a click registers a drag function
// fun(arg, local point, button down); the application handler feeds it the mouse-dragged and
// mouse-up events (and every timer pass does, while g_qib_noworrymove is 1) until the button is
// released, optionally only once the mouse has left a hysteresis square. With g_qib_noworrymove
// at 0x1000 the drag is a modal loop instead. One drag at a time. Main thread only.
#pragma once

#include <qib/qib_toolkit.h>
#include <qib/qib_types.h>
#include <qib/qib_window.h>

#include "platform/gfx/port.h"

extern "C" {

extern short g_qib_noworrymove;

void qib_drag(method fun, void *arg, t_point pt);
void qib_dodrag(t_point global, short but);
void qib_enddrag(void);
void qib_abortdrag(void *port);
short qib_isdragging(void);
void qib_loopdrag(method fun, void *arg, t_point pt);
void drag_hysteresis(t_point pt, short amount);
void qib_handledrag(void);
// The function plug_setloopfun installed, or null; the modal drag loop calls it with 0 each pass.
method drag_loopfun(void);

} // extern "C"

namespace qib {

// What the kernel's wind_noworrymove sets.
void drag_set_noworrymove(short flag);
// The port the drag draws in, or null.
gfx::GrafPtr drag_port();

} // namespace qib
