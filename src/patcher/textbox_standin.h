// The text widget a text box holds, until the toolkit's widget exists: it keeps the state the box
// code sets (rectangle, font, callbacks, visibility, line count) and draws nothing. Every box has
// one line of text as far as it is concerned. Main thread only.
#pragma once

#include <qib/qib_patcher.h>

struct _textbox {
    long flags;
    method fun; // size callback: fun(arg, textbox, rect, nodraw)
    void *arg;
    method escfun;
    short vis;
    short numlines; // fixed line count, 0 for none
    t_boxrect rect;
    short font;
    short size;
};

namespace qib {

_textbox *textbox_new(const t_boxrect &r, short font, short size, method fun, void *arg, long flags,
                      short visible, short linecount);
void textbox_vis(_textbox *t, const t_boxrect &r, short font, short size);
void textbox_invis(_textbox *t);
void textbox_free(_textbox *t);
void textbox_setescape(_textbox *t, method fn);
void textbox_resize(_textbox *t, const t_boxrect &r);
long textbox_linecount(_textbox *t);

} // namespace qib
