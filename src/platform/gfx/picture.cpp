// Pictures in the classic format. Recording writes version 2 opcodes as the port draws;
// playback reads versions 1 and 2 through a cursor that checks every read against the
// end of the buffer, so a truncated or corrupt picture stops with a message and never
// reads outside its bytes. Playback draws through the ordinary drawing calls, mapping
// the picture's frame onto the destination rectangle.
#include "platform/gfx/picture.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/draw.h"
#include "platform/text/text.h"

namespace qib::gfx {

namespace {

// ---------------------------------------------------------------- region encoding

// A region as stored in pictures: size word, bounds, then for each row where the
// spans change, the row's v and the x positions that toggle, each list ended by 0x7FFF.
void encode_region(std::vector<uint8_t> &out, const Region &rgn)
{
    auto put16 = [&out](int v) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    };
    // The region is appended to a buffer that may already hold picture bytes, so its own start is
    // kept for patching the size word at the end.
    size_t start = out.size();
    Rect b = rgn.bounds();
    put16(0);
    put16(b.top), put16(b.left), put16(b.bottom), put16(b.right);
    // A rectangle or an empty region ends after ten bytes (size word and bounds), and read_region
    // takes a size of 10 as a plain rectangle. Other shapes go on with rows.
    if (!rgn.is_rect() && !rgn.empty()) {
        std::vector<int> prev;
        int prevBottom = INT32_MIN;
        // Writes the x positions that differ between the row in force and the new one, so an edge
        // that runs on is left out. With prev {10, 20} and now {10, 30}, the row holds 20 and 30.
        // Two equal rows write nothing.
        auto emit = [&](int y, const std::vector<int> &now) {
            std::vector<int> toggles;
            std::set_symmetric_difference(prev.begin(), prev.end(), now.begin(), now.end(),
                                          std::back_inserter(toggles));
            if (toggles.empty())
                return;
            put16(y);
            for (int x : toggles)
                put16(x);
            put16(0x7FFF);
            prev = now;
        };
        // Bands that touch need just their difference. Where there is a gap, an empty row at the
        // previous bottom first switches off the open spans, or they would run on down to the next
        // band.
        for (auto &band : rgn.bands()) {
            if (prevBottom != INT32_MIN && prevBottom != band.top)
                emit(prevBottom, {});
            emit(band.top, band.xs);
            prevBottom = band.bottom;
        }
        // The last band is closed the same way, then one more 0x7FFF in place of a row's v ends
        // the whole list.
        emit(prevBottom, {});
        put16(0x7FFF);
    }
    size_t size = out.size() - start;
    // The size counts its own two bytes and has 16 bits. Callers that encode arbitrary regions
    // therefore build them in a separate buffer and drop those over 0x7FFF bytes.
    out[start] = uint8_t(size >> 8);
    out[start + 1] = uint8_t(size);
}

// ---------------------------------------------------------------- recording

struct Recorder {
    // A page recording also writes the port's origin and clip as they change, so that the page
    // plays back as it was drawn (see open_page_recording).
    bool page = false;
    Point pixOrigin{0, 0};
    Region clip;
    // From here on the fields hold the values last written to the picture. They must start out
    // equal to the state play_picture sets up before the first opcode, because a setting that
    // still has its starting value is not written.
    PenState pen;
    Pattern fill = kBlackPat;
    RGBColor fg = kBlack, bg = kWhite;
    int16_t font = 0, size = 0, face = 0, mode = srcOr, ovW = 0, ovH = 0;
};

void put8(std::vector<uint8_t> &d, int v) { d.push_back(uint8_t(v)); }
// High byte first, as the reader's u16 expects. Negative values keep their low 16 bits, so -2
// becomes FF FE and s16 reads it back as -2.
void put16(std::vector<uint8_t> &d, int v)
{
    d.push_back(uint8_t(v >> 8));
    d.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t> &d, uint32_t v)
{
    put16(d, int(v >> 16));
    put16(d, int(v & 0xFFFF));
}
void put_rect(std::vector<uint8_t> &d, const Rect &r)
{
    put16(d, r.top), put16(d, r.left), put16(d, r.bottom), put16(d, r.right);
}
// Vertical comes before horizontal in points, as top comes before left in rectangles; Cursor::pt
// and Cursor::rect read in the same order.
void put_pt(std::vector<uint8_t> &d, Point p) { put16(d, p.v), put16(d, p.h); }
// Version 2 opcodes start at even offsets from the size word, so data of odd length must be
// followed by one zero byte, which Player::align skips.
void pad(std::vector<uint8_t> &d)
{
    if (d.size() & 1)
        d.push_back(0);
}
void put_color(std::vector<uint8_t> &d, int op, const RGBColor &c)
{
    put16(d, op);
    put16(d, c.red), put16(d, c.green), put16(d, c.blue);
}

// The recorder's state lives beside the picture (only while recording).
struct RecordingPicture : Picture {
    Recorder rec;
};

// The cast holds because OpenPicture allocates a RecordingPicture. A plain Picture, such as one
// from picture_from_bytes, must not be set as a port's recording.
RecordingPicture *rec_of(GrafPort &p) { return static_cast<RecordingPicture *>(p.recording); }

// Writes the state changes since the last opcode, so that playback sees the same pen,
// colours and text settings.
void sync(GrafPort &p)
{
    RecordingPicture *pic = rec_of(p);
    auto &d = pic->data;
    Recorder &r = pic->rec;
    if (r.page) {
        // The origin goes out before the clip because the reader maps a clip through the origin in
        // force when it meets the opcode. The change is written, not the position, with horizontal
        // first, unlike a point.
        if (!(p.pixOrigin == r.pixOrigin)) {
            put16(d, 0x0C), put16(d, p.pixOrigin.h - r.pixOrigin.h), put16(d, p.pixOrigin.v - r.pixOrigin.v);
            r.pixOrigin = p.pixOrigin;
        }
        Region clip = Region::intersect(p.clipRgn, Region::rect(p.portRect));
        if (!(clip == r.clip)) {
            std::vector<uint8_t> enc;
            encode_region(enc, clip);
            if (enc.size() <= 0x7FFF) {
                put16(d, 0x01);
                d.insert(d.end(), enc.begin(), enc.end());
            }
            // Remembered even when the encoding was too long to write, so that the same clip is
            // not encoded again before each opcode that follows.
            r.clip = std::move(clip);
        }
    }
    if (!(p.pen.pnSize == r.pen.pnSize)) {
        put16(d, 0x07), put_pt(d, p.pen.pnSize);
        r.pen.pnSize = p.pen.pnSize;
    }
    if (p.pen.pnMode != r.pen.pnMode) {
        put16(d, 0x08), put16(d, p.pen.pnMode);
        r.pen.pnMode = p.pen.pnMode;
    }
    if (!(p.pen.pnPat == r.pen.pnPat)) {
        put16(d, 0x09);
        d.insert(d.end(), p.pen.pnPat.pat, p.pen.pnPat.pat + 8);
        r.pen.pnPat = p.pen.pnPat;
    }
    if (!(p.fg == r.fg)) {
        put_color(d, 0x1A, p.fg);
        r.fg = p.fg;
    }
    if (!(p.bg == r.bg)) {
        put_color(d, 0x1B, p.bg);
        r.bg = p.bg;
    }
}

void sync_text(GrafPort &p)
{
    RecordingPicture *pic = rec_of(p);
    auto &d = pic->data;
    Recorder &r = pic->rec;
    if (p.txFont != r.font) {
        put16(d, 0x03), put16(d, p.txFont);
        r.font = p.txFont;
    }
    if (p.txFace != r.face) {
        // The face is one byte of data, and the zero after it keeps the next opcode at an even
        // offset.
        put16(d, 0x04), put8(d, p.txFace), put8(d, 0);
        r.face = p.txFace;
    }
    if (p.txMode != r.mode) {
        put16(d, 0x05), put16(d, p.txMode);
        r.mode = p.txMode;
    }
    if (p.txSize != r.size) {
        put16(d, 0x0D), put16(d, p.txSize);
        r.size = p.txSize;
    }
}

void sync_fill(GrafPort &p, const Pattern *fill)
{
    RecordingPicture *pic = rec_of(p);
    // A null pattern means the shape does not use the fill pattern, so the one last written stays
    // in force for later fills.
    if (fill && !(*fill == pic->rec.fill)) {
        put16(pic->data, 0x0A);
        pic->data.insert(pic->data.end(), fill->pat, fill->pat + 8);
        pic->rec.fill = *fill;
    }
}

} // namespace

// The meaning of a and b depends on the opcode's family: oval width and height for 0x40, start
// angle and arc angle for 0x60, unused for the others. State opcodes must come before the shape,
// as playback draws the moment it reads it.
void picture_record_shape(GrafPort &p, int opcode, const Rect &r, int a, int b, const Pattern *fill)
{
    if (!p.recording)
        return;
    sync(p);
    sync_fill(p, fill);
    auto &d = p.recording->data;
    if ((opcode & 0xF0) == 0x40) {
        RecordingPicture *pic = rec_of(p);
        if (pic->rec.ovW != a || pic->rec.ovH != b) {
            // Height is written before width because the reader takes the pair as a point,
            // vertical first.
            put16(d, 0x0B), put16(d, b), put16(d, a);
            pic->rec.ovW = int16_t(a), pic->rec.ovH = int16_t(b);
        }
    }
    put16(d, opcode);
    put_rect(d, r);
    if ((opcode & 0xF0) == 0x60)
        put16(d, a), put16(d, b);
}

void picture_record_poly(GrafPort &p, int opcode, const Polygon &poly, const Pattern *fill)
{
    if (!p.recording)
        return;
    sync(p);
    sync_fill(p, fill);
    auto &d = p.recording->data;
    // Two bytes of size, eight of bounds and four for each point: a triangle of three points takes
    // 22. The 0x7FFF limit below allows at most 8189 points.
    size_t bytes = 10 + 4 * poly.points.size();
    if (bytes > 0x7FFF)
        return; // too many points for the format: not recorded
    put16(d, opcode);
    put16(d, int(bytes));
    put_rect(d, poly.polyBBox);
    for (auto &pt : poly.points)
        put_pt(d, pt);
}

void picture_record_region(GrafPort &p, int opcode, const Region &rgn, const Pattern *fill)
{
    if (!p.recording)
        return;
    sync(p);
    sync_fill(p, fill);
    // Encoded apart from the picture, so that a region that turns out too long is dropped before
    // its opcode has been written.
    std::vector<uint8_t> enc;
    encode_region(enc, rgn);
    if (enc.size() > 0x7FFF)
        return;
    put16(p.recording->data, opcode);
    p.recording->data.insert(p.recording->data.end(), enc.begin(), enc.end());
}

void picture_record_line(GrafPort &p, Point from, Point to)
{
    if (!p.recording)
        return;
    sync(p);
    auto &d = p.recording->data;
    // Both ends are stored, so playback of a recorded line does not depend on where the previous
    // one stopped.
    put16(d, 0x20);
    put_pt(d, from);
    put_pt(d, to);
}

void picture_record_color(GrafPort &p, int, const RGBColor &)
{
    // Colours are written with the next opcode that draws (see sync).
    (void)p;
}

void picture_record_text(GrafPort &p, Point at, const uint8_t *text, size_t len)
{
    if (!p.recording)
        return;
    sync(p);
    sync_text(p);
    auto &d = p.recording->data;
    // The opcode's count is a single byte, so long text is split: 600 bytes become runs of 255,
    // 255 and 90. Each run carries its own position, moved on by the measured width of the run
    // before it.
    while (len > 0) {
        size_t n = std::min<size_t>(len, 255);
        put16(d, 0x28);
        put_pt(d, at);
        put8(d, int(n));
        d.insert(d.end(), text, text + n);
        pad(d);
        at.h = int16_t(at.h + text::width(p.txFont, p.txSize, p.txFace, text, n));
        text += n;
        len -= n;
    }
}

void picture_record_copybits(GrafPort &dst, const GrafPort &src, const Rect &sr, const Rect &dr, int16_t mode)
{
    if (!dst.recording)
        return;
    // Only the source rectangle's pixels are stored, unpacked 32-bit rows.
    Rect b;
    // The source's pixels as a rectangle in its local coordinates. Cutting the request to it keeps
    // the loop below within the pixel map, and a request wholly outside records nothing.
    Rect srcBounds{src.pixOrigin.v, src.pixOrigin.h, int16_t(src.pixOrigin.v + src.pm.height),
                   int16_t(src.pixOrigin.h + src.pm.width)};
    if (!SectRect(&sr, &srcBounds, &b))
        return;
    int w = b.width(), h = b.height();
    int64_t rowBytes = int64_t(w) * 4;
    // The reader keeps 14 bits of the row size, so at four bytes a pixel the widest image is 4095
    // pixels. The second test limits the pixel data to 64 MB.
    if (rowBytes > 0x3FFF || int64_t(h) * rowBytes > (int64_t(64) << 20))
        return; // beyond what one opcode can hold: not recorded
    sync(dst);
    auto &d = dst.recording->data;
    put16(d, 0x9A);
    put32(d, 0xFF);
    // The high bit marks a pixel map rather than a one-bit image; bits() masks it off to get the
    // row size.
    put16(d, int(rowBytes | 0x8000));
    put_rect(d, b);
    put16(d, 0), put16(d, 1), put32(d, 0); // version, packType 1 (unpacked), packSize
    put32(d, 72u << 16), put32(d, 72u << 16);
    put16(d, 16), put16(d, 32), put16(d, 3), put16(d, 8); // RGBDirect, 32 bits, 3 x 8
    put32(d, 0), put32(d, 0), put32(d, 0);
    // The destination rectangle shrinks with the source where the source was cut.
    Rect dd = dr;
    if (!(b == sr) && sr.width() > 0 && sr.height() > 0) {
        // Maps the cut edges in proportion. If a source of 0 to 100 goes to 0 to 200 and is cut to
        // 0 to 50, the destination becomes 0 to 100, so the scale is kept.
        auto mx = [&](int x) { return int16_t(dr.left + int64_t(x - sr.left) * dr.width() / sr.width()); };
        auto my = [&](int y) { return int16_t(dr.top + int64_t(y - sr.top) * dr.height() / sr.height()); };
        dd = Rect{my(b.top), mx(b.left), my(b.bottom), mx(b.right)};
    }
    put_rect(d, b);
    put_rect(d, dd);
    put16(d, mode);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // GetPixelRGB is given positions counted from the pixel map's own corner, hence the
            // subtraction of the origin. Each pixel is stored as an unused byte, then red, green
            // and blue, which is how bits() reads an unpacked 32-bit row.
            uint32_t c = GetPixelRGB(&src, b.left - src.pixOrigin.h + x, b.top - src.pixOrigin.v + y);
            put8(d, 0), put8(d, int(c >> 16)), put8(d, int(c >> 8)), put8(d, int(c));
        }
    pad(d);
}

PicHandle OpenPicture(const Rect *picFrame)
{
    GrafPtr p = GetQDPort();
    if (!p || !picFrame)
        return nullptr;
    auto *pic = new RecordingPicture();
    pic->picFrame = *picFrame;
    // The pen's baseline is what PenNormal gives at playback, not the port's present pen. A port
    // that already has a wider pen thus gets its size written before the first shape.
    pic->rec.pen = p->pen;
    pic->rec.pen.pnSize = {1, 1};
    pic->rec.pen.pnMode = patCopy;
    pic->rec.pen.pnPat = kBlackPat;
    auto &d = pic->data;
    // Placeholder for the size word, filled in by ClosePicture.
    put16(d, 0);
    put_rect(d, *picFrame);
    // The version opcode and its data must follow the frame directly: play_picture looks for these
    // four bytes at offset 10.
    put16(d, 0x0011), put16(d, 0x02FF);
    // The header opcode carries 24 bytes, up to the 32-bit zero after the second frame; playback
    // skips them.
    put16(d, 0x0C00);
    put16(d, -2 & 0xFFFF), put16(d, 0);
    put32(d, 72u << 16), put32(d, 72u << 16);
    put_rect(d, *picFrame);
    put32(d, 0);
    put16(d, 0x001E);
    put16(d, 0x0001);
    encode_region(d, Region::rect(*picFrame));
    p->recording = pic;
    return pic;
}

PicHandle open_page_recording(const Rect *picFrame)
{
    PicHandle pic = OpenPicture(picFrame);
    if (auto *rp = static_cast<RecordingPicture *>(pic)) {
        GrafPtr p = GetQDPort();
        rp->rec.page = true;
        // The present origin is the baseline, so the page is recorded relative to it and later
        // moves alone are written. The clip baseline is the frame because OpenPicture has just
        // written that as the first clip.
        rp->rec.pixOrigin = p->pixOrigin;
        rp->rec.clip = Region::rect(*picFrame);
    }
    return pic;
}

void ClosePicture()
{
    GrafPtr p = GetQDPort();
    if (!p || !p->recording)
        return;
    auto &d = p->recording->data;
    pad(d);
    put16(d, 0x00FF);
    // The size word keeps only the low 16 bits; readers must not rely on it.
    d[0] = uint8_t(d.size() >> 8);
    d[1] = uint8_t(d.size());
    // Recording stops, but the picture still belongs to the caller, who frees it with KillPicture.
    p->recording = nullptr;
}

void KillPicture(PicHandle pic)
{
    if (!pic)
        return;
    // A picture still open on the current port is detached first, or the next drawing call would
    // append to freed memory.
    if (GrafPtr p = GetQDPort(); p && p->recording == pic)
        p->recording = nullptr;
    delete pic;
}

bool picture_frame(const uint8_t *data, size_t size, Rect *frame)
{
    // Ten bytes cover the size word and the frame. On failure the caller's rectangle is left
    // untouched.
    if (!data || size < 10 || !frame)
        return false;
    auto s16 = [&](size_t o) { return int16_t(uint16_t(data[o] << 8 | data[o + 1])); };
    *frame = Rect{s16(2), s16(4), s16(6), s16(8)};
    return true;
}

PicHandle picture_from_bytes(const uint8_t *data, size_t size, OSErr *err)
{
    Rect frame;
    // Just the header is checked here. Faults in the opcodes come to light when the picture is
    // drawn.
    if (!picture_frame(data, size, &frame)) {
        if (err)
            *err = pictureDataErr;
        return nullptr;
    }
    auto *pic = new Picture();
    pic->data.assign(data, data + size);
    pic->picFrame = frame;
    if (err)
        *err = noErr;
    return pic;
}

void DrawPicture(PicHandle pic, const Rect *dstRect)
{
    if (!pic || !dstRect)
        return;
    // The result is dropped, so a caller that needs to know why a picture stopped must call
    // draw_picture_bytes itself.
    draw_picture_bytes(pic->data.data(), pic->data.size(), *dstRect);
}

PictureResult draw_picture_file_bytes(const uint8_t *data, size_t size, const Rect *dstRect)
{
    if (!data || size < 512 + 10)
        return {pictureDataErr, "picture file is shorter than its header"};
    Rect frame;
    // This cannot fail after the size check above. With no destination given, the picture is drawn
    // at its own frame, which means unscaled.
    picture_frame(data + 512, size - 512, &frame);
    return draw_picture_bytes(data + 512, size - 512, dstRect ? *dstRect : frame);
}

} // namespace qib::gfx
