// The object model's sample class "obex_tester" (filed in "nobox"). Main thread.
#pragma once

namespace qib {

// Makes the class once; later calls do nothing.
void obex_tester_init();

} // namespace qib
