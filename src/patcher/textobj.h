// The text-box layer shared by every box that shows editable text: decoding the saved font,
// sizing the box to its text and keeping its text widget. Main thread only.
#pragma once

#include <qib/qib_message.h>
#include <qib/qib_patcher.h>
#include <qib/qib_window.h>

namespace qib {

// Decodes a saved font value into a font number and size, before any pending
// "window setfont" line of the patcher replaces them.
void font_decode(long spec, short *font, double *size);
// While one exists, the text boxes keep their boxes' widths and take the heights their texts need.
struct TextobjKeepGeometry {
    TextobjKeepGeometry();
    ~TextobjKeepGeometry();
    TextobjKeepGeometry(const TextobjKeepGeometry &) = delete;
    TextobjKeepGeometry &operator=(const TextobjKeepGeometry &) = delete;
};
// The line count the box was read with, until its text is edited; 0 when none.
long textobj_filelines(t_box *b);
// The line count a save writes for the box: the one it was read with, else its record's (1 without).
long textobj_linecount(t_box *b);
// The box's text box, made when first asked for; while the patcher's window shows the box, with
// its text laid out in a record. Null when memory runs out. Every caller that works with a box's
// text box comes here: a box that is never shown, drawn or edited never has one.
struct _textbox *textobj_textbox(t_box *b);
// textobj_init for the program's own text boxes: the text box waits until it is asked for.
void textobj_setup(t_box *b, short fontindex, short size, short inset);
void textobj_vis(t_box *b);
void textobj_invis(t_box *b);
void textobj_bsize(t_box *b);
void textobj_free(t_box *b);
long textobj_maintain(t_box *b, struct _textbox *t, t_rect *r, long quiet);

// The "vis" and "invis" methods of a text box class whose object begins with its t_box.
void *textobj_vis_method(t_box *b);
// "update" of a text box: locked, the interior erased and the text drawn; unlocked, the widget
// draws itself.
void *textobj_update_method(t_box *b);
// The box's text drawn without frame, in the port's colours.
void textobj_drawtext(t_box *b);
void *textobj_invis_method(t_box *b);
// "bsize" of a text box: its record follows the frame (scrolling moves every box).
void *textobj_bsize_method(t_box *b);
// "undrawn": the box's window has no pixels (nobody has read them), and a class that answers it
// (non-null) is not drawn there. This one is for text boxes whose text can be set: the record
// drawing would have made is owed to the box, and a new text lays it out first (textobj_edit),
// so the frame changes as in a window drawn all along.
void *textobj_undrawn_method(t_box *b);

// The text-box layer's box methods: editing has ended (the widget's text becomes the box's
// text, and an edited text is evaluated again through the box's "eval"); a click in the text
// rectangle goes to the widget (1) or not (0); the box moves by dh, dv into another port.
void *textobj_btext(t_box *b);
void *textobj_bclick(t_box *b, t_point pt, long modifiers);
void *textobj_textport(t_box *b, void *port, long dh, long dv);

// Changes a box's text in place with one of the atombuf editors (atombuf_replace,
// atombuf_append, atombuf_prepend), and the box shows it: an owed record is laid out first, a
// record already laid out takes the new words, and the box is erased and drawn again by the
// redraw queue (a box not laid out yet takes its text when first drawn). False when the box
// has no text.
using AtombufEdit = void (*)(t_atombuf **x, t_symbol *s, short ac, const t_atom *av);
bool textobj_edit(t_box *b, AtombufEdit edit, t_symbol *s, long argc, t_atom *argv);

} // namespace qib
