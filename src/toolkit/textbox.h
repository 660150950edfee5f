// The text box widget: text wrapped to a rectangle, a caret and selection, typing, cut, copy
// and paste through the clipboard, conversion to and from atoms, and a rectangle whose height
// follows the line count (or, with a fixed line count, whose width does). The owner hears of
// every change of geometry or text through its change callback fun(arg, textbox, rect, nodraw).
// Main thread only, except textbox_setatoms (any thread: off the main thread it answers at once
// and the widget takes the text on the main thread, the latest set winning).
#pragma once

#include <atomic>
#include <cstdint>

#include <qib/qib_message.h>
#include <qib/qib_window.h>

#include "toolkit/textedit.h"

struct _textbox {
    qib::te::Record *hTE; // while visible
    long flags;           // the owner's; not interpreted
    method fun;           // change callback
    void *arg;
    method escfun; // escfun(text, &result)
    short vis;
    short numlines;               // fixed line count, 0 for none
    std::atomic<uint32_t> seq{0}; // text sets, so that a deferred set never overrides a later one
};
typedef struct _textbox t_textbox;

extern "C" {

t_textbox *textbox_new(void *text, const t_rect *r, short font, short size, method fun, void *arg, long flags,
                       short visible, short linecount);
void textbox_vis(t_textbox *t, const t_rect *r, short font, short size);
void textbox_invis(t_textbox *t);
void textbox_free(t_textbox *t);
void textbox_setescape(t_textbox *t, method fun);
void textbox_textport(t_textbox *t, void *port);
void textbox_active(t_textbox *t, short active);
void textbox_font(t_textbox *t, short font, short size);
void textbox_resize(t_textbox *t, const t_rect *r);

short textbox_setatoms(t_textbox *t, t_atombuf *a, short nodraw);
void textbox_setbuffer(t_textbox *t, const char *text, long len);
void textbox_settext(t_textbox *t, const char *text);
void textbox_toatoms(t_textbox *t, t_atombuf **a);
void textbox_gettext(t_textbox *t, char *text, long bufsize);
void textbox_tobuffer(t_textbox *t, char **buf);
void textbox_copyto(t_textbox *t, char ***dst, long *count);
long textbox_textlength(t_textbox *t);
short textbox_empty(t_textbox *t);
void textbox_post(t_textbox *t);

void textbox_click(t_textbox *t, t_point pt, short modifiers);
void textbox_key(t_textbox *t, short k);
void textbox_insert(t_textbox *t, const char *text);
void textbox_delete(t_textbox *t);
void textbox_paste(t_textbox *t);
void textbox_toscrap(t_textbox *t);
void textbox_selectall(t_textbox *t);
void textbox_select(t_textbox *t, short from, short to);
short textbox_selectcount(t_textbox *t);
short textbox_allselected(t_textbox *t);
short textbox_dirty(t_textbox *t, short textDirty);

void textbox_draw(t_textbox *t);
void textbox_drawraw(t_textbox *t);
void textbox_idle(t_textbox *t);
void textbox_fixwidth(t_textbox *t, short *result);

} // extern "C"

namespace qib {

// What textbox_fixwidth multiplies the natural width by (the application object sets it).
extern double g_qib_fixwidthratio;

// The line count a box has (its record's, at least 1; a box without a record has 1).
long textbox_linecount(t_textbox *t);
// The clipboard's text becomes the widgets' scrap (when the program comes to the front).
void textbox_loadscrap();

} // namespace qib
