// Writing a patcher as lines. Main thread only.
#pragma once

#include <qib/qib_message.h>

#include "patcher/patcher.h"
#include "toolkit/textbox.h"

namespace qib {

// The patcher whose file is being written, or null.
extern t_patcher *g_patcher_saving;

// The "save" method: appends the patcher's lines.
void *patcher_save(t_patcher *p, t_binbuf *x);
void box_save(t_box *b, t_binbuf *x);
// The font and line-count lines a text box writes before its own line, when they changed.
void box_savefont(t_box *b, t_binbuf *x);
void box_savelinecount(t_box *b, t_binbuf *x);
void patcher_saveboxfont(t_patcher *p, t_binbuf *x, short number, double size);
// Writes the patcher to a file through the file layer's safe save; 0 or the error.
long patcher_saveto(t_patcher *p, const char *name, short vol);
// The "pupdate" method: queues the box holding sub to be made again from its file.
void *patcher_pupdate(t_patcher *sub, t_box *b, t_patcher *);

} // namespace qib
