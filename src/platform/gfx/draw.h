// Drawing into the current port: pen, colours, rectangle helpers, shapes, lines,
// copy-bits and scrolling. The pixel model: the pen hangs below and right of its
// point; a shape's right and bottom edges are outside it; a frame lies inside its
// rectangle. Main thread only; with no current port every call does nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/port.h"

namespace qib::gfx {

// Pen.
void MoveTo(int16_t h, int16_t v);
void Move(int16_t dh, int16_t dv);
void LineTo(int16_t h, int16_t v);
void Line(int16_t dh, int16_t dv);
void PenSize(int16_t width, int16_t height);
void PenMode(int16_t mode);
void PenPat(const Pattern *pat);
void PenNormal();
void GetPen(Point *pt);
void GetPenState(PenState *state);
void SetPenState(const PenState *state);
void HidePen();
void ShowPen();
void BackPat(const Pattern *pat);

// Colour. Classic eight-colour constants for ForeColor/BackColor.
enum : int32_t {
    whiteColor = 30,
    blackColor = 33,
    yellowColor = 69,
    magentaColor = 137,
    redColor = 205,
    cyanColor = 273,
    greenColor = 341,
    blueColor = 409
};
void RGBForeColor(const RGBColor *c);
void RGBBackColor(const RGBColor *c);
void GetForeColor(RGBColor *c);
void GetBackColor(RGBColor *c);
void ForeColor(int32_t color);
void BackColor(int32_t color);
void OpColor(const RGBColor *c);

// Rectangle helpers.
void SetRect(Rect *r, int16_t left, int16_t top, int16_t right, int16_t bottom);
void OffsetRect(Rect *r, int16_t dh, int16_t dv);
void InsetRect(Rect *r, int16_t dh, int16_t dv);
bool SectRect(const Rect *a, const Rect *b, Rect *dst); // false (and dst empty) when they do not meet
void UnionRect(const Rect *a, const Rect *b, Rect *dst);
bool PtInRect(Point pt, const Rect *r);
bool EqualRect(const Rect *a, const Rect *b);
bool EmptyRect(const Rect *r);
void Pt2Rect(Point a, Point b, Rect *dst);
void SetPt(Point *pt, int16_t h, int16_t v);
void AddPt(Point src, Point *dst);
void SubPt(Point src, Point *dst);
bool EqualPt(Point a, Point b);

// Shapes. "Fill" takes its own pattern (in patCopy); "Erase" uses the background.
void FrameRect(const Rect *r);
void PaintRect(const Rect *r);
void EraseRect(const Rect *r);
void InvertRect(const Rect *r);
void FillRect(const Rect *r, const Pattern *pat);
void FrameRoundRect(const Rect *r, int16_t ovalWidth, int16_t ovalHeight);
void PaintRoundRect(const Rect *r, int16_t ovalWidth, int16_t ovalHeight);
void EraseRoundRect(const Rect *r, int16_t ovalWidth, int16_t ovalHeight);
void InvertRoundRect(const Rect *r, int16_t ovalWidth, int16_t ovalHeight);
void FillRoundRect(const Rect *r, int16_t ovalWidth, int16_t ovalHeight, const Pattern *pat);
void FrameOval(const Rect *r);
void PaintOval(const Rect *r);
void EraseOval(const Rect *r);
void InvertOval(const Rect *r);
void FillOval(const Rect *r, const Pattern *pat);
// Angles in degrees, 0 at twelve o'clock, positive clockwise; 45 meets the corner of r.
void FrameArc(const Rect *r, int16_t startAngle, int16_t arcAngle);
void PaintArc(const Rect *r, int16_t startAngle, int16_t arcAngle);
void EraseArc(const Rect *r, int16_t startAngle, int16_t arcAngle);
void InvertArc(const Rect *r, int16_t startAngle, int16_t arcAngle);
void FillArc(const Rect *r, int16_t startAngle, int16_t arcAngle, const Pattern *pat);

struct Polygon {
    Rect polyBBox;
    std::vector<Point> points;
};
using PolyHandle = Polygon *;
PolyHandle OpenPoly(); // records the LineTo/Line calls that follow until ClosePoly
void ClosePoly();
void KillPoly(PolyHandle poly);
void OffsetPoly(PolyHandle poly, int16_t dh, int16_t dv);
void FramePoly(PolyHandle poly);
void PaintPoly(PolyHandle poly); // even-odd rule, sampled at pixel centres
void ErasePoly(PolyHandle poly);
void InvertPoly(PolyHandle poly);
void FillPoly(PolyHandle poly, const Pattern *pat);

// OpenRgn collects the areas of shapes framed or painted until CloseRgn into rgn.
void OpenRgn();
void CloseRgn(RgnHandle rgn);
void FrameRgn(RgnHandle rgn);
void PaintRgn(RgnHandle rgn);
void EraseRgn(RgnHandle rgn);
void InvertRgn(RgnHandle rgn);
void FillRgn(RgnHandle rgn, const Pattern *pat);

// A one-bit image: bit 7 of each byte leftmost, bounds in the image's own coordinates.
struct BitMap {
    const uint8_t *baseAddr = nullptr;
    int16_t rowBytes = 0;
    Rect bounds;
};

// Copies srcRect of src to dstRect of dst, scaling to fit (nearest pixel), through the
// destination's clip and visible regions and, when given, maskRgn (dst local
// coordinates). Colour sources: srcCopy copies; srcOr, srcXor and srcBic treat dark as
// ink (black source ORs in, XOR inverts, BIC clears to the background); the arithmetic
// modes combine each channel. One-bit sources draw set bits in the foreground and clear
// bits in the background colour, through the pattern modes' rules.
void CopyBits(const GrafPort *src, GrafPort *dst, const Rect *srcRect, const Rect *dstRect, int16_t mode,
              RgnHandle maskRgn);
void CopyBits(const BitMap *src, GrafPort *dst, const Rect *srcRect, const Rect *dstRect, int16_t mode,
              RgnHandle maskRgn);
// Copies only where the one-bit mask (maskRect of mask, scaled like the source) is set.
void CopyMask(const GrafPort *src, const BitMap *mask, GrafPort *dst, const Rect *srcRect,
              const Rect *maskRect, const Rect *dstRect);
void CopyDeepMask(const GrafPort *src, const BitMap *mask, GrafPort *dst, const Rect *srcRect,
                  const Rect *maskRect, const Rect *dstRect, int16_t mode, RgnHandle maskRgn);

// Moves the pixels of r (clipped to the visible and clip regions) by (dh, dv), erases
// what was uncovered and answers it in updateRgn (may be null).
void ScrollRect(const Rect *r, int16_t dh, int16_t dv, RgnHandle updateRgn);

// Small one-bit images: a 16x16 icon (32 bytes), 8x8 and 9x9 bitmaps (2 bytes per row).
void PlotSICN16(const uint8_t *bits32, const Rect *dst, int16_t mode = srcCopy);
void CopySmallBits(const uint8_t *bits, int width, int height, int rowBytes, const Rect *dst, int16_t mode);

// Internal entry points shared with text and pictures.
namespace raster {
// The shape in local coordinates, clipped and drawn with pattern and mode.
void fill_region(GrafPort &port, const Region &shape, const Pattern &pat, int16_t mode);
void invert_region(GrafPort &port, const Region &shape);
Region clip_of(const GrafPort &port); // clip ∩ visible ∩ port rectangle, local coordinates
Region oval_region(const Rect &r);
Region rrect_region(const Rect &r, int ow, int oh);
Region arc_region(const Rect &r, int start, int arc, bool frame, Point pen, const Region *limit = nullptr);
Region poly_region(const Polygon &poly, const Region *limit = nullptr);
Region line_region(Point a, Point b, Point pen, const Region *limit = nullptr);
// Combines one pixel under a pattern-style mode (set is the source bit).
uint32_t combine_bit(int16_t mode, bool set, uint32_t fg, uint32_t bg, uint32_t dst, uint32_t op);
uint32_t rgb_of(const RGBColor &c);
} // namespace raster

} // namespace qib::gfx
