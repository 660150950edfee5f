// The text editor window: an object of the class "text" that owns a window and a text object
// (toolkit/text_engine.h), answers the window's owner messages, keeps the change counts that say
// whether the text was modified, saves through the safe save and prints as plain-text pages.
// Main thread only.
#pragma once

#include <qib/qib_message.h>
#include <qib/qib_window.h>

#include "toolkit/text_engine.h"

namespace qib {

struct EdPrintState;

// A text document's line ends: as read (CR, the program's own files), LF or CR LF.
enum class EdLineEnds : unsigned char { kCR, kLF, kCRLF };

struct t_ed {
    t_object e_ob;
    void *e_teh;      // not used
    short e_nlines;   // not used
    t_point e_origin; // not used
    t_wind *e_wind;
    edit::TextEngine *e_txn;
    t_object *e_assoc;
    int32_t e_changecount; // the text object's count at the last clean point
    int32_t e_dirtycount;  // the count at which the window was last marked modified
    EdPrintState *e_print; // between the pages of a print job
    // How the document ends its lines on disk; the text itself always holds CR (13).
    EdLineEnds e_lineends;
};

// The editor's text as it goes out of the window (to a file or an owner): lines end as the
// document's did when it was read.
std::string ed_outtext(const t_ed *x);
t_ed *c_ed_new();
t_ed *ed_new(t_object *assoc);
void ed_vis(t_ed *x);
void ed_settitle(t_ed *x, const char *title);
void ed_settext(t_ed *x, const char *text, long len);
t_ed *ed_text(const char *s);
void ed_dirty(t_ed *x);
// Opens a file in a new editor; null when it could not be read (reported).
t_ed *ed_openfile(const char *name, short vol);
void ed_open();
t_ed *ed_binbuf(t_binbuf *b);
short ed_save(t_ed *x, const char *fn, short vrn);
inline bool ed_isreturnchar(int c) { return c == 13; }
void ed_adjustbars(t_ed *x);
// The loader's hook for a document that is not a patcher: a binary file opens from its lines,
// any other from its bytes. Answers whether a window opened.
bool ed_open_as_text(const char *name, short path, t_binbuf *contents);
// The text editor's answer to "print" (toolkit/printing.cpp runs the page loop).
void *ed_doprint(t_ed *x, t_rect *page, long *index, void *port);
// Draws `count` bytes at the pen with tabs at multiples of `tabwidth` from `margin`.
void ed_drawtextline(const char *p, long count, short tabwidth, short margin);
bool is_editor(const void *x);
void ed_print_free(t_ed *x);

} // namespace qib
