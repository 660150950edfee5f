// The window half of the application event handler: mouse downs, mouse-ups, wheel turns and
// mouse moves, and typed keys, turned into classic records for the window objects. The
// application's handler (app_eventhandler) calls these and answers what they answer.
//
// Threads: main thread only.
#pragma once

#include "platform/host/host.h"

namespace qib {

// A mouse event of the application handler: answers kHandled or kNotHandled as that handler does;
// for any other class of event it does nothing and answers kNotHandled.
int window_app_mouse(host::Event &e);
// One typed character of a text-input event, offered to the active window as a key-down record;
// answers whether the window's owner took it.
bool window_app_key(const host::Event &e, unsigned char character);

} // namespace qib
