// Ports and off-screen worlds. A port owns a pixel map (32-bit A,R,G,B bytes in memory,
// or 8-bit indices into a colour table) and the drawing state: origin, pen, colours,
// clip and visible regions, text state, and a dirty rectangle the host presents and
// clears through the flush hook. Windows of the host are ports too.
// Main thread only: the current port is process-wide state of the drawing thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gfx/region.h"
#include "platform/gfx/types.h"

namespace qib::gfx {

struct Picture;
struct Polygon;

struct PixMap {
    int16_t depth = 32;          // 32 or 8
    int width = 0, height = 0;   // in pixels
    int32_t rowBytes = 0;        // a multiple of 16, no flag bits
    std::vector<uint8_t> pixels; // height * rowBytes
    std::vector<RGBColor> ctab;  // 8-bit worlds: the colour of each index
    uint8_t *row(int y) { return pixels.data() + size_t(y) * size_t(rowBytes); }
    const uint8_t *row(int y) const { return pixels.data() + size_t(y) * size_t(rowBytes); }
};

struct PenState {
    Point pnLoc;
    Point pnSize{1, 1};
    int16_t pnMode = patCopy;
    Pattern pnPat = kBlackPat;
};

struct GrafPort {
    PixMap pm;
    Rect portRect;   // local coordinates
    Point pixOrigin; // the local coordinate of pixel (0, 0)
    Point globalPos; // the global coordinate of pixel (0, 0) (windows: set by the host)
    PenState pen;
    Pattern bkPat = kWhitePat;
    Pattern fillPat = kBlackPat;
    RGBColor fg = kBlack, bg = kWhite, opColor{0x8000, 0x8000, 0x8000};
    Region clipRgn; // local coordinates; wide open by default
    Region visRgn;  // local coordinates; the port rectangle by default
    int16_t txFont = 0, txFace = 0, txMode = srcOr, txSize = 0;
    int16_t ovalW = 0, ovalH = 0; // last round-rect corner size (pictures)
    int16_t penVis = 0;           // HidePen/ShowPen level; drawing shows at 0
    // Dirty pixels since the last flush, in pixel coordinates; empty when clean.
    int dirtyL = 0, dirtyT = 0, dirtyR = 0, dirtyB = 0;
    std::function<void(GrafPort &, const Rect &pixels)> flushHook;
    // A port made without pixels (NewGWorldWithoutPixels) calls this when a reader asks for them
    // (RequestPortPixels); its owner makes them and draws what they show.
    std::function<void(GrafPort &)> pixelsHook;
    // When set, text is handed here (the pen at its baseline start, the text in the port's
    // font, size and face) instead of being drawn, for a page that sets its text as text; the
    // pen still advances by the text's width.
    std::function<void(GrafPort &, Point at, const uint8_t *text, size_t len)> textHook;
    Picture *recording = nullptr;      // open picture
    Region *regionRecording = nullptr; // open region (OpenRgn)
    Polygon *polyRecording = nullptr;  // open polygon (OpenPoly)
    void *refCon = nullptr;

    bool dirty() const { return dirtyL < dirtyR && dirtyT < dirtyB; }
    void mark_dirty(int l, int t, int r, int b);
};

using GrafPtr = GrafPort *;
using CGrafPtr = GrafPort *;
using GWorldPtr = GrafPort *;
using WindowPtr = GrafPort *;
struct GDevice;
using GDHandle = GDevice *;

// A new port with its own pixels covering bounds (local coordinates), erased to the
// background colour. Answers memFullErr (no abort) when the pixels cannot be had and
// paramErr for depths other than 32 and 8 or an empty rectangle; ctab is used by 8-bit
// worlds (null gives a 256-entry default table). flags is ignored.
OSErr NewGWorld(GWorldPtr *out, int16_t depth, const Rect *bounds,
                const std::vector<RGBColor> *ctab = nullptr, GDHandle device = nullptr, uint32_t flags = 0);
void DisposeGWorld(GWorldPtr world);
// Resizes, keeping the pixels that stay inside (new pixels are erased); the port
// rectangle becomes bounds and the visible region follows it.
OSErr UpdateGWorld(GWorldPtr *world, int16_t depth, const Rect *bounds,
                   const std::vector<RGBColor> *ctab = nullptr, GDHandle device = nullptr,
                   uint32_t flags = 0);
// A port with every state of a world of these bounds but no pixel storage yet: drawing into it
// changes no pixel (its clip is empty) and costs no memory for them. UpdateGWorld keeps it so.
OSErr NewGWorldWithoutPixels(GWorldPtr *out, const Rect *bounds);
// Makes the pixels of a port that has none, erased to its background colour (noErr when it has
// them already).
OSErr MakePortPixels(GrafPort *port);
bool PortHasPixels(const GrafPort *port);
// Said by a reader about to read a port's pixels: a port without them calls its pixels hook.
void RequestPortPixels(GrafPort *port);
bool LockPixels(GrafPort *);
void UnlockPixels(GrafPort *);
PixMap *GetGWorldPixMap(GWorldPtr world);
PixMap *GetPortPixMap(CGrafPtr port);

// The current port (null before the first SetPort). Drawing with no current port does
// nothing.
void SetPort(GrafPtr port);
void GetPort(GrafPtr *port);
GrafPtr GetQDPort();
// Whether the port is a world that exists (made and not yet disposed of); false for null. The
// pointer is only compared, never read.
bool IsValidPort(const GrafPort *port);
void SetGWorld(CGrafPtr port, GDHandle device);
void GetGWorld(CGrafPtr *port, GDHandle *device);
GDHandle GetGDevice();
GDHandle GetMainDevice();
constexpr int16_t kScreenDepth = 32;

void SetOrigin(int16_t h, int16_t v);
void SetPortGlobalPosition(GrafPtr port, Point pixel0_global);
void LocalToGlobal(Point *pt);
void GlobalToLocal(Point *pt);
Rect *GetPortBounds(CGrafPtr port, Rect *r);
void PortSize(int16_t width, int16_t height);
void ClipRect(const Rect *r);
void SetClip(RgnHandle rgn);
void GetClip(RgnHandle rgn);
RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle out);
RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle out);
void SetPortVisibleRegion(CGrafPtr port, RgnHandle rgn);
void SetPortClipRegion(CGrafPtr port, RgnHandle rgn);

// Dirty tracking: the host presents what changed, then clears it.
void InvalPortRect(GrafPtr port, const Rect *local);
void QDFlushPortBuffer(CGrafPtr port,
                       RgnHandle = nullptr); // calls the flush hook with the dirty pixels, clears them
bool QDIsPortBufferDirty(CGrafPtr port);

// Pixel access for tests, snapshots and the host: colours as 8-bit-per-channel 0xRRGGBB.
uint32_t GetPixelRGB(const GrafPort *port, int x, int y); // pixel coordinates
void SetPixelRGB(GrafPort *port, int x, int y, uint32_t rgb);
void GetCPixel(int16_t h, int16_t v, RGBColor *c); // local coordinates of the current port
void SetCPixel(int16_t h, int16_t v, const RGBColor *c);

// Colour rules: 16 to 8 bits takes the high byte, 8 to 16 duplicates it; matching a
// colour to a table picks the nearest entry (squared distance), ties to the lowest index.
inline uint8_t c16to8(uint16_t c) { return uint8_t(c >> 8); }
inline uint16_t c8to16(uint8_t c) { return uint16_t(c << 8 | c); }
int nearest_index(const std::vector<RGBColor> &ctab, uint32_t rgb);
std::vector<RGBColor> default_ctab256();
int16_t Color2Index(const RGBColor *c);
void Index2Color(int32_t index, RGBColor *c);

} // namespace qib::gfx
