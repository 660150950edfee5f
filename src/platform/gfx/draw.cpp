// The rasteriser: every shape becomes a region in local coordinates, is clipped to the
// port, and its spans are combined with the destination pixel by pixel under the
// transfer mode. Patterns are aligned to the pixel grid of the port's pixel map.
#include "platform/gfx/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/picture.h"

namespace qib::gfx {

namespace raster {

// Draws lines, rectangles, ovals, arcs, polygons and regions into the current port, and keeps that
// port's pen, colours and patterns. A shape call passes a verb to a do_ function, which reports it
// to the picture recorder, builds a region and gives it to apply. There it either joins an open
// region recording or is painted by fill_region or invert_region, which clip it, shift it by
// pixOrigin into pixel coordinates and mark the touched box dirty. LineTo has its own path: it may
// extend an open polygon, write pixels directly or fall back to a region. Calls made without a
// current port do nothing.
uint32_t rgb_of(const RGBColor &c)
{
    return uint32_t(c16to8(c.red)) << 16 | uint32_t(c16to8(c.green)) << 8 | c16to8(c.blue);
}

namespace {

inline int ch(uint32_t v, int s) { return int(v >> s & 0xFF); }
inline uint32_t pack(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// f gets the source channel, the destination channel and the shift, which lets it pick the
// matching channel of the op colour. It must return 0..255, because pack does not mask and a
// larger value would spill into the next channel.
template <class F> uint32_t per_channel(uint32_t s, uint32_t d, F f)
{
    return pack(f(ch(s, 16), ch(d, 16), 16), f(ch(s, 8), ch(d, 8), 8), f(ch(s, 0), ch(d, 0), 0));
}

} // namespace

// Arithmetic modes: s is the source colour, d the destination, op the port's op colour.
uint32_t arith(int16_t mode, uint32_t s, uint32_t d, uint32_t op, uint32_t bg)
{
    switch (mode) {
    case blend:
        // The op channel is the weight of the source: 255 gives the source, 0 the destination.
        // With a = 200, b = 100 and op = 128 the result is 100 + 12800 / 255 = 150.
        return per_channel(s, d, [op](int a, int b, int sh) { return b + (a - b) * ch(op, sh) / 255; });
    case addPin:
        // The op channel is a ceiling on the sum: 200 + 100 under a ceiling of 255 gives 255.
        return per_channel(s, d, [op](int a, int b, int sh) { return std::min(a + b, ch(op, sh)); });
    case addOver:
        // Wraps instead of pinning: 200 + 100 = 300 becomes 44.
        return per_channel(s, d, [](int a, int b, int) { return (a + b) & 0xFF; });
    case subPin:
        // The source is taken from the destination and the op channel is the floor: 50 - 80 with a
        // floor of 0 gives 0.
        return per_channel(s, d, [op](int a, int b, int sh) { return std::max(b - a, ch(op, sh)); });
    case transparent:
        // Compares the whole colour, so a source that differs from the background in one channel
        // is still copied.
        return s == bg ? d : s;
    case addMax:
        return per_channel(s, d, [](int a, int b, int) { return std::max(a, b); });
    case subOver:
        // Wraps below zero: 50 - 80 = -30 becomes 226.
        return per_channel(s, d, [](int a, int b, int) { return (b - a) & 0xFF; });
    case adMin:
        return per_channel(s, d, [](int a, int b, int) { return std::min(a, b); });
    default:
        return s;
    }
}

uint32_t combine_bit(int16_t mode, bool set, uint32_t fg, uint32_t bg, uint32_t dst, uint32_t op)
{
    // Tested before the low bits are looked at, since those bits carry no copy, or, xor or clear
    // meaning in an arithmetic mode. A set bit supplies the foreground as source colour, a clear
    // bit the background.
    if (mode >= blend && mode <= adMin)
        return arith(mode, set ? fg : bg, dst, op, bg);
    if (mode == hilite)
        return set ? dst ^ 0xFFFFFF : dst;
    if (mode == ditherCopy || mode == grayishTextOr)
        mode = mode == ditherCopy ? srcCopy : srcOr;
    // Bit 4 marks the "not" variants. Flipping the bit here lets the four cases below serve both
    // forms, for source and pattern modes alike.
    if (mode & 4)
        set = !set;
    // The low two bits pick the operation: copy, or, xor, clear. Apart from copy, a clear bit
    // leaves the destination as it was.
    switch (mode & 3) {
    case 0:
        return set ? fg : bg;
    case 1:
        return set ? fg : dst;
    case 2:
        return set ? dst ^ 0xFFFFFF : dst;
    default:
        return set ? bg : dst;
    }
}

// A colour source pixel under a source mode; dark counts as ink.
uint32_t combine_color(int16_t mode, uint32_t src, uint32_t dst, uint32_t op, uint32_t bg)
{
    if (mode >= blend && mode <= adMin)
        return arith(mode, src, dst, op, bg);
    // Whatever differs from the background colour counts as ink and inverts the destination.
    if (mode == hilite)
        return src != bg ? dst ^ 0xFFFFFF : dst;
    if (mode == ditherCopy)
        mode = srcCopy;
    if (mode & 4)
        src ^= 0xFFFFFF;
    switch (mode & 3) {
    case 0:
        return src;
    case 1:
        // A white source leaves the destination alone and a black one gives black; colours in
        // between work bit by bit.
        return src & dst;
    case 2:
        // The source is complemented first so that black inverts the destination and white leaves
        // it unchanged.
        return dst ^ (~src & 0xFFFFFF);
    default:
        // A black source turns the pixel white, and a white one leaves it.
        return dst | (~src & 0xFFFFFF);
    }
}

namespace {

// Takes the row pointer rather than y, so span loops look the row up once. An index beyond the
// colour table reads as black.
inline uint32_t read_px(const PixMap &pm, const uint8_t *row, int x)
{
    if (pm.depth == 8) {
        size_t i = row[x];
        return i < pm.ctab.size() ? rgb_of(pm.ctab[i]) : 0;
    }
    const uint8_t *p = row + 4 * x;
    return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Must use the same layout as read_px: byte 0 is written as 0xFF and the colour follows as red,
// green, blue.
inline void write_px(PixMap &pm, uint8_t *row, int x, uint32_t rgb)
{
    if (pm.depth == 8) {
        row[x] = uint8_t(nearest_index(pm.ctab, rgb));
        return;
    }
    uint8_t *p = row + 4 * x;
    p[0] = 0xFF, p[1] = uint8_t(rgb >> 16), p[2] = uint8_t(rgb >> 8), p[3] = uint8_t(rgb);
}

// Calls f(pixel x0, x1, pixel y) for each span of the clipped shape.
template <class F> void for_spans(GrafPort &p, const Region &shape, F f)
{
    // The callbacks index rows without checks of their own, so this intersection is what keeps
    // them inside the pixel map.
    Region clipped = Region::intersect(shape, clip_of(p));
    if (clipped.empty())
        return;
    // Bands are in local coordinates; f receives pixel coordinates, which the pattern alignment in
    // fill_region depends on.
    int ox = p.pixOrigin.h, oy = p.pixOrigin.v;
    for (auto &band : clipped.bands()) {
        for (int y = band.top; y < band.bottom; ++y)
            for (size_t k = 0; k + 1 < band.xs.size(); k += 2)
                f(band.xs[k] - ox, band.xs[k + 1] - ox, y - oy);
    }
    int l, t, r, b;
    clipped.bounds(l, t, r, b);
    p.mark_dirty(l - ox, t - oy, r - ox, b - oy);
}

} // namespace

// The drawable area in local coordinates: clip region, visible region, port rectangle and pixel
// map, all intersected. Code that writes pixels relies on it as its bounds check.
Region clip_of(const GrafPort &p)
{
    Region r = Region::intersect(p.clipRgn, p.visRgn);
    r = Region::intersect(r, Region::rect(p.portRect));
    // Never outside the pixels, whatever the regions say.
    Region pix =
        Region::rect(p.pixOrigin.h, p.pixOrigin.v, p.pixOrigin.h + p.pm.width, p.pixOrigin.v + p.pm.height);
    return Region::intersect(r, pix);
}

void fill_region(GrafPort &p, const Region &shape, const Pattern &pat, int16_t mode)
{
    uint32_t fg = rgb_of(p.fg), bg = rgb_of(p.bg), op = rgb_of(p.opColor);
    // Copy modes on 32-bit pixels need no read of the destination: each pixel is the foreground
    // or the background colour as the pattern bit (inverted by the "not" modes) says.
    bool fast = p.pm.depth == 32 && ((mode & ~4) == patCopy || (mode & ~4) == srcCopy);
    // Ready-made pixels in the byte order that write_px uses for 32-bit maps.
    const uint8_t on[4] = {0xFF, uint8_t(fg >> 16), uint8_t(fg >> 8), uint8_t(fg)};
    const uint8_t off[4] = {0xFF, uint8_t(bg >> 16), uint8_t(bg >> 8), uint8_t(bg)};
    PixMap &pm = p.pm;
    for_spans(p, shape, [&](int x0, int x1, int y) {
        uint8_t *row = pm.row(y);
        uint8_t bits = pat.pat[y & 7];
        if (fast) {
            // Inverting the whole pattern row once has the same effect as the per-bit flip in
            // combine_bit, so the fast and slow paths agree.
            if (mode & 4)
                bits = uint8_t(~bits);
            // A solid row needs no bit test per pixel. Bits are already inverted here, so 0xFF
            // means foreground and 0 background for the "not" modes too.
            if (bits == 0xFF || bits == 0) {
                const uint8_t *px = bits ? on : off;
                for (int x = x0; x < x1; ++x)
                    std::memcpy(row + 4 * x, px, 4);
                return;
            }
            for (int x = x0; x < x1; ++x)
                std::memcpy(row + 4 * x, bits & (0x80 >> (x & 7)) ? on : off, 4);
            return;
        }
        for (int x = x0; x < x1; ++x) {
            bool set = bits & (0x80 >> (x & 7));
            write_px(pm, row, x, combine_bit(mode, set, fg, bg, read_px(pm, row, x), op));
        }
    });
}

// On 32-bit pixels a second call restores the colours. On 8-bit pixels the complement is snapped
// to the nearest table colour, so the round trip depends on the table.
void invert_region(GrafPort &p, const Region &shape)
{
    PixMap &pm = p.pm;
    for_spans(p, shape, [&](int x0, int x1, int y) {
        uint8_t *row = pm.row(y);
        for (int x = x0; x < x1; ++x)
            write_px(pm, row, x, read_px(pm, row, x) ^ 0xFFFFFF);
    });
}

Region oval_region(const Rect &r)
{
    int w = r.width(), h = r.height();
    if (w <= 0 || h <= 0)
        return {};
    // One edge list per row; a row left empty has no pixels.
    std::vector<std::vector<int>> rows(static_cast<size_t>(h));
    double a = w / 2.0, b = h / 2.0;
    for (int i = 0; i < h; ++i) {
        // Measures the row at its centre, scaled so that the oval's top and bottom are -1 and 1.
        double dy = (i + 0.5 - b) / b;
        double q = 1.0 - dy * dy;
        if (q <= 0)
            continue;
        double hw = a * std::sqrt(q);
        // The same inset is used on both sides, which keeps the oval symmetric. For an 8 by 8
        // oval, row 0 has dy = -0.875 and hw of about 1.94, so the inset is 2 and the row covers
        // columns 2 to 5.
        int inset = int(std::lround(a - hw));
        int x0 = r.left + inset, x1 = r.right - inset;
        if (x0 < x1)
            rows[size_t(i)] = {x0, x1};
    }
    return Region::from_rows(r.top, rows);
}

Region rrect_region(const Rect &r, int ow, int oh)
{
    int w = r.width(), h = r.height();
    if (w <= 0 || h <= 0)
        return {};
    // Corner sizes are full diameters and cannot exceed the rectangle. Negative values, which
    // framing with a thick pen can pass in, become 0 and so give square corners below.
    ow = std::clamp(ow, 0, w);
    oh = std::clamp(oh, 0, h);
    if (ow < 2 || oh < 2)
        return Region::rect(r);
    // The corners are taken from an oval of the corner size, so they match what oval_region draws.
    // Only the left edge of each row is kept, as the distance to cut from both sides.
    Region corner = oval_region(Rect{0, 0, int16_t(oh), int16_t(ow)});
    std::vector<int> insets(size_t(oh), 0);
    for (auto &band : corner.bands())
        for (int y = band.top; y < band.bottom; ++y)
            insets[size_t(y)] = band.xs.front();
    std::vector<std::vector<int>> rows(static_cast<size_t>(h));
    int half = oh / 2;
    for (int i = 0; i < h; ++i) {
        int inset = 0;
        // Top rows use the upper half of the oval, bottom rows the lower half, and rows between
        // have no inset. With oh = 6 and h = 20, rows 0..2 use insets 0..2 and rows 17..19 use
        // insets 3..5.
        if (i < half)
            inset = insets[size_t(i)];
        else if (h - 1 - i < half)
            inset = insets[size_t(oh - (h - i))];
        int x0 = r.left + inset, x1 = r.right - inset;
        if (x0 < x1)
            rows[size_t(i)] = {x0, x1};
    }
    return Region::from_rows(r.top, rows);
}

Region arc_region(const Rect &r, int start, int arc, bool frame, Point pen, const Region *limit)
{
    Region base = oval_region(r);
    if (limit)
        base = Region::intersect(base, *limit); // the angle test is per pixel: only where it can show
    if (frame) {
        // A frame is the oval minus a second oval inset by the pen. When the pen leaves no room
        // inside, the subtraction is skipped and the shape stays solid.
        Rect in{int16_t(r.top + pen.v), int16_t(r.left + pen.h), int16_t(r.bottom - pen.v),
                int16_t(r.right - pen.h)};
        if (in.width() > 0 && in.height() > 0)
            base = Region::subtract(base, oval_region(in));
    }
    // A negative sweep is turned into the same wedge with a positive one: start 90, arc -30
    // becomes start 60, arc 30.
    if (arc < 0) {
        start += arc;
        arc = -arc;
    }
    if (arc >= 360)
        return base;
    // Brings the start into 0..359, also for negative input, where % alone stays negative: -90
    // becomes 270.
    start = ((start % 360) + 360) % 360;
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    double a = r.width() / 2.0, b = r.height() / 2.0;
    std::vector<std::vector<int>> rows(static_cast<size_t>(std::max(r.height(), 0)));
    for (auto &band : base.bands())
        for (int y = band.top; y < band.bottom; ++y) {
            auto &row = rows[size_t(y - r.top)];
            for (size_t k = 0; k + 1 < band.xs.size(); k += 2)
                for (int x = band.xs[k]; x < band.xs[k + 1]; ++x) {
                    // Dividing by the half-axes measures the angle on a unit circle, so 45 degrees
                    // points at the top right corner of the rectangle even when it is not square.
                    double dx = (x + 0.5 - cx) / a, dy = (y + 0.5 - cy) / b;
                    // With these arguments 0 is straight up and angles grow clockwise, so a point
                    // to the right of the centre is at 90.
                    double ang = std::atan2(dx, -dy) * (180.0 / 3.14159265358979323846);
                    if (ang < 0)
                        ang += 360.0;
                    // The angle past the start, wrapped so that a wedge may cross the top: start
                    // 350, arc 20 and angle 5 give -345, then 15, which is inside.
                    double rel = ang - start;
                    if (rel < 0)
                        rel += 360.0;
                    // The end angle is excluded, so wedges 0..90 and 90..180 share no pixel.
                    if (rel < arc) {
                        // Extends the last run when the pixel touches it; otherwise a new start
                        // and end pair is opened.
                        if (!row.empty() && row.back() == x)
                            row.back() = x + 1;
                        else {
                            row.push_back(x);
                            row.push_back(x + 1);
                        }
                    }
                }
        }
    return Region::from_rows(r.top, rows);
}

Region poly_region(const Polygon &poly, const Region *limit)
{
    const auto &pts = poly.points;
    if (pts.size() < 3)
        return {};
    int top = INT32_MAX, bottom = INT32_MIN;
    for (auto &p : pts) {
        top = std::min(top, int(p.v));
        bottom = std::max(bottom, int(p.v));
    }
    if (limit) {
        // Rows outside the clip cannot show; scanning them costs points x rows.
        int l, t, r, b;
        limit->bounds(l, t, r, b);
        top = std::max(top, t);
        bottom = std::min(bottom, b);
        if (top >= bottom)
            return {};
    }
    std::vector<std::vector<int>> rows(static_cast<size_t>(bottom - top));
    std::vector<double> xs;
    for (int y = top; y < bottom; ++y) {
        // Vertices have whole coordinates, so a scan line through the row centre never passes
        // through one, and each crossing is counted once.
        double sy = y + 0.5;
        xs.clear();
        for (size_t i = 0; i < pts.size(); ++i) {
            // The modulo joins the last point to the first, so the outline is closed even when the
            // caller did not close it.
            Point a = pts[i], b = pts[(i + 1) % pts.size()];
            // Skips edges with both ends on the same side of the scan line. Horizontal edges are
            // among them, so the division below cannot be by zero.
            if ((a.v <= sy) == (b.v <= sy))
                continue;
            xs.push_back(a.h + (sy - a.v) * double(b.h - a.h) / double(b.v - a.v));
        }
        std::sort(xs.begin(), xs.end());
        auto &row = rows[size_t(y - top)];
        // Sorted crossings are taken in pairs, which fills by the even-odd rule: a part enclosed
        // twice is a hole.
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            // A pixel belongs to the run when its centre lies between the crossings, left one
            // included. A crossing at 2.5 starts at pixel 2, one at 2.6 at pixel 3.
            int x0 = int(std::ceil(xs[k] - 0.5)), x1 = int(std::ceil(xs[k + 1] - 0.5));
            if (x0 >= x1)
                continue;
            // Rounding can make neighbouring runs touch; joining them keeps the row's edges in
            // rising order.
            if (!row.empty() && row.back() >= x0)
                row.back() = std::max(row.back(), x1);
            else {
                row.push_back(x0);
                row.push_back(x1);
            }
        }
    }
    return Region::from_rows(top, rows);
}

namespace {

// The rows a line drawn with the pen covers, within rows [top, bottom): f(y, x0, x1) for each
// row with pixels, x1 outside.
template <class F> void line_rows(Point a, Point b, Point pen, int64_t top, int64_t bottom, F f)
{
    int pw = pen.h, ph = pen.v;
    if (pw <= 0 || ph <= 0)
        return;
    int64_t x0 = a.h, y0 = a.v, x1 = b.h, y1 = b.v;
    // Makes the line run downwards, so row offsets are never negative; sx keeps the horizontal
    // direction.
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    // The thin line's points in closed form (each minor coordinate rounded half up from
    // the exact line), so any row's run is found without walking the line: cost follows
    // the rows that can show, not the line's length.
    int64_t dy = y1 - y0, adx = x1 > x0 ? x1 - x0 : x0 - x1, sx = x1 >= x0 ? 1 : -1;
    auto run = [&](int64_t k, int64_t &lo, int64_t &hi) { // k: row offset 0..dy
        int64_t i0, i1;
        if (dy == 0) {
            i0 = 0, i1 = adx;
        } else if (adx >= dy) {
            // First step along x whose rounded row is kk, that is the ceiling of (kk - 1/2) * adx
            // / dy. With adx = 10 and dy = 2, first(1) = 3 and first(2) = 8, so the rows hold
            // steps 0..2, 3..7 and 8..10.
            auto first = [&](int64_t kk) {
                if (kk <= 0)
                    return int64_t(0);
                int64_t num = (2 * kk - 1) * adx, den = 2 * dy;
                return std::min<int64_t>(adx + 1, (num + den - 1) / den);
            };
            i0 = first(k), i1 = k == dy ? adx : first(k + 1) - 1;
        } else {
            // A steep line has one step per row, k * adx / dy rounded half up: adx = 1, dy = 2, k
            // = 1 gives 1.
            i0 = i1 = (2 * k * adx + dy) / (2 * dy);
        }
        int64_t xa = x0 + sx * i0, xb = x0 + sx * i1;
        lo = std::min(xa, xb), hi = std::max(xa, xb);
    };
    // The pen hangs below and to the right of its point, so the last row covered is y1 + ph - 1.
    int64_t rowsTop = std::max<int64_t>(y0, top), rowsBottom = std::min<int64_t>(y1 + ph, bottom);
    for (int64_t y = rowsTop; y < rowsBottom; ++y) {
        // Line rows whose pen reaches y; x moves one way, so the extremes are at the ends.
        int64_t k0 = std::max<int64_t>(0, y - y0 - ph + 1), k1 = std::min<int64_t>(dy, y - y0);
        if (k0 > k1)
            continue;
        int64_t l0, h0, l1, h1;
        run(k0, l0, h0);
        run(k1, l1, h1);
        // Adding the pen width once to the rightmost point also makes the right edge exclusive.
        int64_t l = std::min(l0, l1), h = std::max(h0, h1) + pw;
        f(y, int(std::clamp<int64_t>(l, INT32_MIN / 2, INT32_MAX / 2)),
          int(std::clamp<int64_t>(h, INT32_MIN / 2, INT32_MAX / 2)));
    }
}

} // namespace

Region line_region(Point a, Point b, Point pen, const Region *limit)
{
    // Only the rows of limit are used; columns are left uncut, and fill_region clips them later.
    int64_t top = INT64_MIN, bottom = INT64_MAX;
    if (limit) {
        int l, t, r, bt;
        limit->bounds(l, t, r, bt);
        top = t;
        bottom = bt;
    }
    int64_t first = INT64_MIN;
    std::vector<std::vector<int>> rows;
    line_rows(a, b, pen, top, bottom, [&](int64_t y, int x0, int x1) {
        if (first == INT64_MIN)
            first = y;
        // line_rows reports rows from top to bottom, so the list only grows, and index 0 is the
        // first row that had pixels.
        rows.resize(static_cast<size_t>(y - first + 1));
        rows.back() = {x0, x1};
    });
    if (rows.empty())
        return {};
    return Region::from_rows(int(first), rows);
}

namespace {

// Returns false when the line needs the general region path. True means the line is dealt with,
// even when nothing of it fell inside the clip.
bool draw_line_direct(GrafPort &p, Point a, Point b, const Region &clip)
{
    const int16_t mode = p.pen.pnMode;
    if (p.pm.depth != 32 || ((mode & ~4) != patCopy && (mode & ~4) != srcCopy) || !clip.is_rect())
        return false;
    const Region::Band &box = clip.bands()[0];
    const int cl = box.xs[0], cr = box.xs[1];
    uint32_t fg = rgb_of(p.fg), bg = rgb_of(p.bg);
    const uint8_t on[4] = {0xFF, uint8_t(fg >> 16), uint8_t(fg >> 8), uint8_t(fg)};
    const uint8_t off[4] = {0xFF, uint8_t(bg >> 16), uint8_t(bg >> 8), uint8_t(bg)};
    const int ox = p.pixOrigin.h, oy = p.pixOrigin.v;
    // Starts as an inverted box, so dl < dr holds afterwards only if some row was written.
    int dl = INT32_MAX, dt = INT32_MAX, dr = INT32_MIN, db = INT32_MIN;
    line_rows(a, b, p.pen.pnSize, box.top, box.bottom, [&](int64_t y64, int x0, int x1) {
        // line_rows limits rows only, so the columns must be cut to the clip before any pixel is
        // written.
        x0 = std::max(x0, cl);
        x1 = std::min(x1, cr);
        if (x0 >= x1)
            return;
        const int y = int(y64);
        dl = std::min(dl, x0), dr = std::max(dr, x1), dt = std::min(dt, y), db = std::max(db, y + 1);
        uint8_t *row = p.pm.row(y - oy);
        // The pattern is indexed by pixel coordinates as in fill_region, so a line looks the same
        // whichever path draws it.
        uint8_t bits = p.pen.pnPat.pat[(y - oy) & 7];
        if (mode & 4)
            bits = uint8_t(~bits);
        for (int x = x0 - ox; x < x1 - ox; ++x)
            std::memcpy(row + 4 * x, bits & (0x80 >> (x & 7)) ? on : off, 4);
    });
    if (dl < dr)
        p.mark_dirty(dl - ox, dt - oy, dr - ox, db - oy);
    return true;
}

} // namespace

} // namespace raster

using namespace raster;

namespace {

// The values are added to a base code for each shape when recording a picture (0x30 for
// rectangles, 0x40 for round rectangles), so they must not be renumbered.
enum Verb { kFrame = 0, kPaint = 1, kErase = 2, kInvert = 3, kFill = 4 };

GrafPtr cur() { return GetQDPort(); }

bool pen_draws(const GrafPort &p) { return p.penVis >= 0 && p.pen.pnSize.h > 0 && p.pen.pnSize.v > 0; }

// Applies a verb to a region already built; frames are built by the caller.
void apply(GrafPort &p, Verb verb, const Region &shape, const Pattern *pat)
{
    // While a region is being recorded nothing is painted: frame and paint add their shape to it,
    // and the other verbs are dropped.
    if (p.regionRecording) {
        if (verb == kFrame || verb == kPaint)
            *p.regionRecording = Region::unite(*p.regionRecording, shape);
        return;
    }
    switch (verb) {
    // Frame and paint fill alike, because the caller has already cut the inside out of a frame.
    case kFrame:
    case kPaint:
        if (pen_draws(p))
            fill_region(p, shape, p.pen.pnPat, p.pen.pnMode);
        break;
    case kErase:
        fill_region(p, shape, p.bkPat, patCopy);
        break;
    case kInvert:
        invert_region(p, shape);
        break;
    case kFill:
        // A missing fill pattern means solid black.
        fill_region(p, shape, pat ? *pat : kBlackPat, patCopy);
        break;
    }
}

// The result may be turned inside out when the pen is thicker than half the rectangle, so callers
// test it with is_empty before subtracting.
Rect inset_by_pen(const Rect &r, const GrafPort &p)
{
    return Rect{int16_t(r.top + p.pen.pnSize.v), int16_t(r.left + p.pen.pnSize.h),
                int16_t(r.bottom - p.pen.pnSize.v), int16_t(r.right - p.pen.pnSize.h)};
}

bool is_empty(const Rect &r) { return r.left >= r.right || r.top >= r.bottom; }

void do_rect(Verb verb, const Rect *r, const Pattern *pat)
{
    GrafPtr p = cur();
    if (!p || !r)
        return;
    picture_record_shape(*p, 0x30 + verb, *r, 0, 0, pat);
    Region shape = Region::rect(*r);
    // The inside is cut out only for painting. In a region recording, a framed rectangle stands
    // for its whole area.
    if (verb == kFrame && !p->regionRecording) {
        Rect in = inset_by_pen(*r, *p);
        if (!is_empty(in))
            shape = Region::subtract(shape, Region::rect(in));
    }
    apply(*p, verb, shape, pat);
}

void do_rrect(Verb verb, const Rect *r, int ow, int oh, const Pattern *pat)
{
    GrafPtr p = cur();
    if (!p || !r)
        return;
    p->ovalW = int16_t(ow), p->ovalH = int16_t(oh);
    picture_record_shape(*p, 0x40 + verb, *r, ow, oh, pat);
    Region shape = rrect_region(*r, ow, oh);
    if (verb == kFrame && !p->regionRecording) {
        // The inner corners shrink by the pen on both sides: a 16-wide corner with a pen 2 wide
        // becomes 12. rrect_region clamps the result if it falls below zero.
        Rect in = inset_by_pen(*r, *p);
        if (!is_empty(in))
            shape =
                Region::subtract(shape, rrect_region(in, ow - 2 * p->pen.pnSize.h, oh - 2 * p->pen.pnSize.v));
    }
    apply(*p, verb, shape, pat);
}

void do_oval(Verb verb, const Rect *r, const Pattern *pat)
{
    GrafPtr p = cur();
    if (!p || !r)
        return;
    picture_record_shape(*p, 0x50 + verb, *r, 0, 0, pat);
    Region shape = oval_region(*r);
    // The hole is an oval of its own in the inset rectangle, so the ring is as thick as the pen
    // where it meets the middle of each side.
    if (verb == kFrame && !p->regionRecording) {
        Rect in = inset_by_pen(*r, *p);
        if (!is_empty(in))
            shape = Region::subtract(shape, oval_region(in));
    }
    apply(*p, verb, shape, pat);
}

void do_arc(Verb verb, const Rect *r, int start, int arc, const Pattern *pat)
{
    GrafPtr p = cur();
    if (!p || !r)
        return;
    picture_record_shape(*p, 0x60 + verb, *r, start, arc, pat);
    // The clip only saves work when painting. It is withheld during a region recording, which must
    // receive the whole shape and not just its visible part.
    Region limit = clip_of(*p);
    apply(*p, verb,
          arc_region(*r, start, arc, verb == kFrame && !p->regionRecording, p->pen.pnSize,
                     p->regionRecording ? nullptr : &limit),
          pat);
}

void do_poly(Verb verb, PolyHandle poly, const Pattern *pat)
{
    GrafPtr p = cur();
    if (!p || !poly || poly->points.empty())
        return;
    picture_record_poly(*p, 0x70 + verb, *poly, pat);
    // A painted frame is drawn as pen lines between consecutive points, with no closing line
    // added. During a region recording the filled polygon is used instead.
    if (verb == kFrame && !p->regionRecording) {
        if (!pen_draws(*p))
            return;
        // The segments are united before filling, so a joint shared by two lines is painted once;
        // under an xor mode, painting it twice would undo it.
        Region all, limit = clip_of(*p);
        for (size_t i = 0; i + 1 < poly->points.size(); ++i)
            all =
                Region::unite(all, line_region(poly->points[i], poly->points[i + 1], p->pen.pnSize, &limit));
        fill_region(*p, all, p->pen.pnPat, p->pen.pnMode);
        return;
    }
    Region limit = clip_of(*p);
    apply(*p, verb, poly_region(*poly, p->regionRecording ? nullptr : &limit), pat);
}

void do_rgn(Verb verb, RgnHandle rgn, const Pattern *pat)
{
    GrafPtr p = cur();
    if (!p || !rgn)
        return;
    picture_record_region(*p, 0x80 + verb, *rgn, pat);
    // Works on a copy, so framing does not change the caller's region.
    Region shape = *rgn;
    if (verb == kFrame && !p->regionRecording) {
        Region in = shape;
        in.inset(p->pen.pnSize.h, p->pen.pnSize.v);
        shape = Region::subtract(shape, in);
    }
    apply(*p, verb, shape, pat);
}

} // namespace

void MoveTo(int16_t h, int16_t v)
{
    // Points are stored vertical first, the reverse of the argument order.
    if (GrafPtr p = cur())
        p->pen.pnLoc = {v, h};
}
void Move(int16_t dh, int16_t dv)
{
    if (GrafPtr p = cur())
        p->pen.pnLoc = {int16_t(p->pen.pnLoc.v + dv), int16_t(p->pen.pnLoc.h + dh)};
}
void LineTo(int16_t h, int16_t v)
{
    GrafPtr p = cur();
    if (!p)
        return;
    Point from = p->pen.pnLoc, to{v, h};
    // The pen moves even when nothing is drawn, for example while it is hidden or a polygon is
    // open.
    p->pen.pnLoc = to;
    // With a polygon open, the line is neither drawn nor sent to the picture recorder; only its
    // points are kept.
    if (p->polyRecording) {
        auto &pts = p->polyRecording->points;
        // The first line adds its start as well, so n lines give n + 1 points.
        if (pts.empty())
            pts.push_back(from);
        pts.push_back(to);
        return;
    }
    picture_record_line(*p, from, to);
    if (p->regionRecording || !pen_draws(*p))
        return;
    Region limit = clip_of(*p);
    // Within a rectangular clip a copy-mode line goes straight to the pixels, row by row.
    if (!draw_line_direct(*p, from, to, limit))
        fill_region(*p, line_region(from, to, p->pen.pnSize, &limit), p->pen.pnPat, p->pen.pnMode);
}
void Line(int16_t dh, int16_t dv)
{
    // Goes through LineTo, so polygon and picture recording apply here too.
    if (GrafPtr p = cur())
        LineTo(int16_t(p->pen.pnLoc.h + dh), int16_t(p->pen.pnLoc.v + dv));
}
void PenSize(int16_t width, int16_t height)
{
    // Zero or negative sizes are stored as given; pen_draws then treats the pen as drawing
    // nothing.
    if (GrafPtr p = cur())
        p->pen.pnSize = {height, width};
}
void PenMode(int16_t mode)
{
    if (GrafPtr p = cur())
        p->pen.pnMode = mode;
}
void PenPat(const Pattern *pat)
{
    if (GrafPtr p = cur(); p && pat)
        p->pen.pnPat = *pat;
}
// Leaves the pen's location and its hide count as they are.
void PenNormal()
{
    if (GrafPtr p = cur()) {
        p->pen.pnSize = {1, 1};
        p->pen.pnMode = patCopy;
        p->pen.pnPat = kBlackPat;
    }
}
void GetPen(Point *pt)
{
    if (GrafPtr p = cur(); p && pt)
        *pt = p->pen.pnLoc;
}
void GetPenState(PenState *state)
{
    if (GrafPtr p = cur(); p && state)
        *state = p->pen;
}
// Replaces location, size, mode and pattern together. The hide count is kept outside this state,
// so restoring it does not show a hidden pen.
void SetPenState(const PenState *state)
{
    if (GrafPtr p = cur(); p && state)
        p->pen = *state;
}
// Hiding is counted, not switched: after two calls it takes two ShowPen calls before the pen draws
// again.
void HidePen()
{
    if (GrafPtr p = cur())
        --p->penVis;
}
void ShowPen()
{
    if (GrafPtr p = cur())
        ++p->penVis;
}
void BackPat(const Pattern *pat)
{
    if (GrafPtr p = cur(); p && pat)
        p->bkPat = *pat;
}

void RGBForeColor(const RGBColor *c)
{
    if (GrafPtr p = cur(); p && c) {
        p->fg = *c;
        picture_record_color(*p, 0x1A, *c);
    }
}
void RGBBackColor(const RGBColor *c)
{
    if (GrafPtr p = cur(); p && c) {
        p->bg = *c;
        picture_record_color(*p, 0x1B, *c);
    }
}
void GetForeColor(RGBColor *c)
{
    if (GrafPtr p = cur(); p && c)
        *c = p->fg;
}
void GetBackColor(RGBColor *c)
{
    if (GrafPtr p = cur(); p && c)
        *c = p->bg;
}

// Colour constants outside the cases give black.
static RGBColor classic_color(int32_t color)
{
    switch (color) {
    case whiteColor:
        return kWhite;
    case yellowColor:
        return {0xFC00, 0xF37D, 0x052F};
    case magentaColor:
        return {0xF2D7, 0x0856, 0x84EC};
    case redColor:
        return {0xDD6B, 0x08C2, 0x06A2};
    case cyanColor:
        return {0x0241, 0xAB54, 0xEAFF};
    case greenColor:
        return {0x0000, 0x8000, 0x11B0};
    case blueColor:
        return {0x0000, 0x0000, 0xD400};
    default:
        return kBlack;
    }
}
void ForeColor(int32_t color)
{
    // Set through RGBForeColor, so the change also reaches the picture recorder.
    RGBColor c = classic_color(color);
    RGBForeColor(&c);
}
void BackColor(int32_t color)
{
    RGBColor c = classic_color(color);
    RGBBackColor(&c);
}
void OpColor(const RGBColor *c)
{
    if (GrafPtr p = cur(); p && c)
        p->opColor = *c;
}

void SetRect(Rect *r, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    // Rect holds top, left, bottom, right, so the arguments are reordered here.
    if (r)
        *r = Rect{top, left, bottom, right};
}
void OffsetRect(Rect *r, int16_t dh, int16_t dv)
{
    if (!r)
        return;
    r->left = int16_t(r->left + dh), r->right = int16_t(r->right + dh);
    r->top = int16_t(r->top + dv), r->bottom = int16_t(r->bottom + dv);
}
void InsetRect(Rect *r, int16_t dh, int16_t dv)
{
    if (!r)
        return;
    r->left = int16_t(r->left + dh), r->right = int16_t(r->right - dh);
    r->top = int16_t(r->top + dv), r->bottom = int16_t(r->bottom - dv);
    // Sides that meet or cross collapse to the all-zero rectangle rather than an inverted one.
    // Negative distances grow the rectangle.
    if (is_empty(*r))
        *r = Rect{};
}
bool SectRect(const Rect *a, const Rect *b, Rect *dst)
{
    if (!a || !b || !dst)
        return false;
    // Computed into a local first, so dst may be the same rectangle as a or b. Rectangles that
    // merely share an edge do not intersect.
    Rect r{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
           std::min(a->right, b->right)};
    if (is_empty(r)) {
        *dst = Rect{};
        return false;
    }
    *dst = r;
    return true;
}
void UnionRect(const Rect *a, const Rect *b, Rect *dst)
{
    if (!a || !b || !dst)
        return;
    *dst = Rect{std::min(a->top, b->top), std::min(a->left, b->left), std::max(a->bottom, b->bottom),
                std::max(a->right, b->right)};
}
// Left and top edges are inside, right and bottom are outside, as in the pixel runs. A null
// rectangle contains nothing.
bool PtInRect(Point pt, const Rect *r)
{
    return r && pt.h >= r->left && pt.h < r->right && pt.v >= r->top && pt.v < r->bottom;
}
bool EqualRect(const Rect *a, const Rect *b) { return a && b && *a == *b; }
bool EmptyRect(const Rect *r) { return !r || is_empty(*r); }
// The corners may come in any order. The larger coordinates become the excluded right and bottom
// edges.
void Pt2Rect(Point a, Point b, Rect *dst)
{
    if (dst)
        *dst = Rect{std::min(a.v, b.v), std::min(a.h, b.h), std::max(a.v, b.v), std::max(a.h, b.h)};
}
void SetPt(Point *pt, int16_t h, int16_t v)
{
    if (pt)
        *pt = {v, h};
}
void AddPt(Point src, Point *dst)
{
    if (dst)
        *dst = {int16_t(dst->v + src.v), int16_t(dst->h + src.h)};
}
// The result is dst minus src.
void SubPt(Point src, Point *dst)
{
    if (dst)
        *dst = {int16_t(dst->v - src.v), int16_t(dst->h - src.h)};
}
bool EqualPt(Point a, Point b) { return a == b; }

void FrameRect(const Rect *r) { do_rect(kFrame, r, nullptr); }
void PaintRect(const Rect *r) { do_rect(kPaint, r, nullptr); }
void EraseRect(const Rect *r) { do_rect(kErase, r, nullptr); }
void InvertRect(const Rect *r) { do_rect(kInvert, r, nullptr); }
void FillRect(const Rect *r, const Pattern *pat) { do_rect(kFill, r, pat); }
void FrameRoundRect(const Rect *r, int16_t w, int16_t h) { do_rrect(kFrame, r, w, h, nullptr); }
void PaintRoundRect(const Rect *r, int16_t w, int16_t h) { do_rrect(kPaint, r, w, h, nullptr); }
void EraseRoundRect(const Rect *r, int16_t w, int16_t h) { do_rrect(kErase, r, w, h, nullptr); }
void InvertRoundRect(const Rect *r, int16_t w, int16_t h) { do_rrect(kInvert, r, w, h, nullptr); }
void FillRoundRect(const Rect *r, int16_t w, int16_t h, const Pattern *pat) { do_rrect(kFill, r, w, h, pat); }
void FrameOval(const Rect *r) { do_oval(kFrame, r, nullptr); }
void PaintOval(const Rect *r) { do_oval(kPaint, r, nullptr); }
void EraseOval(const Rect *r) { do_oval(kErase, r, nullptr); }
void InvertOval(const Rect *r) { do_oval(kInvert, r, nullptr); }
void FillOval(const Rect *r, const Pattern *pat) { do_oval(kFill, r, pat); }
void FrameArc(const Rect *r, int16_t s, int16_t a) { do_arc(kFrame, r, s, a, nullptr); }
void PaintArc(const Rect *r, int16_t s, int16_t a) { do_arc(kPaint, r, s, a, nullptr); }
void EraseArc(const Rect *r, int16_t s, int16_t a) { do_arc(kErase, r, s, a, nullptr); }
void InvertArc(const Rect *r, int16_t s, int16_t a) { do_arc(kInvert, r, s, a, nullptr); }
void FillArc(const Rect *r, int16_t s, int16_t a, const Pattern *pat) { do_arc(kFill, r, s, a, pat); }

// The polygon is returned while still empty and fills up as LineTo is called. The caller keeps the
// pointer and frees it with KillPoly.
PolyHandle OpenPoly()
{
    GrafPtr p = cur();
    if (!p)
        return nullptr;
    p->polyRecording = new Polygon();
    return p->polyRecording;
}
// Computes the bounding box and detaches the polygon from the port without freeing it. The box is
// not current until this call.
void ClosePoly()
{
    GrafPtr p = cur();
    if (!p || !p->polyRecording)
        return;
    Polygon &poly = *p->polyRecording;
    if (!poly.points.empty()) {
        // Seeded from the first point; starting from zeros would pull the origin into the box.
        Rect b{poly.points[0].v, poly.points[0].h, poly.points[0].v, poly.points[0].h};
        for (auto &pt : poly.points)
            b = Rect{std::min(b.top, pt.v), std::min(b.left, pt.h), std::max(b.bottom, pt.v),
                     std::max(b.right, pt.h)};
        poly.polyBBox = b;
    }
    p->polyRecording = nullptr;
}
void KillPoly(PolyHandle poly)
{
    // A polygon still being recorded in the current port is detached first, or LineTo would go on
    // writing to freed memory.
    if (GrafPtr p = cur(); p && p->polyRecording == poly)
        p->polyRecording = nullptr;
    delete poly;
}
void OffsetPoly(PolyHandle poly, int16_t dh, int16_t dv)
{
    if (!poly)
        return;
    for (auto &pt : poly->points)
        pt = {int16_t(pt.v + dv), int16_t(pt.h + dh)};
    // The stored box moves with the points, so it need not be computed again.
    OffsetRect(&poly->polyBBox, dh, dv);
}
void FramePoly(PolyHandle poly) { do_poly(kFrame, poly, nullptr); }
void PaintPoly(PolyHandle poly) { do_poly(kPaint, poly, nullptr); }
void ErasePoly(PolyHandle poly) { do_poly(kErase, poly, nullptr); }
void InvertPoly(PolyHandle poly) { do_poly(kInvert, poly, nullptr); }
void FillPoly(PolyHandle poly, const Pattern *pat) { do_poly(kFill, poly, pat); }

void OpenRgn()
{
    GrafPtr p = cur();
    if (!p)
        return;
    // Starting again discards a recording that was not closed; deleting null is harmless.
    delete p->regionRecording;
    p->regionRecording = new Region();
}
void CloseRgn(RgnHandle rgn)
{
    GrafPtr p = cur();
    if (!p || !p->regionRecording)
        return;
    // The shape is moved out before the recording is deleted. Passing null ends the recording and
    // drops its result.
    if (rgn)
        *rgn = std::move(*p->regionRecording);
    delete p->regionRecording;
    p->regionRecording = nullptr;
}
void FrameRgn(RgnHandle rgn) { do_rgn(kFrame, rgn, nullptr); }
void PaintRgn(RgnHandle rgn) { do_rgn(kPaint, rgn, nullptr); }
void EraseRgn(RgnHandle rgn) { do_rgn(kErase, rgn, nullptr); }
void InvertRgn(RgnHandle rgn) { do_rgn(kInvert, rgn, nullptr); }
void FillRgn(RgnHandle rgn, const Pattern *pat) { do_rgn(kFill, rgn, pat); }

} // namespace qib::gfx
