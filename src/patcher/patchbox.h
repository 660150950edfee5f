// The argument readers and the one-line save format of the user-interface boxes, shared by the
// patcher's inlet and outlet boxes and the boxes of the object library
// (include/qib/qib_ui.h declares them). Main thread only.
#pragma once

#include <qib/qib_ui.h>

namespace qib {

// A box line value as the readers take it: the low 16 bits of the int, sign-extended.
inline long box_value16(t_atom_long v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Whether saving a patcher file updates the other open patchers that use it (on from start).
extern short g_qib_autoupdate;

// Registers the "#P" keyword methods of the built-in user-interface boxes with the patcher class.
void add_patcher_uibox_methods();

} // namespace qib
