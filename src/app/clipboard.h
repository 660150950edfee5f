// The clipboard by classic type, over the host's clipboard by outside type: 'TEXT' is Mac Roman
// inside and UTF-8 text outside (carriage returns become line feeds on the way out only),
// 'PICT' is a picture inside and a PNG outside, 'qibB' (binbufs) and other types are private.
// Also the privately held picture, the copied-text flag and the suspend/resume bracket.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <qib/qib_window.h>

#include "platform/gfx/picture.h"

namespace qib {

extern short g_qib_resumed; // in the foreground (1 at load)

// The console's text onto the clipboard as 'TEXT' (size counts its zero byte), and binbufs in
// their binary form under 'qibB': what the kernel's and the message layer's upcalls take.
void clipboard_put_console_text(const char *bytes, std::size_t size);
void clipboard_put_binbuf(const std::string &bytes);
bool clipboard_get_binbuf(std::string &bytes);

// Patcher text as 'TEXT': put replaces the clipboard; get answers false when it holds no text.
void clipboard_puttext(const std::string &text);
bool clipboard_gettext(std::string &text);

// The size of the clipboard's data of `type` (0 when absent). With a handle, resizes it to that
// size (a failed resize answers 0), sets *offset to 0 and copies the data in.
long TheGetScrap(t_handle h, uint32_t type, long *offset);
// Adds `size` bytes of `data` as `type`; answers 0, or -1 for a picture or text that cannot
// be converted (nothing is put then).
short ThePutScrap(long size, uint32_t type, const void *data);
void TheZeroScrap();

// The private picture: recording starts in `rect` of the current port.
gfx::PicHandle pictbuf_open(const t_rect *rect);
void pictbuf_toscrap();
void clearcpybuf();
void t_suspend();
void t_resume();

// State for tests and the text widgets.
gfx::PicHandle clipboard_held_picture();
bool clipboard_have_text();
bool clipboard_put_back();

} // namespace qib
