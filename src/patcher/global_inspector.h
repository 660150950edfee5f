// The floating inspector: one window that shows the inspector of the selected box inside an
// embedded patcher box, under a title comment that says what it shows. Main thread only.
#pragma once

#include <qib/qib_patcher.h>

namespace qib {

// Opens the window (at its last place, 100, 100 the first time) with the inspector of the
// current selection and brings it to the front.
void global_show();
void global_hide();
void global_toggle();
bool global_visible();
// The window is open and inspects that box.
bool global_inspecting(t_box *b);
// A patcher's selection changed (count boxes, the first of them b with working object o).
void global_selected(t_patcher *p, t_box *b, void *o, long count);
// The menu item's text.
const char *global_menustring();
// The window's patcher, or null when it is closed (for the tests).
t_patcher *global_container();
// The title comment's box and the embedded patcher box, or null.
t_box *global_comment();
t_box *global_bpatcher();

} // namespace qib
