// Patcher text on the clipboard: plain text in the patcher text format, read back whole, as the
// box text a copy left in it, or as the number of boxes it holds. The text goes to the program's
// clipboard through the patcher's upcalls. Main thread only.
#pragma once

#include <cstddef>
#include <string>

#include <qib/qib_message.h>

#include "patcher/patcher.h"

namespace qib {

// kind 0: the text looks like patcher text; 1: there is text; 2: there is a picture (never here).
bool clipboard_hasdatatype(int kind);
// The first position of needle in text at or after start, or -1. Reads only; a match may end at
// the last byte.
long clipboard_stringintext(const char *needle, const std::string &text, long start);
// The box text a copy left on the clipboard, into buffer (capacity bytes, always ended with a
// zero when capacity > 0); empty when there is none or its end marker is missing.
void clipboard_getcopytext(char *buffer, std::size_t capacity);
void clipboard_frombinbuf(t_binbuf *x);
// -1 without patcher text. Text without the version header is framed as a patcher when
// *wantpatcher is set; *wantpatcher tells whether the header was there.
long clipboard_tobinbuf(t_binbuf *x, short *wantpatcher);
// A new patcher from the clipboard's patcher text, shown; null when there is none.
t_patcher *clipboard_newfrom();
// How many boxes the clipboard holds, counting to 2.
long clipboard_objectcount();

} // namespace qib
