// Pictures: netpbm-made and independently written files drawn pixel for pixel,
// recording and playback, and malformed input that must fail cleanly.
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "gfx_support.h"
#include "platform/gfx/picture.h"
#include "platform/text/text.h"

using namespace qib::gfx;
using namespace qib::gfx::test;

namespace {

// Opened in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// vector, because its iterator already stands at the end of the stream.
std::vector<uint8_t> slurp(const std::string &name)
{
    std::ifstream f(std::string(QIB_FIXTURES) + "/gfx/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Ppm {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

Ppm read_ppm(const std::string &name)
{
    auto b = slurp(name);
    Ppm p;
    // At most 32 bytes are copied, enough for the text header, and the string gives sscanf the
    // terminating zero that the raw bytes lack.
    std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 32));
    int maxv = 0, used = 0;
    // The %n stores how many characters were read up to the end of the maximum value. For "P6 4 4
    // 255" that is 10, so byte 10 is the single white space after the header and the samples begin
    // at byte 11, which is why the next line adds one.
    std::sscanf(head.c_str(), "P6 %d %d %d%n", &p.w, &p.h, &maxv, &used);
    p.rgb.assign(b.begin() + used + 1, b.end());
    return p;
}

// A hand-made version 2 picture: frame, version, header, then the given opcodes.
struct PicWriter {
    std::vector<uint8_t> d;
    // Appends the low 16 bits, high byte first: 0x02FF goes in as 02 FF and -32000 as 83 00.
    // Coordinates, opcodes and sizes all go through here, so negative numbers need no special
    // care.
    void w16(int v)
    {
        d.push_back(uint8_t(v >> 8));
        d.push_back(uint8_t(v));
    }
    // Top, left, bottom, right, the order of the members of Rect. The comma operator fixes the
    // order of the four writes.
    void rect(int t, int l, int b, int r) { w16(t), w16(l), w16(b), w16(r); }
    // The size word stays 0, and cases built on this still expect noErr, so the reader must not
    // rely on it. With 10 bytes of size and frame, 6 of version and header opcode and 24 of header
    // data, the first opcode lands at offset 40, an even place.
    explicit PicWriter(int h, int w)
    {
        w16(0);
        rect(0, 0, h, w);
        w16(0x0011), w16(0x02FF), w16(0x0C00);
        for (int i = 0; i < 12; ++i)
            w16(0);
    }
};

} // namespace

using pict = WorldTest;

TEST_F(pict, files_draw_equal_to_their_ppm)
{
    const char *names[] = {"w8",     "w9",     "h1",       "w260",   "c256",
                           "d32_w5", "d32_w1", "d32_w300", "d16_w7", "d16_w3"};
    for (const char *n : names) {
        Ppm ppm = read_ppm(std::string(n) + ".ppm");
        ASSERT_GT(ppm.w, 0) << n;
        // The extra four pixels each way leave a border two pixels wide around the destination,
        // where stray drawing shows.
        make(ppm.w + 4, ppm.h + 4);
        // The three components differ, so the background reads back as 0x112233 and can't be taken
        // for black, white or a channel swap. Black is set again after the fill, so the picture
        // isn't drawn with this colour in the port.
        RGBColor grey{0x1111, 0x2222, 0x3333};
        RGBForeColor(&grey);
        PaintRect(&world->portRect);
        ForeColor(blackColor);
        auto bytes = slurp(std::string(n) + ".pict");
        // Exactly the size of the reference image, so pixel (x, y) of the file is compared with (2
        // + x, 2 + y) in the world.
        Rect dst{2, 2, int16_t(2 + ppm.h), int16_t(2 + ppm.w)};
        PictureResult res = draw_picture_file_bytes(bytes.data(), bytes.size(), &dst);
        ASSERT_EQ(res.err, noErr) << n << ": " << res.message;
        int bad = 0;
        for (int y = 0; y < ppm.h; ++y)
            for (int x = 0; x < ppm.w; ++x) {
                const uint8_t *e = &ppm.rgb[(size_t(y) * size_t(ppm.w) + size_t(x)) * 3];
                uint32_t want = uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
                // The count goes up only on a mismatch, since && skips it otherwise. All bad
                // pixels are counted but just the first three are reported.
                if (px(2 + x, 2 + y) != want && bad++ < 3)
                    ADD_FAILURE() << n << " pixel " << x << "," << y << " " << std::hex << px(2 + x, 2 + y)
                                  << " want " << want;
            }
        EXPECT_EQ(bad, 0) << n;
        EXPECT_EQ(px(1, 1), 0x112233u) << n; // nothing drawn outside the destination
        // The right and bottom edges of a Rect are exclusive, so this is the first pixel
        // diagonally past the destination's corner.
        EXPECT_EQ(px(ppm.w + 2, ppm.h + 2), 0x112233u) << n;
    }
}

TEST_F(pict, truncated_and_corrupted_copies_fail_cleanly)
{
    for (const char *n : {"w9", "w260", "d32_w5", "d16_w7"}) {
        auto bytes = slurp(std::string(n) + ".pict");
        make(320, 10);
        // Tries each proper prefix, from no bytes to one byte short of the whole. Even the last
        // must be an error, so a picture that lacks just the end of its end opcode can't count as
        // complete.
        for (size_t len = 0; len < bytes.size(); ++len) {
            // An exact-size copy on the heap lets the address sanitizer see any overread.
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(len));
            PictureResult r = draw_picture_file_bytes(cut.data(), cut.size(), nullptr);
            ASSERT_NE(r.err, noErr) << n << " cut at " << len;
            ASSERT_FALSE(r.message.empty());
        }
    }
    // Random byte damage: any result is acceptable except a crash or an overread.
    std::mt19937 rng(20261218);
    std::printf("corruption seed 20261218\n");
    for (const char *n : {"w9", "c256", "d32_w300", "d16_w3"}) {
        auto bytes = slurp(std::string(n) + ".pict");
        make(320, 20);
        for (int round = 0; round < 400; ++round) {
            // Each round damages a new copy of the intact file, so damage never piles up from one
            // round to the next.
            std::vector<uint8_t> bad = bytes;
            // One to four bytes are overwritten, at offset 512 or later. The 512-byte file header
            // stays whole and the damage falls in the picture data, which is also what
            // picture_frame gets below without that header.
            int hits = 1 + int(rng() % 4);
            for (int k = 0; k < hits; ++k)
                bad[512 + rng() % (bad.size() - 512)] = uint8_t(rng());
            // Neither the frame nor the results are looked at: both readers just have to get
            // through the damaged bytes.
            Rect frame;
            picture_frame(bad.data() + 512, bad.size() - 512, &frame);
            Rect dst{0, 0, 20, 320};
            draw_picture_file_bytes(bad.data(), bad.size(), &dst);
        }
    }
}

TEST_F(pict, messages_name_the_fault)
{
    struct Case {
        const char *what;
        std::vector<int> ops; // words after the header
        const char *message;
    };
    // A null message means the picture must play, and its opcode 0x0031 paints rows and columns 1
    // and 2. In the failing cases the declared sizes outrun the words present: the region claims
    // 200 bytes with 10 left, and the bit image claims 30000 rows of 4000 bytes, 120,000,000 in
    // all, with none.
    const Case cases[] = {
        {"unknown opcode skipped by its length", {0x0100, 0x1234, 0x0031, 1, 1, 3, 3, 0x00FF}, nullptr},
        {"long comment skipped", {0x00A1, 100, 4, 0x4142, 0x4344, 0x0031, 1, 1, 3, 3, 0x00FF}, nullptr},
        {"pixel pattern ends the picture", {0x0012, 0, 0x00FF}, "pixel patterns are not supported"},
        {"no end opcode", {0x0031, 1, 1, 3, 3}, "ends without its end opcode"},
        {"comment longer than the picture", {0x00A1, 100, 500, 0}, "truncated comment"},
        {"polygon with a bad size", {0x0071, 7, 0, 0, 0, 0, 0x00FF}, "polygon size 7"},
        {"region overruns", {0x0081, 200, 0, 0, 4, 4, 0x00FF}, "truncated region"},
        {"huge bit image with no data",
         {0x0098, 0x8000 | 4000,
          0,      0,
          30000,  4000,
          0,      0,
          0,      0,
          0x48,   0,
          0x48,   0,
          0,      8,
          1,      8,
          0,      0,
          0,      0,
          0,      0,
          0,      0,
          0,      0,
          0,      0,
          0,      0,
          0,      30000,
          4000,   0,
          0,      30000,
          4000,   0,
          0x00FF},
         "larger than its data"},
    };
    for (auto &c : cases) {
        PicWriter w(4, 4);
        for (int v : c.ops)
            w.w16(v);
        // The world is shared by all cases, so it is wiped to keep an earlier rectangle from
        // passing for this one's.
        EraseRect(&world->portRect);
        Rect dst{0, 0, 4, 4};
        PictureResult r = draw_picture_bytes(w.d.data(), w.d.size(), dst);
        if (!c.message) {
            EXPECT_EQ(r.err, noErr) << c.what << ": " << r.message;
            EXPECT_EQ(px(1, 1), kB) << c.what;
            EXPECT_EQ(px(3, 3), kW) << c.what;
        } else {
            EXPECT_EQ(r.err, pictureDataErr) << c.what;
            EXPECT_NE(r.message.find(c.message), std::string::npos) << c.what << ": " << r.message;
        }
    }
}

TEST_F(pict, recording_plays_back_the_same_pixels_and_scales)
{
    make(80, 60);
    Rect frame{0, 0, 60, 80};
    // Calls up to ClosePicture both draw in the world and are recorded, so the snapshot taken
    // afterwards is the reference for the playback.
    PicHandle pic = OpenPicture(&frame);
    ASSERT_NE(pic, nullptr);
    RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
    RGBForeColor(&red);
    Rect a{5, 5, 20, 30};
    PaintRect(&a);
    RGBForeColor(&blue);
    PenSize(2, 2);
    Rect o{10, 35, 40, 75};
    FrameOval(&o);
    PenNormal();
    MoveTo(0, 59);
    LineTo(79, 45);
    Rect rr{30, 5, 55, 30};
    FillRoundRect(&rr, 10, 10, &kGrayPat);
    PaintArc(&o, 90, 45);
    ForeColor(blackColor);
    TextFont(kFontGeneva);
    TextSize(9);
    MoveTo(40, 55);
    DrawText("pic", 0, 3);
    RgnHandle rgn = NewRgn(), r2 = NewRgn();
    // The arguments run left, top, right, bottom, unlike the Rect initialisers. The two rectangles
    // overlap only in part, so their union is not a rectangle and the recording has to carry a
    // real region shape.
    SetRectRgn(rgn, 60, 2, 70, 8);
    SetRectRgn(r2, 65, 5, 78, 12);
    UnionRgn(rgn, r2, rgn);
    InvertRgn(rgn);
    ClosePicture();
    auto drawn = snapshot();

    GWorldPtr other = nullptr;
    ASSERT_EQ(NewGWorld(&other, 32, &frame), noErr);
    SetPort(other);
    DrawPicture(pic, &frame);
    // Compares whole buffers, which works because both worlds are 80 by 60 at the same depth.
    EXPECT_EQ(other->pm.pixels, drawn);
    // The port's own settings are left as they were.
    EXPECT_EQ(other->txFont, 0);
    EXPECT_EQ(other->fg, kBlack);

    // Twice the size: the red rectangle lands at twice its coordinates.
    Rect big{0, 0, 120, 160};
    // UpdateGWorld gets the address of the pointer, so the port is set again from it, and the
    // ground is erased before the larger playback.
    UpdateGWorld(&other, 32, &big);
    SetPort(other);
    EraseRect(&big);
    DrawPicture(pic, &big);
    EXPECT_EQ(GetPixelRGB(other, 10, 10), 0xFF0000u);
    // The rectangle's exclusive right 30 and bottom 20 become 60 and 40, so (59, 39) is the last
    // red pixel and (60, 40) the first one past the corner.
    EXPECT_EQ(GetPixelRGB(other, 59, 39), 0xFF0000u);
    EXPECT_EQ(GetPixelRGB(other, 60, 40), 0xFFFFFFu);
    // The size word holds only the low 16 bits of the length, as the format has it.
    EXPECT_EQ(size_t(pic->data[0] << 8 | pic->data[1]), pic->data.size() & 0xFFFF);
    // The current port moves back to the world before the other one is disposed of, so that it
    // never points to a freed world.
    SetPort(world);
    DisposeGWorld(other);
    DisposeRgn(rgn);
    DisposeRgn(r2);
    KillPicture(pic);
}

// A page drawn with its origin moved and its clip narrowed (as a patcher prints a part of
// itself) plays back the same pixels; played at twice the size with pens scaled, a one-pixel frame
// is two pixels wide and lands at twice its place.
TEST_F(pict, page_recording_keeps_origin_and_clip_and_scales_pens)
{
    make(80, 60);
    Rect frame{0, 0, 60, 80};
    PicHandle pic = open_page_recording(&frame);
    ASSERT_NE(pic, nullptr);
    Rect a{5, 5, 20, 30};
    FrameRect(&a);
    SetOrigin(100, 200); // local (100, 200) is now pixel (0, 0)
    // With the origin at (100, 200) this is pixel rows 10 to 39 and columns 0 to 39. The paint
    // below covers rows 5 to 49 and columns 10 to 59, so what remains is 10 to 39 both ways.
    Rect clip{210, 100, 240, 140};
    ClipRect(&clip);
    Rect b{205, 110, 250, 160}; // cut by the clip at the bottom and right
    PaintRect(&b);
    SetOrigin(0, 0);
    Rect all{-32767, -32767, 32767, 32767};
    ClipRect(&all);
    ClosePicture();
    auto drawn = snapshot();
    EXPECT_EQ(px(10, 9), kW) << "the clip's top is at pixel row 10";
    EXPECT_EQ(px(10, 10), kB);
    EXPECT_EQ(px(39, 39), kB);
    EXPECT_EQ(px(40, 39), kW) << "the clip's right is at pixel column 40";

    GWorldPtr other = nullptr;
    ASSERT_EQ(NewGWorld(&other, 32, &frame), noErr);
    SetPort(other);
    ASSERT_EQ(draw_picture_bytes(pic->data.data(), pic->data.size(), frame).err, noErr);
    EXPECT_EQ(other->pm.pixels, drawn);

    Rect big{0, 0, 120, 160};
    UpdateGWorld(&other, 32, &big);
    SetPort(other);
    EraseRect(&big);
    ASSERT_EQ(draw_picture_scaled(pic->data.data(), pic->data.size(), big).err, noErr);
    // The frame's left edge at column 5 becomes columns 10 and 11. The clipped paint's edges at 10
    // and 40 become 20 and 80, hence the checks on both sides of row 20 and column 80.
    EXPECT_EQ(GetPixelRGB(other, 10, 20), 0x000000u) << "the frame's left edge, two pixels wide";
    EXPECT_EQ(GetPixelRGB(other, 11, 20), 0x000000u);
    EXPECT_EQ(GetPixelRGB(other, 12, 20), 0xFFFFFFu);
    EXPECT_EQ(GetPixelRGB(other, 30, 19), 0xFFFFFFu);
    EXPECT_EQ(GetPixelRGB(other, 30, 20), 0x000000u) << "the clipped paint from row 20";
    EXPECT_EQ(GetPixelRGB(other, 79, 79), 0x000000u);
    EXPECT_EQ(GetPixelRGB(other, 80, 79), 0xFFFFFFu);
    SetPort(world);
    DisposeGWorld(other);
    KillPicture(pic);
}

TEST_F(pict, copybits_is_recorded)
{
    GWorldPtr src = nullptr;
    Rect sr{0, 0, 3, 3};
    NewGWorld(&src, 32, &sr);
    SetPixelRGB(src, 1, 1, 0x00FF00);
    Rect frame{0, 0, 48, 64};
    PicHandle pic = OpenPicture(&frame);
    // Six pixels for three, so each source pixel covers two by two. The green one at (1, 1) lands
    // on columns and rows 12 and 13.
    Rect d{10, 10, 16, 16};
    CopyBits(src, world, &sr, &d, srcCopy, nullptr);
    ClosePicture();
    auto drawn = snapshot();
    // Wiped first, so that the match with the snapshot can come only from the playback.
    EraseRect(&frame);
    DrawPicture(pic, &frame);
    EXPECT_EQ(snapshot(), drawn);
    EXPECT_EQ(px(12, 12), 0x00FF00u);
    KillPicture(pic);
    DisposeGWorld(src);
}

TEST_F(pict, pixels_set_one_at_a_time_are_recorded)
{
    Rect frame{0, 0, 48, 64};
    PicHandle pic = OpenPicture(&frame);
    RGBColor green{0, 0xFFFF, 0}, grey{0x8080, 0x8080, 0x8080};
    SetCPixel(3, 4, &green);
    SetCPixel(40, 30, &grey);
    Rect a{10, 10, 20, 20};
    PaintRect(&a); // in the port's own colour, which the pixels left alone
    ClosePicture();
    auto drawn = snapshot();
    EraseRect(&frame);
    DrawPicture(pic, &frame);
    EXPECT_EQ(snapshot(), drawn);
    EXPECT_EQ(px(3, 4), 0x00FF00u);
    EXPECT_EQ(px(40, 30), 0x808080u);
    // Playback that left the last pixel's grey as the foreground colour would paint this rectangle
    // grey.
    EXPECT_EQ(px(15, 15), 0x000000u);
    KillPicture(pic);
}

TEST_F(pict, huge_shapes_cost_only_what_shows)
{
    // Pen sizes and coordinates at the 16-bit limits must not turn into work over the
    // whole coordinate plane (this test hangs if they do).
    PicWriter w(4, 4);
    // In order: a pen of 30000 by 30000, a framed arc, a framed region, a line and a painted
    // polygon. The region's 10 bytes are its size word and box; the polygon's 22 are the size
    // word, an 8-byte box and three 4-byte points.
    for (int v :
         {0x0007, 30000,  30000, 0x0060, -32000, -32000, 32000,  32000,  0,     90,     0x0080, 10,
          -32000, -32000, 32000, 32000,  0x0020, -32000, -32000, 32000,  32000, 0x0071, 22,     -32000,
          -32000, 32000,  32000, -32000, -32000, 32000,  0,      -32000, 32000, 0x00FF})
        w.w16(v);
    Rect dst{0, 0, 4, 4};
    PictureResult r = draw_picture_bytes(w.d.data(), w.d.size(), dst);
    EXPECT_EQ(r.err, noErr) << r.message;
    EXPECT_EQ(px(1, 1), kB);
}

TEST_F(pict, one_bit_images_unpacked_and_packed)
{
    // Rows of 8 bytes: BitsRect stores them as they are, PackBitsRect packs them. Both
    // draw set bits in black over white.
    const uint8_t rows[2][8] = {{0x80, 0, 0, 0, 0, 0, 0, 0x01}, {0xFF, 0, 0, 0, 0, 0, 0, 0}};
    for (int op : {0x90, 0x98}) {
        PicWriter w(2, 64);
        w.w16(op);
        w.w16(8);            // row bytes, a bitmap
        w.rect(0, 0, 2, 64); // bounds
        w.rect(0, 0, 2, 64); // source
        w.rect(0, 0, 2, 64); // destination
        w.w16(srcCopy);
        for (auto &row : rows) {
            if (op == 0x98) {
                // The 9 counts the flag byte and the 8 data bytes after it. A flag n from 0 to 127
                // means n + 1 literal bytes, so 7 stands for 8.
                w.d.push_back(9); // packed length: one literal run of 8 bytes
                w.d.push_back(7);
            }
            w.d.insert(w.d.end(), row, row + 8);
        }
        // Opcodes start at even offsets. Both forms are even already, 86 bytes unpacked and 90
        // packed, so this pads only if the rows are changed.
        if (w.d.size() & 1)
            w.d.push_back(0);
        w.w16(0x00FF);
        make(64, 2);
        // Starting from black proves that clear bits are painted white and not just skipped.
        PaintRect(&world->portRect);
        Rect dst{0, 0, 2, 64};
        PictureResult r = draw_picture_bytes(w.d.data(), w.d.size(), dst);
        ASSERT_EQ(r.err, noErr) << op << ": " << r.message;
        EXPECT_EQ(px(0, 0), kB) << op;
        EXPECT_EQ(px(1, 0), kW) << op;
        // The highest bit of a byte is its leftmost pixel, so the final 0x01 of the first row is
        // pixel 63, and the 0xFF of the second covers pixels 0 to 7.
        EXPECT_EQ(px(63, 0), kB) << op;
        EXPECT_EQ(px(7, 1), kB) << op;
        EXPECT_EQ(px(8, 1), kW) << op;
    }
}
