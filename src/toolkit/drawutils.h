// Small drawing routines the user interface draws with, into the current port: strings (of any
// length, cut to a width with an ellipsis, placed in a rectangle), pictures from resources or
// handles, rectangles by coordinates, rectangle and point geometry, copying between worlds and
// ports, dimmed and dulled colours, small one-bit icons and cursors, the text state, and thin
// accessors over ports, windows and regions. Strings are Mac Roman; length-prefixed strings are
// taken zero-terminated. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qib/qib_patcher.h>
#include <qib/qib_toolkit.h>
#include <qib/qib_window.h>

#include "platform/gfx/draw.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/port.h"
#include "platform/gfx/types.h"
#include "platform/host/host.h"
#include "platform/resources/resources.h"

extern "C" {

// Strings.
void drawlong(long n);
short swidth(const char *s);
void c_textbox(const char *s, const t_rect *r);
void textbox_right(const char *s, const t_rect *r);
void CheckDrawString(const char *s, short width);
void checkdrawstr(const char *s, short width);
void DotDrawString(const char *s, short width);
void dotdrawstr(const char *s, short width);
void CenterString(const char *s, const t_rect *r);
void RightString(const char *s, const t_rect *r);
void LeftString(const char *s, const t_rect *r);
void setsysfont(short *font, short *size);
void SetTextParams(short font, short face, short size);
void GetTextParams(void *port, short *font, short *face, short *size);

typedef struct textstate {
    short font, size, face, mode;
} t_textstate;
void GetTextState(t_textstate *s);
void SetTextState(const t_textstate *s);

// Rectangles by coordinates.
void t_drawrect(short left, short top, short right, short bottom);
void t_eraserect(short left, short top, short right, short bottom);
void t_invertrect(short left, short top, short right, short bottom);
void t_paintrect(short left, short top, short right, short bottom);
void FrameShadowRect(const t_rect *r);
void DrawGrayRect(const t_rect *r);
void SetHilite(void *color);

// Geometry.
void GlobalRect(t_rect *r);
void LocalRect(t_rect *r);
void CenterOfRect(const t_rect *r, t_point *pt);
short MidVRect(const t_rect *r);
short MidHRect(const t_rect *r);
long AreaRect(const t_rect *r);
void CenterRectInRect(t_rect *in, const t_rect *of);
void DiffRect(const t_rect *a, const t_rect *b, t_rect *res);
short DiffSizeRects(const t_rect *r1, const t_rect *r2);
short IsEmptyRect(const t_rect *r);
void SetEmptyRect(t_rect *r);
short RectInRect(const t_rect *r1, const t_rect *r2);
short AboutEqualRect(const t_rect *r1, const t_rect *r2, short margin);
short PtNearPt(t_point a, t_point b, short err);
void ConstrainPoint(t_point *pt, const t_rect *r);
long ConstrainL(long v, long l, long h);
void ConstrainLine(t_point *pt, short x, short y, short delta);
void ConstrainRect(t_rect *a, const t_rect *b, short margin);
void FutzRect(t_rect *a, const t_rect *b);

// Colours: 16-bit components.
long CompareComponents(long a, long b);
void DimColor(t_rgbcolor *c);
void DullColor(t_rgbcolor *c);
void Lighten(unsigned short *c);
void ColorInvertRect(const t_rect *r, short flag);
void ColorDisableRect(const t_rect *r, short flag);

// Small icons: 16x16 one-bit images of 32 bytes each in a handle.
short PlotSICN(char **sicn, short index, short h, short v);
short NumSICNsIn(char **h);
void AppendSICN(char **hnew, char **to);
typedef struct cursrecord {
    unsigned short data[16];
    unsigned short mask[16];
    t_point hotSpot;
} t_cursrecord;
short SICNToCursor(char **sicn, short index, t_cursrecord *curs);
void Copy9by9Bits(const unsigned char *which, const t_rect *dst, short mode);
void Copy8by8Bits(void *port, const unsigned char *which, const t_rect *dst, short mode);

// Accessors.
void ThePortRect(void *port, t_rect *r);
void ThePortVisRegionBox(void *port, t_rect *r);
void SetTheWindowPort(void *nativewindow);
void TheWindowRect(void *nativewindow, t_rect *r);
short TheWindowKind(void *nativewindow);
void TheInvalRect(void *nativewindow, const t_rect *r);
void *TheNextWindow(void *nativewindow);

// Pictures from the resources (and the temporary resource file above them).
void PicAt(short picID, short slopOffset, short top, short left, short eraseFlag);
void drawpic(short picID, short slopOffset, short left, short top, short erase);
void GetPictSize(short picID, short *width, short *height);

} // extern "C"

namespace qib {

// Regions and ports. The cached regions of ThePortVisRgn and ThePortClipRgn are refilled on each
// call; the caller never disposes of them.
void restoreclip(gfx::RgnHandle r);
void DrawGrayRgn(gfx::RgnHandle r);
gfx::PixMap *ThePortPixMap(gfx::GrafPtr port);
gfx::GrafPtr ThePortBits(gfx::GrafPtr port); // what CopyBits takes as a source or destination
gfx::RgnHandle ThePortVisRgn(gfx::GrafPtr port);
gfx::RgnHandle ThePortClipRgn(gfx::GrafPtr port);
gfx::RgnHandle TheWindowVisRgn(host::NativeWindow *w);
void TheControlRect(host::Control *c, t_rect *r);
void TheRegionRect(gfx::RgnHandle rgn, t_rect *r);
host::NativeWindow *TheDialogWindow(host::NativeWindow *dialog); // dialogs are windows here
// The part of `in` inside the current port copied into a new world (8 bits with ctab when the
// screen is deeper than 8 bits); *out is that part moved to (0, 0), *outsrc in port terms.
void GWorldFromScreen(gfx::GWorldPtr *world, const t_rect *in, t_rect *out, t_rect *outsrc,
                      const std::vector<gfx::RGBColor> *ctab);
// Adds every screen but the main one to a region.
void AppendOtherDeviceRects(gfx::RgnHandle rgn);

// Patterns made at start-up: grey, white and black.
extern gfx::Pattern g_qib_pat_gray, g_qib_pat_white, g_qib_pat_black;
void patterns_init();

// Pictures by handle and off-screen worlds.
void DrawPicAt(gfx::PicHandle pic, short left, short top, short slopOffset);
void DrawPicAtRel(gfx::PicHandle pic, short left, short top, short slopOffset);
void DrawPicAtRelRes(gfx::PicHandle pic, short left, short top, short slopOffset, t_rect *res);
void GWorldFromPict(gfx::GWorldPtr *world, short picID);
void CopyFromGWorld(gfx::GWorldPtr world, gfx::GrafPtr port, const t_rect *src, const t_rect *dst);
void CopyFromGWorldMask(gfx::GWorldPtr world, gfx::GrafPtr port, const gfx::BitMap *mask, const t_rect *src,
                        const t_rect *dst);
// Colour icons into the temporary resource file: the classic 'cicn' layout (pixel map, mask and
// one-bit bitmap records at 72 dots per inch, 82 bytes, then the mask bits, the mask again as the
// one-bit image, the colour table and the pixels) of `bounds` of the world with the one-bit mask
// (rows of (width + 15) / 16 * 2 bytes). The world is disposed of. ICSToCICNRsrc makes one
// 16 x scale pixels square from a small icon family; the program has none, so its mask is all
// set and its image blank.
constexpr uint32_t kTypeColorIcon = resources::fourcc("cicn");
void GWorldToCICN(gfx::GWorldPtr gw, gfx::PixMap *pm, const uint8_t *maskData, const t_rect *bounds,
                  short dstID);
void ICSToCICNRsrc(short src, short dst, short scale);

// Replaces *pic by a copy read back through the temporary resource file; left alone without one.
void superslow_hack_pictswap(gfx::PicHandle *pic);

// A picture's bytes by id: the temporary resource file first, then the program's table.
bool picture_bytes(short id, std::string &bytes);

} // namespace qib
