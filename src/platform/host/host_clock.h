// The host's view of the one time source: its timers and tick count read it, and the test
// driver moves a manual source forward (the kernel's time source).
#pragma once

namespace qib::host {

// Milliseconds of the time source.
double clock_now_ms();
// Moves a manual time source to `ms` (never backwards). Does nothing for the real source.
void clock_set_ms(double ms);
// True while the time source is manual (tests).
bool clock_is_manual();

} // namespace qib::host
