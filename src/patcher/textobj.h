// The text-box layer shared by every box that shows editable text: decoding the saved font,
// sizing the box to its text and keeping its text widget. Main thread only.
#pragma once

#include <qib/qib_patcher.h>

namespace qib {

// Decodes a saved font specification into a font number and size, before any pending
// "window setfont" line of the patcher replaces them.
void font_decode(long spec, short *font, double *size);
void textobj_vis(t_box *b);
void textobj_invis(t_box *b);
void textobj_bsize(t_box *b);
void textobj_free(t_box *b);
long textobj_maintain(t_box *b, struct _textbox *t, t_boxrect *r, long quiet);

} // namespace qib
