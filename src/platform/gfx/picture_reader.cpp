// Playback of classic pictures from outside bytes. Every read goes through Cursor,
// which fails (and stays failed) instead of reading past the end; lengths and counts
// are checked against what is left before anything is allocated.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gfx/draw.h"
#include "platform/gfx/picture.h"
#include "platform/text/text.h"

namespace qib::gfx {

namespace {

// Reads big-endian values from a buffer it does not own. The message doubles as the failure flag:
// while it is empty all is well, and once it is set each read returns zero or null without moving.
// Callers can therefore read a run of fields and test ok() once before using them.
struct Cursor {
    const uint8_t *p;
    size_t n, pos = 0;
    std::string why;
    bool ok() const { return why.empty(); }
    // Relies on pos never passing n. Code that sets pos directly must have checked the new value
    // against the size first, or the subtraction would wrap to a huge number.
    size_t left() const { return n - pos; }
    bool need(size_t k, const char *what)
    {
        if (!ok())
            return false;
        // Compares with what is left instead of adding k to pos, so a very large k cannot overflow
        // the sum and slip through.
        if (k > left()) {
            why = std::string("truncated ") + what;
            return false;
        }
        return true;
    }
    void fail(std::string w)
    {
        // The first fault is kept, since later ones tend to follow from it and would hide the
        // cause.
        if (ok())
            why = std::move(w);
    }
    uint8_t u8(const char *what = "data")
    {
        if (!need(1, what))
            return 0;
        return p[pos++];
    }
    uint16_t u16(const char *what = "data")
    {
        if (!need(2, what))
            return 0;
        uint16_t v = uint16_t(p[pos] << 8 | p[pos + 1]);
        pos += 2;
        return v;
    }
    int16_t s16(const char *what = "data") { return int16_t(u16(what)); }
    uint32_t u32(const char *what = "data")
    {
        // The high half is read in a statement of its own because the order of two reads within
        // one expression would not be guaranteed.
        uint32_t hi = u16(what);
        return hi << 16 | u16(what);
    }
    Rect rect(const char *what = "rectangle")
    {
        Rect r;
        r.top = s16(what), r.left = s16(what), r.bottom = s16(what), r.right = s16(what);
        return r;
    }
    Point pt(const char *what = "point")
    {
        Point q;
        q.v = s16(what), q.h = s16(what);
        return q;
    }
    // Returns a pointer into the buffer, valid as long as the buffer is, and moves past the bytes.
    // A count of zero succeeds, so empty text is not taken for a failure.
    const uint8_t *bytes(size_t k, const char *what)
    {
        if (!need(k, what))
            return nullptr;
        const uint8_t *b = p + pos;
        pos += k;
        return b;
    }
    void skip(size_t k, const char *what) { bytes(k, what); }
};

std::string hex(unsigned v)
{
    // Four digits, enough for a 16-bit opcode: 0x12 gives 0x0012.
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int sh = 12; sh >= 0; sh -= 4)
        s += digits[(v >> sh) & 15];
    return s;
}

// Decodes a region (size word, bounds, inversion rows); cursor at the size word.
Region read_region(Cursor &c)
{
    // Taken before the size word because the size counts that word too.
    size_t start = c.pos;
    uint16_t size = c.u16("region");
    Rect b = c.rect("region");
    if (!c.ok())
        return {};
    if (size < 10) {
        c.fail("region size " + std::to_string(size) + " too small");
        return {};
    }
    // The ten bytes of size and bounds are already read, so just the rest has to fit in what is
    // left.
    if (size - 10u > c.left()) {
        c.fail("truncated region");
        return {};
    }
    size_t end = start + size;
    if (size == 10)
        return Region::rect(b);
    // The x edges in force below the latest row, sorted, in pairs of span start and span end. The
    // result is built from these rows; the stored bounds serve for the rectangular case alone.
    std::vector<int> cur;
    std::vector<std::vector<int>> rows;
    Region out;
    int prevY = 0;
    bool first = true;
    // The region's own end is the limit, not the buffer's, so a row without its end mark cannot
    // run on into the next opcode.
    while (c.pos + 2 <= end) {
        int y = c.s16();
        if (y == 0x7FFF)
            break;
        std::vector<int> toggles;
        for (;;) {
            if (c.pos + 2 > end) {
                c.fail("region row without its end");
                return {};
            }
            int x = c.s16();
            if (x == 0x7FFF)
                break;
            toggles.push_back(x);
        }
        if (!first && y < prevY) {
            c.fail("region rows out of order");
            return {};
        }
        // The band between the last row and this one has the edges from before this row's toggles,
        // so it is added before cur changes. Rows 10: {5, 25} and 20: {15, 25} give a band from 10
        // to 20 with edges 5 and 25, and leave {5, 15} in force below.
        if (!first && !cur.empty())
            out.append_band(prevY, y, cur);
        // The symmetric difference needs sorted input, and outside data may list its edges in any
        // order.
        std::sort(toggles.begin(), toggles.end());
        std::vector<int> next;
        std::set_symmetric_difference(cur.begin(), cur.end(), toggles.begin(), toggles.end(),
                                      std::back_inserter(next));
        cur = std::move(next);
        // Edges are used in pairs, so an odd count would leave a span without its right side.
        if (cur.size() & 1) {
            c.fail("region row with an odd number of edges");
            return {};
        }
        prevY = y;
        first = false;
    }
    c.pos = end; // the size word is authoritative for where the region ends
    return out;
}

// The state of one playback: the cursor, the mapping from frame to dst, and what the opcodes have
// set so far. Positions and remembered shapes stay in picture coordinates and are mapped when
// drawn, so a later change of origin applies to them as well.
struct Player {
    Cursor c;
    GrafPort &port;
    Rect frame, dst;
    int version = 2;
    Point origin{0, 0};
    Point textLoc{0, 0};
    Point penLoc{0, 0};
    // The last shape of each kind, for the opcodes that draw the same one again without storing
    // it.
    Rect lastRect{}, lastOval{}, lastRRect{}, lastArc{};
    Polygon lastPoly;
    Region lastRgn;
    // The port's clip from before playback. Clip opcodes are intersected with it, so a picture
    // cannot draw outside what its caller allowed.
    Region baseClip;
    Pattern fill = kBlackPat;
    int16_t ovW = 0, ovH = 0;
    bool scalePens = false;

    Player(const uint8_t *d, size_t n, GrafPort &p) : c{d, n}, port(p) {}

    // A pen size as drawn: as recorded, or scaled with the frame (at least 1).
    Point pen_size(Point q) const
    {
        if (!scalePens)
            return q;
        // Rounds to the nearest pixel and keeps a positive size between 1 and 512, so a thin pen
        // does not vanish when a picture shrinks. From a frame 612 wide to 2550, a pen of 1
        // becomes (2550 + 306) / 612 = 4. Zero stays zero.
        auto scale = [](int v, int64_t to, int64_t from) {
            return int16_t(std::clamp<int64_t>(v > 0 ? (v * to + from / 2) / from : v, v > 0 ? 1 : v, 512));
        };
        return Point{scale(q.v, dst.height(), frame.height()), scale(q.h, dst.width(), frame.width())};
    }

    // Takes off the origin and the frame's left edge, scales, then adds the destination's left
    // edge. With a frame of 0 to 100, a destination of 50 to 250 and an origin of 10, x = 25 gives
    // 50 + 15 * 200 / 100 = 80.
    int16_t mx(int x) const
    {
        // Not zero, as play_picture refuses an empty frame before anything is mapped.
        int64_t fw = frame.width();
        int64_t v = dst.left + (int64_t(x) - origin.h - frame.left) * dst.width() / fw;
        // A large scale can push a coordinate past 16 bits. Clamping leaves it at the far edge,
        // where a plain cast would wrap it to the other side.
        return int16_t(std::clamp<int64_t>(v, -32768, 32767));
    }
    int16_t my(int y) const
    {
        int64_t fh = frame.height();
        int64_t v = dst.top + (int64_t(y) - origin.v - frame.top) * dst.height() / fh;
        return int16_t(std::clamp<int64_t>(v, -32768, 32767));
    }
    // Each edge is mapped by itself rather than as origin and size, so shapes that share an edge
    // in the picture still share it after scaling.
    Rect map(const Rect &r) const { return Rect{my(r.top), mx(r.left), my(r.bottom), mx(r.right)}; }
    Point map(Point q) const { return Point{my(q.v), mx(q.h)}; }
    Region map(const Region &r) const
    {
        // Without scaling, a shift of the whole region gives the same result as mx and my and
        // keeps its bands as they are.
        if (frame.width() == dst.width() && frame.height() == dst.height()) {
            Region out = r;
            out.offset(dst.left - frame.left - origin.h, dst.top - frame.top - origin.v);
            return out;
        }
        // With scaling, each span of each band is mapped as a rectangle and joined to the rest,
        // since rounding can make bands meet or collapse.
        Region out;
        for (auto &band : r.bands())
            for (size_t k = 0; k + 1 < band.xs.size(); k += 2)
                out = Region::unite(
                    out, Region::rect(mx(band.xs[k]), my(band.top), mx(band.xs[k + 1]), my(band.bottom)));
        return out;
    }

    void align()
    {
        // Parity is counted from the size word, where the cursor's buffer starts. Version 1
        // opcodes are single bytes and follow each other without padding.
        if (version == 2 && (c.pos & 1))
            c.skip(1, "padding");
    }

    // The kind is the opcode's high digit and the verb its low three bits: 0 frames, 1 paints, 2
    // erases, 3 inverts and 4 fills with the stored pattern. Arcs take their angles from a and b,
    // while round rectangles use ovW and ovH from the latest opcode 0x0B.
    void shape(int kind, int verb, const Rect &r, int a = 0, int b = 0)
    {
        Rect m = map(r);
        switch (kind) {
        case 0x30:
            switch (verb) {
            case 0:
                FrameRect(&m);
                break;
            case 1:
                PaintRect(&m);
                break;
            case 2:
                EraseRect(&m);
                break;
            case 3:
                InvertRect(&m);
                break;
            default:
                FillRect(&m, &fill);
                break;
            }
            break;
        case 0x40:
            switch (verb) {
            case 0:
                FrameRoundRect(&m, ovW, ovH);
                break;
            case 1:
                PaintRoundRect(&m, ovW, ovH);
                break;
            case 2:
                EraseRoundRect(&m, ovW, ovH);
                break;
            case 3:
                InvertRoundRect(&m, ovW, ovH);
                break;
            default:
                FillRoundRect(&m, ovW, ovH, &fill);
                break;
            }
            break;
        case 0x50:
            switch (verb) {
            case 0:
                FrameOval(&m);
                break;
            case 1:
                PaintOval(&m);
                break;
            case 2:
                EraseOval(&m);
                break;
            case 3:
                InvertOval(&m);
                break;
            default:
                FillOval(&m, &fill);
                break;
            }
            break;
        case 0x60:
            // The angles need no mapping, because the arc calls measure them so that 45 meets the
            // rectangle's corner whatever its proportions.
            switch (verb) {
            case 0:
                FrameArc(&m, int16_t(a), int16_t(b));
                break;
            case 1:
                PaintArc(&m, int16_t(a), int16_t(b));
                break;
            case 2:
                EraseArc(&m, int16_t(a), int16_t(b));
                break;
            case 3:
                InvertArc(&m, int16_t(a), int16_t(b));
                break;
            default:
                FillArc(&m, int16_t(a), int16_t(b), &fill);
                break;
            }
            break;
        }
    }

    void poly(int verb, const Polygon &pg)
    {
        // A copy is mapped, so the polygon kept in lastPoly can be drawn again under another
        // origin.
        Polygon m;
        for (auto &q : pg.points)
            m.points.push_back(map(q));
        m.polyBBox = map(pg.polyBBox);
        switch (verb) {
        case 0:
            FramePoly(&m);
            break;
        case 1:
            PaintPoly(&m);
            break;
        case 2:
            ErasePoly(&m);
            break;
        case 3:
            InvertPoly(&m);
            break;
        default:
            FillPoly(&m, &fill);
            break;
        }
    }

    void region(int verb, const Region &r)
    {
        Region m = map(r);
        switch (verb) {
        case 0:
            FrameRgn(&m);
            break;
        case 1:
            PaintRgn(&m);
            break;
        case 2:
            EraseRgn(&m);
            break;
        case 3:
            InvertRgn(&m);
            break;
        default:
            FillRgn(&m, &fill);
            break;
        }
    }

    Polygon read_poly()
    {
        Polygon pg;
        uint16_t size = c.u16("polygon");
        if (!c.ok())
            return pg;
        // Ten bytes of size and bounds, then four for each point; any other length would leave the
        // cursor in the middle of a point. A size of 10 is accepted and gives no points.
        if (size < 10 || (size - 10) % 4 != 0) {
            c.fail("polygon size " + std::to_string(size) + " is malformed");
            return pg;
        }
        pg.polyBBox = c.rect("polygon");
        size_t count = (size - 10u) / 4;
        // Checked for all the points together, so a false count is caught before the list starts
        // to grow.
        if (!c.need(count * 4, "polygon"))
            return pg;
        for (size_t i = 0; i < count; ++i)
            pg.points.push_back(c.pt());
        return pg;
    }

    void text(Point at, size_t count)
    {
        const uint8_t *t = c.bytes(count, "text");
        if (!t)
            return;
        // The start of this text, not its end, is what opcodes 0x29 to 0x2B measure their offsets
        // from.
        textLoc = at;
        Point m = map(at);
        MoveTo(m.h, m.v);
        // Text follows the picture's vertical scale, as the shapes do.
        int16_t size = port.txSize;
        if (dst.height() != frame.height()) {
            // A size of zero is scaled as if it were 12. For 12 in a frame 100 high drawn 250
            // high, (12 * 250 + 50) / 100 gives 30.
            int64_t base = size > 0 ? size : 12;
            port.txSize = int16_t(
                std::clamp<int64_t>((base * dst.height() + frame.height() / 2) / frame.height(), 1, 512));
        }
        DrawText(t, 0, int16_t(count));
        // Put back so that the next run is scaled from the picture's own size and not from a size
        // already scaled.
        port.txSize = size;
    }

    void line(Point from, Point to)
    {
        Point a = map(from), b = map(to);
        MoveTo(a.h, a.v);
        LineTo(b.h, b.v);
        // Kept in picture coordinates, as the short line opcodes continue from here and their end
        // points are mapped afresh.
        penLoc = to;
    }

    bool bits(int op);
    bool step();
};

// Unpacks one PackBits row of `unit`-byte items into out (exactly out.size() bytes).
bool unpack_bits(const uint8_t *src, size_t n, std::vector<uint8_t> &out, size_t unit, std::string &why)
{
    // Reading stops when either side runs out. A row that ends early is accepted, and the
    // remaining bytes keep the zeros the caller filled out with.
    size_t i = 0, o = 0;
    while (i < n && o < out.size()) {
        int8_t flag = int8_t(src[i++]);
        if (flag == -128)
            continue;
        if (flag >= 0) {
            // A flag of 0 or more means flag + 1 items follow literally: 2 with two-byte items
            // copies 6 bytes. Both the packed data left and the room in the row are checked before
            // the copy.
            size_t k = (size_t(flag) + 1) * unit;
            if (k > n - i || k > out.size() - o) {
                why = "bit image row overruns its packed data";
                return false;
            }
            std::memcpy(&out[o], src + i, k);
            i += k, o += k;
        } else {
            // A negative flag repeats the next item 1 - flag times, so -3 gives four copies. The
            // flag -128 was passed over above as a no-op.
            size_t reps = size_t(1 - flag);
            if (unit > n - i || reps * unit > out.size() - o) {
                why = "bit image row overruns its packed data";
                return false;
            }
            for (size_t r = 0; r < reps; ++r)
                std::memcpy(&out[o + r * unit], src + i, unit);
            i += unit, o += reps * unit;
        }
    }
    return true;
}

bool Player::bits(int op)
{
    // The six opcodes differ in three ways: 0x90 and 0x91 are never packed, 0x98 and 0x99 may be,
    // and 0x9A and 0x9B hold colours directly instead of table indexes. An odd opcode adds a mask
    // region after the mode.
    bool direct = op == 0x9A || op == 0x9B;
    bool hasMask = op & 1;
    if (direct)
        c.skip(4, "bit image");
    uint16_t rb = c.u16("bit image");
    // Clear for an old one-bit image, which has no pixel map fields and keeps the defaults below.
    // A direct opcode without this bit keeps a depth of 1 and is refused by the depth check.
    bool pixmap = (rb & 0x8000) != 0;
    size_t rowBytes = rb & 0x3FFF;
    Rect bounds = c.rect("bit image bounds");
    int packType = 0, pixelSize = 1, cmpCount = 1;
    std::vector<RGBColor> ctab;
    if (pixmap) {
        c.u16(); // version
        packType = c.u16();
        c.skip(4 + 4 + 4, "pixel map");
        c.u16(); // pixel type
        pixelSize = c.u16();
        cmpCount = c.u16();
        c.u16(); // component size
        c.skip(12, "pixel map");
        if (!direct) {
            c.skip(4, "colour table");
            uint16_t flags = c.u16("colour table");
            int16_t ctSize = c.s16("colour table");
            if (!c.ok())
                return false;
            // The field is the last index, not the count, so 0 to 255 means 1 to 256 entries.
            if (ctSize < 0 || ctSize > 255) {
                c.fail("colour table of " + std::to_string(ctSize + 1) + " entries");
                return false;
            }
            // Full length whatever the stored count, so that no index of up to 8 bits can fall
            // outside the table.
            ctab.assign(256, RGBColor{});
            if (!c.need(size_t(ctSize + 1) * 8, "colour table"))
                return false;
            for (int i = 0; i <= ctSize; ++i) {
                uint16_t value = c.u16();
                // Braces make the three reads run from left to right; as plain function arguments
                // their order would be open and the channels could swap.
                RGBColor col{c.u16(), c.u16(), c.u16()};
                // With the flag set, an entry's position is its index; otherwise its value field
                // is, cut to 8 bits to stay within the table.
                size_t idx = (flags & 0x8000) ? size_t(i) : size_t(value & 0xFF);
                ctab[idx] = col;
            }
        }
    } else {
        ctab = {kWhite, kBlack};
    }
    Rect sr = c.rect("source rectangle"), dr = c.rect("destination rectangle");
    int16_t mode = c.s16("mode");
    Region mask;
    if (hasMask)
        mask = read_region(c);
    // One test covers every field above, since reads after a failure just give zeros.
    if (!c.ok())
        return false;
    int w = bounds.width(), h = bounds.height();
    if (w <= 0 || h <= 0) {
        c.fail("bit image with empty bounds");
        return false;
    }
    bool okDepth = direct ? (pixelSize == 16 || pixelSize == 32)
                          : (pixelSize == 1 || pixelSize == 2 || pixelSize == 4 || pixelSize == 8);
    if (!okDepth) {
        c.fail("bit image of " + std::to_string(pixelSize) + " bits per pixel");
        return false;
    }
    if (direct && packType == 0)
        packType = pixelSize == 16 ? 3 : 4; // the default packing of each depth
    // Bytes one row of pixels needs, as stored.
    size_t need = 0;
    bool planar = false, rgb3 = false;
    // With pack type 4 a row holds its components one after the other: all the reds, then the
    // greens, then the blues. Rows under 8 bytes are stored plain and do not come this way.
    if (pixelSize == 32 && rowBytes >= 8 && packType == 4) {
        planar = true;
        if (cmpCount != 3 && cmpCount != 4) {
            c.fail("direct bit image with " + std::to_string(cmpCount) + " components");
            return false;
        }
        need = size_t(w) * size_t(cmpCount);
    } else if (pixelSize == 32 && packType == 2) {
        rgb3 = true;
        need = size_t(w) * 3;
    } else
        need = (size_t(w) * size_t(pixelSize) + 7) / 8;
    // A planar image still states the row size of its unpacked four-byte pixels, so it is held to
    // that width. Three-byte rows are read by need alone and skip the test. For one-bit pixels, a
    // width of 10 needs (10 + 7) / 8 = 2 bytes.
    if (!rgb3 && rowBytes < (planar ? size_t(w) * 4 : need)) {
        c.fail("bit image row bytes " + std::to_string(rowBytes) + " too small for width " +
               std::to_string(w));
        return false;
    }
    // Packed rows cannot expand more than 128 to 2, so an image much larger than what is
    // left of the picture is corrupt; refuse it before allocating.
    if (uint64_t(need) * uint64_t(h) > uint64_t(c.left()) * 64 + 4096) {
        c.fail("bit image larger than its data");
        return false;
    }
    // The image takes the picture's bounds, so the source rectangle applies to it unchanged. Once
    // it exists, each way out has to dispose of it, which is why the row loop breaks on a fault
    // instead of returning.
    GWorldPtr img = nullptr;
    if (NewGWorld(&img, 32, &bounds) != noErr) {
        c.fail("bit image too large");
        return false;
    }
    std::vector<uint8_t> row(rgb3 ? need : std::max(need, rowBytes));
    // BitsRect and BitsRgn rows are never packed; the PackBits and direct forms pack rows
    // of 8 bytes and more unless the pixel map says otherwise.
    bool packable = op != 0x90 && op != 0x91;
    bool packed =
        packable && rowBytes >= 8 && !rgb3 && packType != 1 && !(direct && pixelSize == 32 && !planar);
    // Pack type 3 repeats whole 16-bit pixels; the other packed forms repeat single bytes.
    size_t unit = (pixelSize == 16 && packType == 3) ? 2 : 1;
    if (pixelSize == 16 && packed && packType != 3 && packType != 0) {
        c.fail("16-bit bit image with pack type " + std::to_string(packType));
        DisposeGWorld(img);
        return false;
    }
    for (int y = 0; y < h && c.ok(); ++y) {
        if (rgb3) {
            const uint8_t *b = c.bytes(need, "bit image row");
            if (!b)
                break;
            std::memcpy(row.data(), b, need);
        } else if (!packed) {
            const uint8_t *b = c.bytes(rowBytes, "bit image row");
            if (!b)
                break;
            std::memcpy(row.data(), b, rowBytes);
        } else {
            // The packed length takes two bytes when a row is over 250 bytes and one otherwise:
            // rows of 200 have a one-byte count, rows of 300 a two-byte one.
            size_t count = rowBytes > 250 ? c.u16("bit image row") : c.u8("bit image row");
            const uint8_t *b = c.bytes(count, "bit image row");
            if (!b)
                break;
            // The unpacked data may be shorter than the row buffer. With 100 pixels of three
            // planes, 300 bytes go into 400, and the rest must not keep values from the row
            // before.
            std::fill(row.begin(), row.end(), 0);
            std::vector<uint8_t> out(planar ? need : rowBytes);
            std::string why;
            if (!unpack_bits(b, count, out, unit, why)) {
                c.fail(why);
                break;
            }
            std::memcpy(row.data(), out.data(), std::min(out.size(), row.size()));
        }
        uint8_t *dstRow = img->pm.row(y);
        for (int x = 0; x < w; ++x) {
            uint8_t r, g, bl;
            if (planar) {
                // With four components the first plane is passed over, so red starts at w instead
                // of 0.
                size_t off = cmpCount == 4 ? size_t(w) : 0;
                r = row[off + size_t(x)], g = row[off + size_t(w) + size_t(x)],
                bl = row[off + 2 * size_t(w) + size_t(x)];
            } else if (rgb3) {
                r = row[3 * size_t(x)], g = row[3 * size_t(x) + 1], bl = row[3 * size_t(x) + 2];
            } else if (pixelSize == 32) {
                r = row[4 * size_t(x) + 1], g = row[4 * size_t(x) + 2], bl = row[4 * size_t(x) + 3];
            } else if (pixelSize == 16) {
                unsigned v = unsigned(row[2 * size_t(x)]) << 8 | row[2 * size_t(x) + 1];
                unsigned r5 = v >> 10 & 31, g5 = v >> 5 & 31, b5 = v & 31;
                // Widens 5 bits to 8 by repeating the top bits at the bottom, so that the full
                // range is reached: 31 gives 248 + 7 = 255, 16 gives 132 and 0 stays 0. A shift
                // alone would end at 248.
                r = uint8_t(r5 << 3 | r5 >> 2), g = uint8_t(g5 << 3 | g5 >> 2),
                bl = uint8_t(b5 << 3 | b5 >> 2);
            } else {
                size_t bit = size_t(x) * size_t(pixelSize);
                // The leftmost pixel sits in a byte's high bits. At 4 bits per pixel, x = 1 starts
                // at bit 4, and a shift of 8 - 4 - 4 = 0 takes the low half of byte 0.
                unsigned idx = (row[bit / 8] >> (8 - pixelSize - bit % 8)) & ((1u << pixelSize) - 1);
                const RGBColor &col = ctab[idx];
                r = c16to8(col.red), g = c16to8(col.green), bl = c16to8(col.blue);
            }
            uint8_t *px = dstRow + 4 * x;
            px[0] = 0xFF, px[1] = r, px[2] = g, px[3] = bl;
        }
    }
    if (c.ok()) {
        // Just the destination and the mask are in picture coordinates and need mapping; the
        // source rectangle refers to the image itself.
        Rect mdr = map(dr);
        Region mmask = map(mask);
        // The port's colours are the picture's; a bit image is not tinted by them.
        RGBColor fg = port.fg, bg = port.bg;
        port.fg = kBlack, port.bg = kWhite;
        CopyBits(img, &port, &sr, &mdr, int16_t(mode & 0x7F), hasMask ? &mmask : nullptr);
        port.fg = fg, port.bg = bg;
    }
    DisposeGWorld(img);
    // Packed rows can end at an odd offset.
    align();
    return c.ok();
}

// Data length of opcodes this player does not act on, or -1 when unknown.
long reserved_length(Cursor &c, unsigned op)
{
    // Both helpers consume the length field, so the result counts just the bytes after it.
    auto word = [&]() -> long { return c.u16("opcode length"); };
    auto lng = [&]() -> long { return long(c.u32("opcode length")); };
    if (op >= 0x0017 && op <= 0x0019)
        return 0;
    if (op >= 0x0024 && op <= 0x0027)
        return word();
    if (op == 0x002F)
        return word();
    // New rectangles take 8 bytes and repeats of the last one none. For arcs, two angles add 4 to
    // either form, giving 12 and 4 below.
    if ((op >= 0x0035 && op <= 0x0037) || (op >= 0x0045 && op <= 0x0047) || (op >= 0x0055 && op <= 0x0057))
        return 8;
    if ((op >= 0x003D && op <= 0x003F) || (op >= 0x004D && op <= 0x004F) || (op >= 0x005D && op <= 0x005F))
        return 0;
    if (op >= 0x0065 && op <= 0x0067)
        return 12;
    if (op >= 0x006D && op <= 0x006F)
        return 4;
    if ((op >= 0x0075 && op <= 0x0077) || (op >= 0x0085 && op <= 0x0087)) {
        // Sized like a polygon or region: the size word counts itself.
        long s = c.u16("opcode length");
        // The size word is already read, hence the 2 taken off. A size under 2 cannot be right and
        // is reported as unknown.
        return s >= 2 ? s - 2 : -1;
    }
    if ((op >= 0x007D && op <= 0x007F) || (op >= 0x008D && op <= 0x008F))
        return 0;
    if ((op >= 0x0092 && op <= 0x0097) || (op >= 0x009C && op <= 0x009F) || (op >= 0x00A2 && op <= 0x00AF))
        return word();
    if (op >= 0x00B0 && op <= 0x00CF)
        return 0;
    if (op >= 0x00D0 && op <= 0x00FE)
        return lng();
    // The high byte gives the length in words: 0x0200 has 4 bytes of data and 0x0C00 has 24, the
    // same as the header case in step().
    if (op >= 0x0100 && op <= 0x7FFF)
        return long((op >> 8) * 2);
    if (op >= 0x8000 && op <= 0x80FF)
        return 0;
    if (op >= 0x8100)
        return lng();
    return -1;
}

// Plays one opcode and answers whether to go on. False means either the end opcode or a fault, and
// c.ok() tells the two apart. Many cases apply a value before testing the cursor: a failed read
// gives zero, playback then stops, and play_picture restores the port's settings.
bool Player::step()
{
    align();
    if (c.ok() && c.left() == 0) {
        c.fail("ends without its end opcode");
        return false;
    }
    unsigned op = version == 1 ? c.u8("opcode") : c.u16("opcode");
    if (!c.ok())
        return false;
    if (op == 0x00FF)
        return false;
    // Bits 0 to 2 are the verb and bit 3 means the same shape as last time: 0x59 is kind 0x50,
    // verb 1, so it paints the last oval again. Verbs 5 to 7 are left for reserved_length.
    // Polygons and regions are taken further down, as their data has its own length.
    if (op >= 0x30 && op <= 0x8C && (op & 0x0F) % 8 <= 4 && (op & 0xF0) != 0x70 && (op & 0xF0) != 0x80) {
        int kind = int(op & 0xF0), verb = int(op & 7);
        bool same = (op & 8) != 0;
        Rect *last = kind == 0x30   ? &lastRect
                     : kind == 0x40 ? &lastRRect
                     : kind == 0x50 ? &lastOval
                                    : &lastArc;
        if (!same)
            *last = c.rect();
        int a = 0, b = 0;
        // An arc that repeats the last rectangle still brings its own angles, so they are read in
        // both forms.
        if (kind == 0x60) {
            a = c.s16(), b = c.s16();
        }
        if (c.ok())
            shape(kind, verb, *last, a, b);
        return c.ok();
    }
    if ((op & 0xF0) == 0x70 && (op & 7) <= 4) {
        if (!(op & 8))
            lastPoly = read_poly();
        if (c.ok())
            poly(int(op & 7), lastPoly);
        return c.ok();
    }
    if ((op & 0xF0) == 0x80 && (op & 7) <= 4) {
        if (!(op & 8))
            lastRgn = read_region(c);
        if (c.ok())
            region(int(op & 7), lastRgn);
        return c.ok();
    }
    switch (op) {
    case 0x0000: // no-op
    case 0x001C: // hilite mode
    case 0x001E: // default hilite
        return true;
    case 0x0001: {
        Region clip = read_region(c);
        // Replaces the previous clip opcode's effect instead of narrowing it further, so a picture
        // can widen its clip again up to baseClip.
        if (c.ok())
            port.clipRgn = Region::intersect(baseClip, map(clip));
        return c.ok();
    }
    case 0x0002: // background pattern
        if (const uint8_t *b = c.bytes(8, "pattern")) {
            Pattern pat;
            std::memcpy(pat.pat, b, 8);
            BackPat(&pat);
        }
        return c.ok();
    case 0x0003:
        TextFont(c.s16());
        return c.ok();
    case 0x0004:
        TextFace(c.u8());
        return c.ok();
    case 0x0005:
        TextMode(c.s16());
        return c.ok();
    case 0x0006:
        c.skip(4, "space extra");
        return c.ok();
    case 0x0007: {
        Point q = pen_size(c.pt());
        PenSize(q.h, q.v);
        return c.ok();
    }
    case 0x0008:
        PenMode(c.s16());
        return c.ok();
    case 0x0009:
    case 0x000A:
        if (const uint8_t *b = c.bytes(8, "pattern")) {
            Pattern pat;
            std::memcpy(pat.pat, b, 8);
            // The pen pattern belongs to the port, whereas the fill pattern is kept in the player
            // and passed along with each fill verb.
            if (op == 0x09)
                PenPat(&pat);
            else
                fill = pat;
        }
        return c.ok();
    case 0x000B: {
        Point q = c.pt();
        ovH = q.v, ovW = q.h;
        return c.ok();
    }
    case 0x000C: {
        int16_t dh = c.s16(), dv = c.s16();
        // Changes add up over the picture. mx and my subtract the total, so a positive change
        // moves later drawing left and up.
        origin = {int16_t(origin.v + dv), int16_t(origin.h + dh)};
        return c.ok();
    }
    case 0x000D:
        TextSize(c.s16());
        return c.ok();
    case 0x000E:
        ForeColor(int32_t(c.u32()));
        return c.ok();
    case 0x000F:
        BackColor(int32_t(c.u32()));
        return c.ok();
    case 0x0010:
        c.skip(8, "text ratio");
        return c.ok();
    case 0x0011:
        c.skip(version == 1 ? 1 : 2, "version");
        return c.ok();
    case 0x0015:
    case 0x0016:
        c.skip(2, "text setting");
        return c.ok();
    case 0x001A:
    case 0x001B:
    case 0x001D:
    case 0x001F: {
        // Four opcodes share this layout. The colour of 0x001D is read to keep the cursor in step
        // but not applied.
        RGBColor col{c.u16(), c.u16(), c.u16()};
        if (!c.ok())
            return false;
        if (op == 0x1A)
            RGBForeColor(&col);
        else if (op == 0x1B)
            RGBBackColor(&col);
        else if (op == 0x1F)
            OpColor(&col);
        return true;
    }
    case 0x0020: {
        Point a = c.pt(), b = c.pt();
        if (c.ok())
            line(a, b);
        return c.ok();
    }
    case 0x0021: {
        Point b = c.pt();
        if (c.ok())
            line(penLoc, b);
        return c.ok();
    }
    case 0x0022: {
        Point a = c.pt();
        // The offsets are signed bytes, horizontal first: 0xFF means one pixel to the left.
        int8_t dh = int8_t(c.u8()), dv = int8_t(c.u8());
        if (c.ok())
            line(a, Point{int16_t(a.v + dv), int16_t(a.h + dh)});
        return c.ok();
    }
    case 0x0023: {
        int8_t dh = int8_t(c.u8()), dv = int8_t(c.u8());
        if (c.ok())
            line(penLoc, Point{int16_t(penLoc.v + dv), int16_t(penLoc.h + dh)});
        return c.ok();
    }
    case 0x0028: {
        Point at = c.pt();
        size_t n = c.u8();
        text(at, n);
        return c.ok();
    }
    case 0x0029:
    case 0x002A: {
        // Unlike the short lines, text offsets are unsigned, so they lead right or down by 0 to
        // 255 from the start of the last text.
        int d = c.u8();
        size_t n = c.u8();
        Point at = textLoc;
        if (op == 0x29)
            at.h = int16_t(at.h + d);
        else
            at.v = int16_t(at.v + d);
        text(at, n);
        return c.ok();
    }
    case 0x002B: {
        int dh = c.u8(), dv = c.u8();
        size_t n = c.u8();
        text(Point{int16_t(textLoc.v + dv), int16_t(textLoc.h + dh)}, n);
        return c.ok();
    }
    case 0x002C: {
        size_t len = c.u16("font name");
        const uint8_t *b = c.bytes(len, "font name");
        if (b && len >= 3) {
            // The data is a two-byte number, a length byte and the name. The number is passed over
            // and the font is looked up by name. The length byte is held to what the opcode really
            // contains, so a false one cannot read beyond it.
            size_t nlen = std::min<size_t>(b[2], len - 3);
            TextFont(font_number(std::string(reinterpret_cast<const char *>(b + 3), nlen)));
        }
        return c.ok();
    }
    case 0x002D:
    case 0x002E: {
        size_t len = c.u16("opcode length");
        c.skip(len, "opcode data");
        return c.ok();
    }
    case 0x0090:
    case 0x0091:
    case 0x0098:
    case 0x0099:
    case 0x009A:
    case 0x009B:
        return bits(int(op));
    case 0x00A0:
        c.skip(2, "comment");
        return c.ok();
    case 0x00A1: {
        c.skip(2, "comment");
        size_t len = c.u16("comment");
        c.skip(len, "comment");
        return c.ok();
    }
    case 0x0C00:
        c.skip(24, "header");
        return c.ok();
    case 0x0012:
    case 0x0013:
    case 0x0014:
        // Stops here with a message of its own, since without a known length the opcode after it
        // could not be found.
        c.fail("pixel patterns are not supported (opcode " + hex(op) + ")");
        return false;
    default:
        break;
    }
    // What remains has no effect on the drawing and is skipped by its length. An opcode of unknown
    // length ends playback, as guessing would read data as opcodes.
    long len = reserved_length(c, op);
    if (!c.ok())
        return false;
    if (len < 0) {
        c.fail("unknown opcode " + hex(op));
        return false;
    }
    c.skip(size_t(len), "opcode data");
    return c.ok();
}

} // namespace

namespace {
PictureResult play_picture(const uint8_t *data, size_t size, const Rect &dstRect, bool scalePens);
}

PictureResult draw_picture_bytes(const uint8_t *data, size_t size, const Rect &dstRect)
{
    return play_picture(data, size, dstRect, false);
}

PictureResult draw_picture_scaled(const uint8_t *data, size_t size, const Rect &dstRect)
{
    return play_picture(data, size, dstRect, true);
}

namespace {
PictureResult play_picture(const uint8_t *data, size_t size, const Rect &dstRect, bool scalePens)
{
    GrafPtr p = GetQDPort();
    if (!p)
        return {paramErr, "no port to draw the picture in"};
    if (!data || size < 10)
        return {pictureDataErr, "picture is shorter than its header"};
    Player pl(data, size, *p);
    pl.scalePens = scalePens;
    pl.c.u16(); // size word: not trusted, pictures over 32 KB wrap it
    pl.frame = pl.c.rect();
    pl.dst = dstRect;
    // mx, my and pen_size divide by these two sizes.
    if (pl.frame.width() <= 0 || pl.frame.height() <= 0)
        return {pictureDataErr, "picture frame is empty"};
    // Version 1 is marked by the two bytes 11 01, version 2 by the four bytes 00 11 02 FF. The
    // size is tested before the bytes are looked at, which also makes it right to set the cursor
    // past them directly.
    if (size >= 12 && data[10] == 0x11 && data[11] == 0x01) {
        pl.version = 1;
        pl.c.pos = 12;
    } else if (size >= 14 && data[10] == 0x00 && data[11] == 0x11 && data[12] == 0x02 && data[13] == 0xFF) {
        pl.version = 2;
        pl.c.pos = 14;
    } else
        return {pictureDataErr, "picture version is not 1 or 2"};

    // Drawing a picture leaves the port's settings as they were.
    PenState pen = p->pen;
    RGBColor fg = p->fg, bg = p->bg, op = p->opColor;
    Pattern bk = p->bkPat;
    int16_t font = p->txFont, tsize = p->txSize, face = p->txFace, mode = p->txMode;
    Region clip = p->clipRgn;
    pl.baseClip = clip;
    // From here to the text settings the port gets the state the recorder starts from. The two
    // must agree, because a recording leaves out settings that still have these values.
    PenNormal();
    if (scalePens) {
        // A recording does not write a pen of 1 by 1, as that is its baseline, so there would be
        // no opcode to scale. The starting pen is scaled here instead.
        Point one = pl.pen_size(Point{1, 1});
        PenSize(one.h, one.v);
    }
    ForeColor(blackColor);
    BackColor(whiteColor);
    TextFont(0), TextSize(0), TextFace(0), TextMode(srcOr);

    while (pl.c.ok() && pl.step()) {
    }
    // The loop has no other exit, so these lines run after a fault as well as after a full
    // picture. A return placed between saving and restoring would leave the picture's settings in
    // the port.
    p->pen = pen;
    p->fg = fg, p->bg = bg, p->opColor = op, p->bkPat = bk;
    p->txFont = font, p->txSize = tsize, p->txFace = face, p->txMode = mode;
    p->clipRgn = std::move(clip);
    // The end opcode leaves the cursor without a fault. The position in the message counts from
    // the size word, so for a picture file the 512-byte header has to be added.
    if (!pl.c.ok())
        return {pictureDataErr, "picture: " + pl.c.why + " at byte " + std::to_string(pl.c.pos)};
    return {};
}
} // namespace

} // namespace qib::gfx
