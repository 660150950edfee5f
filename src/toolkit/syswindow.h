// The program's own native windows: the system window list (newest first), making native
// windows of the four kinds, titles, and per-window idle and cursor tasks.
//
// Threads: main thread only.
#pragma once

#include <cstddef>

#include "toolkit/window.h"

namespace qib {

void syswindow_add(host::NativeWindow *w);
bool syswindow_inlist(host::NativeWindow *w);
void syswindow_show(host::NativeWindow *w);
void syswindow_hide(host::NativeWindow *w);
void syswindow_close(host::NativeWindow *w);
void syswindow_delete(host::NativeWindow *w);
// Walks the list from the newest: `it` starts at 0; answers null at the end.
t_wind *syswindow_first(size_t &it);
t_wind *syswindow_next(size_t &it);
void syswindow_do(void (*fn)(t_wind *w));
bool syswindow_isfloating(host::NativeWindow *w);
bool syswindow_isvisible(host::NativeWindow *w);
int syswindow_count();
void syswindow_move(host::NativeWindow *w, short h, short v, bool front);
void syswindow_size(host::NativeWindow *w, short width, short height, bool update);
void syswindow_modified(host::NativeWindow *w, bool flag);

// Makes the native window of a window object: behind `behind` (null = in front), content
// `rect` (global). Stores it in *out and answers 1 for a colour window, 0 otherwise.
short makewindow(host::NativeWindow *behind, const t_rect *rect, const char *title, short grow, short goaway,
                 short colour, short kind, short zoom, t_wind *w, host::NativeWindow **out);
void setwindowtitle(host::NativeWindow *w, const char *text);
void RedrawTitle(host::NativeWindow *w);

} // namespace qib
