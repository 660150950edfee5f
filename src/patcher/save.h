// Writing a patcher as lines. Main thread only.
#pragma once

#include <qib/qib_message.h>

#include "patcher/patcher.h"
#include "toolkit/textbox.h"

namespace qib {

// The patcher whose file is being written, or null.
extern t_patcher *g_patcher_saving;
// The patcher whose save is updating the other holders of its file, or null.
t_patcher *patcher_updating();

// The "save" method: appends the patcher's lines.
void *patcher_save(t_patcher *p, t_binbuf *x);
void box_save(t_box *b, t_binbuf *x);
// The line-count line a text box writes before its own line, when it changed (the font line is
// box_savefont, qib_patcher.h).
void box_savelinecount(t_box *b, t_binbuf *x);
// Writes the patcher to a file through the file layer's safe save; 0 or the error.
long patcher_saveto(t_patcher *p, const char *name, short vol);
// The "pupdate" method: queues the box holding sub to be made again from its file.
void *patcher_pupdate(t_patcher *sub, t_box *b, t_patcher *);

} // namespace qib
