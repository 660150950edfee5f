/*
 * Forwards window start-up to the console window's own set-up.
 */
#include "toolkit/window_init.h"

#include "toolkit/console_window.h"

namespace qib {

void window_init() { console_window_init(); }

} // namespace qib
