// Connects the window layer to the kernel: the console window's methods. Called once by
// kernel_init, before the console object is made. Start-up routes the runtime's own alerts (g_alert_show) to
// alert_stop once a host is up. Main thread.
#pragma once

namespace qib {

void window_init();

} // namespace qib
