// The window half of the application event handler: mouse downs, mouse-ups, wheel turns, text
// input and mouse moves turned into classic records for the window objects. The application's
// own handler calls this for those kinds (and answers what it answers).
//
// Threads: main thread only.
#pragma once

#include "platform/host/host.h"

namespace qib {

// Answers kHandled or kNotHandled as the application handler would for these kinds; for every
// other kind it does nothing and answers kNotHandled. `key_taken`, when given, tells whether a
// window's owner took the (last) key of a text input.
int window_app_event(host::Event &e, bool *key_taken = nullptr);

} // namespace qib
