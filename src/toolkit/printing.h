// Printing: a window's print loop through the host's print job, asking the owner to draw each
// page with "print" (owner, t_rect *page, long *page_number, port), and page setup. The page
// format is the program's one page rectangle. Main thread only.
#pragma once

#include <qib/qib_window.h>

namespace qib {

short wind_setprintdefaults(t_wind *w);
short wind_dopagesetup(t_wind *w);
// Prints the window; answers the pages drawn (0 when cancelled or nothing was drawn).
long wind_doprint(t_wind *w, short showdialog);

} // namespace qib
