// Numbered cursors, pointer moves, the keyboard state and the screens. Cursors are switched only
// when the number changes (1 arrow, 2 wait: only recorded, 3 text, 4 hand, 5 cross, 6 pencil,
// 7 blank, 8 four-way grow, 9 two-way grow, 10 diagonal grow). The keys read the host's key map
// at the moment of the call. Screens are the host's, the first holding the menu bar; rectangles
// are global. Main thread only, except CmdPeriodDown (any thread: off the main thread it answers
// what the main thread last read).
#pragma once

#include <cstdint>

#include <qib/qib_toolkit.h>
#include <qib/qib_window.h>

#include "platform/host/host.h"
#include "platform/resources/resources.h"

extern "C" {

// Cursors.
void cursor_init(void);
void arrowcursor(void);
void waitcursor(void);
void editcursor(void);
void handcursor(void);
void crosscursor(void);
void pencilcursor(void);
void blankcursor(void);
void fourgrowcursor(void);
void twogrowcursor(void);
void diaggrowcursor(void);
void nocursor(void);
short isgrowcursor(void);
void MoveMouseTo(t_point pt);
void MoveToCenter(const t_rect *b);
void KeepMouseIn(const t_rect *r);

// Keys.
void InterruptGetKeys(unsigned char *k); // 16 bytes
short CurrentOptionKeysDown(void);
unsigned long UniqueTickCount(void);
short ThumbDecalage(void *scrollbar, t_point pt);
void EventStartHack(void);
void StartCursorCheckTask(void);
void StopCursorCheckTask(void);
void CursorVBL(void);
void CallCrsr(void);

// Screens.
short CountGDevices(void);
void ScreenRectOfPoint(t_point pt, t_rect *r);
short GetMostDevice(const t_rect *r); // the screen's index
void MostDeviceRect(t_rect *r);
void MostDeviceRectForPositioning(t_rect *r);
void MenuDeviceRect(t_rect *r);
short MaxPixelDepth(const t_rect *r);
short HitDeviceCount(const t_rect *r);
void NudgeOnScreen(t_rect *r);
void FullyOnAnyScreen(t_rect *r);
void FullyOnDeviceOf(t_rect *r, const t_rect *of);
void FullyOnDevicePoint(t_rect *r, short h, short v);
void GetGrayRegionScreenBounds(t_rect *r);
void MoveWindowOnScreen(void *nativewindow, short h, short v, short front);
void MoveWindowOnScreenWith(void *nativewindow, short h, short v, short x, short y, short front);
void MoveWindowOnMainScreen(void *nativewindow, short h, short v);
// The rectangle at the start of a window-template resource centred in the main screen (given the
// size first by the second); the changed template goes to the temporary resource file, which
// lookups search first.
void CenterWindowInMainScreen(uint32_t type, short id);
void CenterWindowInMainScreenAndResize(uint32_t type, short id, short width, short height);
void ToggleMenuBar(short show);
void MenuBarSuspend(void);
void MenuBarResume(void);

} // extern "C"

namespace qib {

// The cursor number last selected (0 for none), and the image a number shows (null when its
// resource is missing or it has none of its own: the arrow, the wait cursor).
short cursor_current();
const resources::CursorResource *cursor_image(short which);
// The first screen a rectangle touches, or null.
const host::Screen *screen_first_hit(const t_rect &r);

} // namespace qib
