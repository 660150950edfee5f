// Plain records of the drawing layer: rectangles, points, colours, patterns and the
// transfer-mode numbers. Coordinates from documents are 16-bit; arithmetic on them is
// done in int (or wider) so that widths and areas never overflow.
#pragma once

#include <cstdint>

namespace qib::gfx {

using OSErr = int16_t;
constexpr OSErr noErr = 0;
constexpr OSErr paramErr = -50;
constexpr OSErr memFullErr = -108;
constexpr OSErr pictureDataErr = -11005; // a picture that is truncated or malformed

struct Point {
    int16_t v = 0, h = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

// {top, left, bottom, right}: the right and bottom edges are outside the rectangle.
struct Rect {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const Rect &, const Rect &) = default;
    int width() const { return int(right) - int(left); }
    int height() const { return int(bottom) - int(top); }
};

struct RGBColor {
    uint16_t red = 0, green = 0, blue = 0;
    friend bool operator==(const RGBColor &, const RGBColor &) = default;
};

// 8x8 one-bit pattern, one byte per row, bit 7 leftmost.
struct Pattern {
    uint8_t pat[8] = {};
    friend bool operator==(const Pattern &, const Pattern &) = default;
};

constexpr Pattern kBlackPat{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
constexpr Pattern kWhitePat{{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Pattern kGrayPat{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
constexpr Pattern kLtGrayPat{{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}};
constexpr Pattern kDkGrayPat{{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}};

// Transfer modes.
enum : int16_t {
    srcCopy = 0,
    srcOr = 1,
    srcXor = 2,
    srcBic = 3,
    notSrcCopy = 4,
    notSrcOr = 5,
    notSrcXor = 6,
    notSrcBic = 7,
    patCopy = 8,
    patOr = 9,
    patXor = 10,
    patBic = 11,
    notPatCopy = 12,
    notPatOr = 13,
    notPatXor = 14,
    notPatBic = 15,
    blend = 32,
    addPin = 33,
    addOver = 34,
    subPin = 35,
    transparent = 36,
    addMax = 37,
    subOver = 38,
    adMin = 39,
    grayishTextOr = 49,
    hilite = 50,
    ditherCopy = 64,
};

// Text faces (bits).
enum : int16_t {
    normal = 0,
    bold = 1,
    italic = 2,
    underline = 4,
    outline = 8,
    shadow = 16,
    condense = 32,
    extend = 64
};

constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};

} // namespace qib::gfx
