// Copy-bits, masks, scaling, scrolling and small one-bit images.
#include "gfx_support.h"

#include <filesystem>

#include "platform/images/png.h"

using namespace qib::gfx;
using namespace qib::gfx::test;

using gfx_copybits = WorldTest;

namespace {

// Copies pixels between small off-screen worlds and probes where they land. The fixture supplies a
// white world of 64 by 48 as the current port; a test makes and disposes its own source.
// make_source gives each of its 16 pixels a different colour, from 0x101011 to 0x404011, so a
// matching colour also proves the position. Rect is top, left, bottom, right and Point is vertical
// first, while px takes x first.
GWorldPtr make_source()
{
    GWorldPtr src = nullptr;
    Rect r{0, 0, 4, 4};
    NewGWorld(&src, 32, &r);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixelRGB(src, x, y, uint32_t(0x100000 * (x + 1) + 0x1000 * (y + 1) + 0x11));
    return src;
}

} // namespace

TEST_F(gfx_copybits, copy_and_scale_pick_nearest_source_pixel)
{
    GWorldPtr src = make_source();
    Rect s{0, 0, 4, 4}, d{10, 10, 14, 14};
    CopyBits(src, world, &s, &d, srcCopy, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px(10 + x, 10 + y), GetPixelRGB(src, x, y));
    // Column 14 is the right edge of d, which is excluded, so it stays white.
    EXPECT_EQ(px(14, 10), kW);
    Rect big{20, 20, 28, 28};
    CopyBits(src, world, &s, &big, srcCopy, nullptr);
    // At twice the size each source pixel fills a 2 by 2 block without blending: x = 5 reads
    // source column 2.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px(20 + x, 20 + y), GetPixelRGB(src, x / 2, y / 2));
    DisposeGWorld(src);
}

TEST_F(gfx_copybits, one_bit_mask_copies_exactly_the_mask)
{
    GWorldPtr src = make_source();
    // Mask rows: 1001, 0110, 0000, 1111.
    const uint8_t bits[4] = {0x90, 0x60, 0x00, 0xF0};
    BitMap mask{bits, 1, Rect{0, 0, 4, 4}};
    Rect s{0, 0, 4, 4}, d{5, 5, 9, 9};
    CopyMask(src, &mask, world, &s, &s, &d);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The leftmost pixel is the high bit of its byte: for x = 1 the test bit is 0x40,
            // which is set in 0x60.
            bool on = bits[y] & (0x80 >> x);
            EXPECT_EQ(px(5 + x, 5 + y), on ? GetPixelRGB(src, x, y) : kW) << x << "," << y;
        }
    DisposeGWorld(src);
}

TEST_F(gfx_copybits, colour_source_modes_and_mask_region)
{
    GWorldPtr src = nullptr;
    Rect r{0, 0, 1, 2};
    NewGWorld(&src, 32, &r);
    SetPixelRGB(src, 0, 0, 0x000000);
    SetPixelRGB(src, 1, 0, 0xFFFFFF);
    struct Case {
        int16_t mode;
        uint32_t on_black, on_white; // results over a 0x336699 destination
    };
    // Black source pixels act as set bits and white ones as clear. Under srcXor black inverts
    // 0x336699 to 0xCC9966 and white leaves it; adMin and addMax take the smaller or larger value
    // in each channel.
    const Case cases[] = {
        {srcCopy, 0x000000, 0xFFFFFF}, {srcOr, 0x000000, 0x336699}, {srcXor, 0xCC9966, 0x336699},
        {srcBic, 0xFFFFFF, 0x336699},  {adMin, 0x000000, 0x336699}, {addMax, 0x336699, 0xFFFFFF},
    };
    for (auto &c : cases) {
        // Both pixels are set again for each mode, or the result of the mode before would be its
        // destination.
        SetPixelRGB(world, 0, 0, 0x336699);
        SetPixelRGB(world, 1, 0, 0x336699);
        CopyBits(src, world, &r, &r, c.mode, nullptr);
        EXPECT_EQ(px(0, 0), c.on_black) << c.mode;
        EXPECT_EQ(px(1, 0), c.on_white) << c.mode;
    }
    RgnHandle m = NewRgn();
    // SetRectRgn takes left, top, right, bottom, unlike Rect, so the mask holds only pixel (1, 0)
    // and the black source pixel is kept out.
    SetRectRgn(m, 1, 0, 2, 1);
    SetPixelRGB(world, 0, 0, 0x336699);
    SetPixelRGB(world, 1, 0, 0x336699);
    CopyBits(src, world, &r, &r, srcCopy, m);
    EXPECT_EQ(px(0, 0), 0x336699u);
    EXPECT_EQ(px(1, 0), kW);
    DisposeRgn(m);
    DisposeGWorld(src);
}

TEST_F(gfx_copybits, one_bit_images_use_fore_and_back_colours)
{
    // A diagonal, two bytes a row because nine pixels do not fit in one: the last row has its bit
    // in the high bit of the second byte.
    const uint8_t icon[18] = {0x80, 0x00, 0x40, 0x00, 0x20, 0x00, 0x10, 0x00, 0x08,
                              0x00, 0x04, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x80};
    Rect d{0, 0, 9, 9};
    RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    CopySmallBits(icon, 9, 9, 2, &d, srcCopy);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(px(i, i), 0xFF0000u) << i;
        EXPECT_EQ(px((i + 1) % 9, i), kW) << i;
    }
    SetPixelRGB(world, 1, 0, 0x00FF00);
    CopySmallBits(icon, 9, 9, 2, &d, srcOr);
    EXPECT_EQ(px(1, 0), 0x00FF00u); // clear bits leave srcOr's destination alone
}

TEST_F(gfx_copybits, scroll_moves_pixels_and_answers_uncovered)
{
    Rect dot{5, 5, 6, 6};
    PaintRect(&dot);
    Rect area{0, 0, 20, 20};
    RgnHandle upd = NewRgn();
    // The dot goes from (5, 5) to (8, 3). That uncovers columns 0 to 2 and rows 18 and 19, which
    // are erased and returned in upd.
    ScrollRect(&area, 3, -2, upd);
    EXPECT_EQ(px(8, 3), kB);
    EXPECT_EQ(px(5, 5), kW);
    EXPECT_EQ(count(kB), 1);
    EXPECT_TRUE(PtInRgn(Point{19, 0}, upd)); // bottom strip
    EXPECT_TRUE(PtInRgn(Point{5, 1}, upd));  // left strip
    EXPECT_FALSE(PtInRgn(Point{5, 5}, upd));
    EXPECT_FALSE(PtInRgn(Point{5, 25}, upd)); // outside the rectangle
    // A dot pushed outside the rectangle is gone; pixels outside stay.
    Rect outside{30, 30, 31, 31};
    PaintRect(&outside);
    ScrollRect(&area, 30, 0, upd);
    EXPECT_EQ(px(8, 3), kW);
    EXPECT_EQ(px(30, 30), kB);
    DisposeRgn(upd);
}

TEST_F(gfx_copybits, png_round_trip)
{
    RGBColor c{0x1234, 0xABCD, 0x8000};
    RGBForeColor(&c);
    Rect r{1, 2, 5, 9};
    PaintRect(&r);
    auto path = (std::filesystem::temp_directory_path() / "qib_gfx_png_round_trip.png").string();
    std::string why;
    ASSERT_TRUE(qib::images::write_png(*world, path, &why)) << why;
    GWorldPtr back = qib::images::read_png(path, &why);
    ASSERT_NE(back, nullptr) << why;
    EXPECT_EQ(back->pm.width, 64);
    // Eight bits a channel are kept, the high byte of each: 0x1234, 0xABCD, 0x8000 give 0x12AB80.
    EXPECT_EQ(GetPixelRGB(back, 3, 2), 0x12AB80u);
    EXPECT_EQ(GetPixelRGB(back, 0, 0), kW);
    DisposeGWorld(back);
    std::filesystem::remove(path);
    // With the file gone the read must fail with a null world and a reason that names the path.
    EXPECT_EQ(qib::images::read_png(path, &why), nullptr);
    EXPECT_NE(why.find(path), std::string::npos);
}
