// Copy-bits: pixels from a world or a one-bit image into a port, with scaling (nearest
// source pixel of each destination pixel), masks and every transfer mode; scrolling.
#include <algorithm>
#include <cstring>

#include "platform/gfx/draw.h"
#include "platform/gfx/picture.h"

namespace qib::gfx {

namespace raster {
// Copies pixels into a port by walking the destination rather than the source. for_dest_spans cuts
// the destination rectangle by the optional mask region and the port's clip, and hands out runs in
// local coordinates; subtracting pixOrigin turns these into pixel positions. Port sources go
// through copy_color, which moves whole runs when nothing needs converting and otherwise maps,
// reads, combines and writes pixel by pixel. One-bit sources use the same walk but choose between
// the port's foreground and background colours. ScrollRect and CopySmallBits act on the current
// port.
uint32_t combine_color(int16_t mode, uint32_t src, uint32_t dst, uint32_t op, uint32_t bg);
}

namespace {

using raster::rgb_of;

// Anything outside the bounds, or past the end of a row of rowBytes bytes, reads as a clear bit,
// so callers may pass mapped coordinates unchecked. The leftmost pixel is the high bit: px 10 is
// byte 1, mask 0x80 >> 2 = 0x20.
bool bit_at(const BitMap &bm, int x, int y)
{
    // x, y in the bitmap's own coordinates.
    int px = x - bm.bounds.left, py = y - bm.bounds.top;
    if (px < 0 || py < 0 || px >= bm.bounds.width() || py >= bm.bounds.height() || px >= bm.rowBytes * 8)
        return false;
    return bm.baseAddr[size_t(py) * size_t(bm.rowBytes) + size_t(px >> 3)] & (0x80 >> (px & 7));
}

// dlen must not be zero; both users reject empty rectangles first. With d0 = 10, dlen = 4, s0 = 0
// and slen = 2, destinations 10, 11, 12, 13 read sources 0, 0, 1, 1. For d inside the destination
// extent the result stays inside the source extent.
inline int map_coord(int d, int d0, int dlen, int s0, int slen)
{
    // Wide arithmetic: 16-bit extents multiply past 32 bits only for absurd sizes, but
    // the product of two differences can exceed 16 bits, so stay in int64.
    return s0 + int(int64_t(d - d0) * slen / dlen);
}

// Calls span(x0, x1, y) (local coordinates) for every run of destination pixels to be
// written, and marks the written area dirty.
template <class F> void for_dest_spans(GrafPort &dst, const Rect &dstRect, const Region *maskRgn, F span)
{
    Region shape = Region::rect(dstRect);
    if (maskRgn)
        shape = Region::intersect(shape, *maskRgn);
    shape = Region::intersect(shape, raster::clip_of(dst));
    if (shape.empty())
        return;
    // The rows of a band share one list of x edges, taken in pairs: start, then end, with the end
    // excluded.
    for (auto &band : shape.bands())
        for (int y = band.top; y < band.bottom; ++y)
            for (size_t k = 0; k + 1 < band.xs.size(); k += 2)
                span(band.xs[k], band.xs[k + 1], y);
    int l, t, r, b;
    shape.bounds(l, t, r, b);
    // mark_dirty takes pixel coordinates, hence the origin shift. The whole bounding box is
    // marked, even if span skipped some of its pixels.
    int ox = dst.pixOrigin.h, oy = dst.pixOrigin.v;
    dst.mark_dirty(l - ox, t - oy, r - ox, b - oy);
}

// Per pixel: put(x, y, pixel x, pixel y).
template <class F> void for_dest(GrafPort &dst, const Rect &dstRect, const Region *maskRgn, F put)
{
    int ox = dst.pixOrigin.h, oy = dst.pixOrigin.v;
    for_dest_spans(dst, dstRect, maskRgn, [&](int x0, int x1, int y) {
        for (int x = x0; x < x1; ++x)
            put(x, y, x - ox, y - oy);
    });
}

// Takes pixel positions, not local coordinates, and does not check them. An 8-bit index past the
// end of the colour table reads as black.
uint32_t read_rgb(const PixMap &pm, int px, int py)
{
    const uint8_t *row = pm.row(py);
    if (pm.depth == 8) {
        size_t i = row[px];
        return i < pm.ctab.size() ? rgb_of(pm.ctab[i]) : 0;
    }
    const uint8_t *p = row + 4 * px;
    return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// On an 8-bit map the colour is replaced by its nearest table entry, so reading the pixel back may
// give a different value.
void write_rgb(PixMap &pm, int px, int py, uint32_t rgb)
{
    uint8_t *row = pm.row(py);
    if (pm.depth == 8) {
        row[px] = uint8_t(nearest_index(pm.ctab, rgb));
        return;
    }
    uint8_t *p = row + 4 * px;
    p[0] = 0xFF, p[1] = uint8_t(rgb >> 16), p[2] = uint8_t(rgb >> 8), p[3] = uint8_t(rgb);
}

void copy_color(const GrafPort &srcPort, const BitMap *mask, GrafPort &dst, const Rect &sr, const Rect *mr,
                const Rect &dr, int16_t mode, const Region *maskRgn)
{
    if (sr.width() <= 0 || sr.height() <= 0 || dr.width() <= 0 || dr.height() <= 0)
        return;
    // Copying within one port reads from a snapshot so that overlap cannot smear.
    PixMap snapshot;
    const PixMap *spm = &srcPort.pm;
    if (&srcPort == &dst) {
        snapshot = srcPort.pm;
        spm = &snapshot;
    }
    uint32_t fg = rgb_of(dst.fg), bg = rgb_of(dst.bg), op = rgb_of(dst.opColor);
    int sox = srcPort.pixOrigin.h, soy = srcPort.pixOrigin.v;
    // Only a same-size, unmasked srcCopy between 32-bit maps can move bytes unchanged; any other
    // copy needs the per-pixel path below.
    bool plain = mode == srcCopy && !mask && spm->depth == 32 && dst.pm.depth == 32 &&
                 sr.width() == dr.width() && sr.height() == dr.height();
    (void)fg;
    if (plain) {
        // Unscaled copies move whole runs; the source may still be smaller than srcRect.
        int dox = dst.pixOrigin.h, doy = dst.pixOrigin.v;
        // Added to a destination coordinate, these give the source coordinate: sr.left = 30 and
        // dr.left = 10 make dx = 20, so x = 12 reads from 32.
        int dx = sr.left - dr.left, dy = sr.top - dr.top;
        for_dest_spans(dst, dr, maskRgn, [&](int x0, int x1, int y) {
            int spy = y + dy - soy;
            if (spy < 0 || spy >= spm->height)
                return;
            // Solves 0 <= x + dx - sox < width for x, so the run keeps only the pixels the source
            // map really holds.
            int a = std::max(x0, sox - dx), b = std::min(x1, sox + spm->width - dx);
            if (a >= b)
                return;
            std::memcpy(dst.pm.row(y - doy) + 4 * size_t(a - dox), spm->row(spy) + 4 * size_t(a + dx - sox),
                        4 * size_t(b - a));
        });
        return;
    }
    for_dest(dst, dr, maskRgn, [&](int x, int y, int px, int py) {
        int sx = map_coord(x, dr.left, dr.width(), sr.left, sr.width());
        int sy = map_coord(y, dr.top, dr.height(), sr.top, sr.height());
        int spx = sx - sox, spy = sy - soy;
        // Destination pixels whose source falls outside the source map keep their old value.
        if (spx < 0 || spy < 0 || spx >= spm->width || spy >= spm->height)
            return;
        if (mask && mr) {
            // The mask is mapped from the destination, not from the source, so maskRect may differ
            // in size from both other rectangles.
            int mx = map_coord(x, dr.left, dr.width(), mr->left, mr->width());
            int my = map_coord(y, dr.top, dr.height(), mr->top, mr->height());
            if (!bit_at(*mask, mx, my))
                return;
        }
        uint32_t s = read_rgb(*spm, spx, spy);
        write_rgb(dst.pm, px, py, raster::combine_color(mode, s, read_rgb(dst.pm, px, py), op, bg));
    });
}

} // namespace

void CopyBits(const GrafPort *src, GrafPort *dst, const Rect *srcRect, const Rect *dstRect, int16_t mode,
              RgnHandle maskRgn)
{
    if (!src || !dst || !srcRect || !dstRect)
        return;
    // Recording comes before the copy, so the recorder is handed the source before its pixels
    // change, even when src and dst are the same port.
    picture_record_copybits(*dst, *src, *srcRect, *dstRect, mode);
    copy_color(*src, nullptr, *dst, *srcRect, nullptr, *dstRect, mode, maskRgn);
}

void CopyBits(const BitMap *src, GrafPort *dst, const Rect *srcRect, const Rect *dstRect, int16_t mode,
              RgnHandle maskRgn)
{
    if (!src || !src->baseAddr || !dst || !srcRect || !dstRect)
        return;
    const Rect &sr = *srcRect, &dr = *dstRect;
    if (sr.width() <= 0 || sr.height() <= 0 || dr.width() <= 0 || dr.height() <= 0)
        return;
    uint32_t fg = rgb_of(dst->fg), bg = rgb_of(dst->bg), op = rgb_of(dst->opColor);
    for_dest(*dst, dr, maskRgn, [&](int x, int y, int px, int py) {
        int sx = map_coord(x, dr.left, dr.width(), sr.left, sr.width());
        int sy = map_coord(y, dr.top, dr.height(), sr.top, sr.height());
        // Source positions outside the bitmap's bounds count as clear bits, so under srcCopy they
        // paint the background colour.
        bool set = bit_at(*src, sx, sy);
        write_rgb(dst->pm, px, py, raster::combine_bit(mode, set, fg, bg, read_rgb(dst->pm, px, py), op));
    });
}

void CopyMask(const GrafPort *src, const BitMap *mask, GrafPort *dst, const Rect *srcRect,
              const Rect *maskRect, const Rect *dstRect)
{
    CopyDeepMask(src, mask, dst, srcRect, maskRect, dstRect, srcCopy, nullptr);
}

void CopyDeepMask(const GrafPort *src, const BitMap *mask, GrafPort *dst, const Rect *srcRect,
                  const Rect *maskRect, const Rect *dstRect, int16_t mode, RgnHandle maskRgn)
{
    if (!src || !dst || !srcRect || !dstRect)
        return;
    // With any part of the mask missing this becomes an unmasked copy, still limited by maskRgn.
    if (!mask || !mask->baseAddr || !maskRect) {
        copy_color(*src, nullptr, *dst, *srcRect, nullptr, *dstRect, mode, maskRgn);
        return;
    }
    copy_color(*src, mask, *dst, *srcRect, maskRect, *dstRect, mode, maskRgn);
}

void ScrollRect(const Rect *r, int16_t dh, int16_t dv, RgnHandle updateRgn)
{
    GrafPtr p = GetQDPort();
    // Emptied before the early returns, so the caller gets an empty region when nothing scrolls.
    if (updateRgn)
        *updateRgn = Region();
    if (!p || !r)
        return;
    Region area = Region::intersect(Region::rect(*r), raster::clip_of(*p));
    if (area.empty())
        return;
    Region moved = area;
    moved.offset(dh, dv);
    // Keeps only pixels whose source is inside area too. For columns 0..100 and dh = 10, moved is
    // 10..110, dest is 10..100, and 0..10 is left uncovered.
    Region dest = Region::intersect(area, moved);
    PixMap snap = p->pm;
    int ox = p->pixOrigin.h, oy = p->pixOrigin.v;
    for (auto &band : dest.bands())
        for (int y = band.top; y < band.bottom; ++y)
            for (size_t k = 0; k + 1 < band.xs.size(); k += 2) {
                int x0 = band.xs[k], x1 = band.xs[k + 1];
                // Raw bytes are moved, one or four per pixel, so 8-bit indexes pass through
                // without a colour lookup.
                int bpp = p->pm.depth / 8;
                std::memcpy(p->pm.row(y - oy) + size_t(x0 - ox) * bpp,
                            snap.row(y - dv - oy) + size_t(x0 - dh - ox) * bpp, size_t(x1 - x0) * bpp);
            }
    Region uncovered = Region::subtract(area, moved);
    int l, t, rr, b;
    area.bounds(l, t, rr, b);
    p->mark_dirty(l - ox, t - oy, rr - ox, b - oy);
    // Erasing goes through the clip once more; uncovered lies inside it already.
    raster::fill_region(*p, uncovered, p->bkPat, patCopy);
    // Moved out last, because the fill above still reads the region.
    if (updateRgn)
        *updateRgn = std::move(uncovered);
}

void CopySmallBits(const uint8_t *bits, int width, int height, int rowBytes, const Rect *dst, int16_t mode)
{
    GrafPtr p = GetQDPort();
    if (!p || !bits || !dst || width <= 0 || height <= 0)
        return;
    // The bitmap points at the caller's bytes without copying them, so they need to last only for
    // this call.
    BitMap bm{bits, int16_t(rowBytes), Rect{0, 0, int16_t(height), int16_t(width)}};
    CopyBits(&bm, p, &bm.bounds, dst, mode, nullptr);
}

// Reads 32 bytes from bits32: 16 rows of 2 bytes.
void PlotSICN16(const uint8_t *bits32, const Rect *dst, int16_t mode)
{
    CopySmallBits(bits32, 16, 16, 2, dst, mode);
}

} // namespace qib::gfx
