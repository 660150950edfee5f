// Pixel probes of the pixel model, the shapes and the transfer modes.
#include "gfx_support.h"

using namespace qib::gfx;
using namespace qib::gfx::test;

using gfx_pixels = WorldTest;

// Draws shapes, lines and polygons into the fixture's white world of 64 by 48 and reads single
// pixels, counts or whole snapshots back. Pen, pattern, mode, colours, clip and origin belong to
// the port and last from call to call, so tests that loop set them again. Rect is top, left,
// bottom, right and Point is vertical first, but px, MoveTo and LineTo take the horizontal value
// first. Later tests compare two ways of making the same picture instead of listing its pixels.
TEST_F(gfx_pixels, frame_rect_lies_inside_and_excludes_right_bottom)
{
    Rect r{10, 10, 20, 30};
    FrameRect(&r);
    for (int y = 10; y < 20; ++y) {
        EXPECT_EQ(px(10, y), kB) << y;
        EXPECT_EQ(px(29, y), kB) << y;
        EXPECT_EQ(px(30, y), kW) << y;
    }
    for (int x = 10; x < 30; ++x) {
        EXPECT_EQ(px(x, 10), kB);
        EXPECT_EQ(px(x, 19), kB);
        EXPECT_EQ(px(x, 20), kW);
    }
    EXPECT_EQ(px(15, 15), kW);
    // Two full rows of 20 and two sides of 8, since the corners already belong to the rows.
    EXPECT_EQ(count(kB), 2 * 20 + 2 * 8);
}

TEST_F(gfx_pixels, paint_erase_and_pen_size)
{
    Rect r{5, 5, 9, 12};
    PaintRect(&r);
    EXPECT_EQ(count(kB), 4 * 7);
    EXPECT_EQ(px(11, 8), kB);
    EXPECT_EQ(px(12, 8), kW);
    EraseRect(&r);
    EXPECT_EQ(count(kB), 0);
    // Three wide and two high, all inside the frame: the left side fills columns 20 to 22, the
    // right 37 to 39, the top rows 20 and 21, the bottom 28 and 29.
    PenSize(3, 2);
    Rect f{20, 20, 30, 40};
    FrameRect(&f);
    EXPECT_EQ(px(22, 25), kB);
    EXPECT_EQ(px(23, 25), kW);
    EXPECT_EQ(px(37, 25), kB);
    EXPECT_EQ(px(36, 25), kW);
    EXPECT_EQ(px(30, 21), kB);
    EXPECT_EQ(px(30, 22), kW);
    EXPECT_EQ(px(30, 28), kB);
}

TEST_F(gfx_pixels, lines_include_both_ends_and_pen_hangs_below_right)
{
    MoveTo(5, 5);
    LineTo(15, 5);
    EXPECT_EQ(count(kB), 11);
    EXPECT_EQ(px(15, 5), kB);
    EXPECT_EQ(px(16, 5), kW);
    EraseRect(&world->portRect);
    PenSize(2, 3);
    MoveTo(10, 10);
    LineTo(10, 10);
    // A line of no length still stamps the pen once: 2 by 3 pixels from (10, 10) to (11, 12).
    EXPECT_EQ(count(kB), 6);
    EXPECT_EQ(px(11, 12), kB);
    EXPECT_EQ(px(9, 10), kW);
    // A diagonal touches each row once (pen 1x1).
    EraseRect(&world->portRect);
    PenNormal();
    MoveTo(0, 0);
    Line(20, 10);
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen, (Point{10, 20}));
    for (int y = 0; y <= 10; ++y) {
        int n = 0;
        for (int x = 0; x < 64; ++x)
            n += px(x, y) == kB;
        // The line moves two columns for each row, so a row may hold more than one pixel; what
        // matters is that none is skipped.
        EXPECT_GE(n, 1) << y;
    }
    EXPECT_EQ(px(0, 0), kB);
    EXPECT_EQ(px(20, 10), kB);
}

TEST_F(gfx_pixels, invert_twice_and_patxor_twice_restore)
{
    Rect a{3, 3, 40, 50};
    PaintOval(&a);
    auto before = snapshot();
    Rect r{0, 0, 30, 30};
    InvertRect(&r);
    EXPECT_NE(snapshot(), before);
    InvertRect(&r);
    EXPECT_EQ(snapshot(), before);
    // Set pattern bits invert the pixel and clear ones leave it, so painting the same area again
    // undoes the first pass.
    PenMode(patXor);
    PenPat(&kGrayPat);
    Rect b{7, 9, 33, 41};
    PaintRect(&b);
    EXPECT_NE(snapshot(), before);
    PaintRect(&b);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(gfx_pixels, gray_pattern_is_a_checkerboard_on_the_pixel_grid)
{
    Rect r{0, 0, 8, 8};
    FillRect(&r, &kGrayPat);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px(x, y), ((x + y) % 2 == 0) ? kB : kW) << x << "," << y;
}

TEST_F(gfx_pixels, transfer_modes_on_colour)
{
    struct Case {
        int16_t mode;
        uint32_t dst, expect; // pen pattern black, fg red, bg blue
    };
    const uint32_t red = 0xFF0000, blue = 0x0000FF;
    // The black pattern has every bit set, so patCopy gives the fore colour and patBic the back
    // colour; the notPat modes see only clear bits. patXor inverts whatever the fore colour is:
    // 0x123456 becomes 0xEDCBA9. In the red channel addOver wraps, 0x80 + 0xFF = 0x17F giving
    // 0x7F, and subOver wraps to 0x81.
    const Case cases[] = {
        {patCopy, 0x123456, red},        {patOr, 0x123456, red},        {patXor, 0x123456, 0xEDCBA9},
        {patBic, 0x123456, blue},        {notPatCopy, 0x123456, blue},  {notPatOr, 0x123456, 0x123456},
        {notPatBic, 0x123456, 0x123456}, {adMin, 0x80FF40, 0x800000},   {addMax, 0x80FF40, 0xFFFF40},
        {addOver, 0x80FF40, 0x7FFF40},   {subOver, 0x80FF40, 0x81FF40}, {addPin, 0x80FF40, 0xFFFF40},
        {transparent, 0x123456, red},
    };
    RGBColor fg{0xFFFF, 0, 0}, bg{0, 0, 0xFFFF};
    // Sets the ceiling for addPin to full white, so red 0x17F is held at 0xFF instead of wrapping.
    OpColor(&kWhite);
    for (auto &c : cases) {
        // Every mode here except the plain copies depends on the pixel underneath, so it is put
        // back for each case.
        SetPixelRGB(world, 1, 1, c.dst);
        RGBForeColor(&fg);
        RGBBackColor(&bg);
        PenMode(c.mode);
        Rect r{1, 1, 2, 2};
        PaintRect(&r);
        EXPECT_EQ(px(1, 1), c.expect) << "mode " << c.mode;
    }
}

TEST_F(gfx_pixels, clip_region_of_two_rects_leaves_the_gap)
{
    RgnHandle a = NewRgn(), b = NewRgn(), both = NewRgn();
    SetRectRgn(a, 0, 0, 10, 48);
    SetRectRgn(b, 20, 0, 30, 48);
    UnionRgn(a, b, both);
    SetClip(both);
    PaintRect(&world->portRect);
    for (int x = 0; x < 64; ++x)
        EXPECT_EQ(px(x, 5), (x < 10 || (x >= 20 && x < 30)) ? kB : kW) << x;
    DisposeRgn(a);
    DisposeRgn(b);
    DisposeRgn(both);
}

TEST_F(gfx_pixels, oval_roundrect_arc_are_symmetric_and_inside)
{
    Rect r{4, 4, 24, 44};
    PaintOval(&r);
    int n = count(kB);
    // An ellipse 40 by 20 covers about 628 pixels and its rectangle 800; the loose limits leave
    // room for how the edge is rounded.
    EXPECT_GT(n, 500);
    EXPECT_LT(n, 800);
    EXPECT_EQ(px(24, 14), kB); // centre
    EXPECT_EQ(px(4, 4), kW);   // corner outside
    for (int y = 4; y < 24; ++y)
        for (int x = 4; x < 44; ++x)
            EXPECT_EQ(px(x, y), px(4 + 43 - x, y)) << x << "," << y;
    EXPECT_EQ(px(44, 14), kW);
    EXPECT_EQ(px(24, 24), kW);

    EraseRect(&world->portRect);
    PaintRoundRect(&r, 8, 8);
    EXPECT_EQ(px(4, 4), kW);
    // Corner ovals of 8 by 8 round off only four pixels each way, so column 8 of the top row is
    // already solid.
    EXPECT_EQ(px(8, 4), kB);
    EXPECT_EQ(px(4, 14), kB);
    EXPECT_EQ(px(43, 23), kW);

    // A quarter arc from 12 to 3 o'clock covers the upper right only.
    EraseRect(&world->portRect);
    // Angles start at 12 o'clock and run clockwise about the centre (24, 14). The three probes lie
    // in the upper right, upper left and lower right quarters.
    PaintArc(&r, 0, 90);
    EXPECT_EQ(px(30, 8), kB);
    EXPECT_EQ(px(18, 8), kW);
    EXPECT_EQ(px(30, 20), kW);
}

TEST_F(gfx_pixels, polygon_even_odd_fill_and_frame)
{
    // Between OpenPoly and ClosePoly the pen moves are recorded as corners, and the last LineTo
    // returns to the start to close the outline.
    PolyHandle poly = OpenPoly();
    MoveTo(10, 10);
    LineTo(30, 10);
    LineTo(30, 30);
    LineTo(10, 30);
    LineTo(10, 10);
    ClosePoly();
    EXPECT_EQ(count(kB), 0); // recording does not draw
    EXPECT_EQ(poly->polyBBox, (Rect{10, 10, 30, 30}));
    PaintPoly(poly);
    // The fill leaves out the right and bottom edges, so it is 20 by 20; the frame below does
    // reach (30, 30).
    EXPECT_EQ(count(kB), 400);
    EXPECT_EQ(px(10, 10), kB);
    EXPECT_EQ(px(29, 29), kB);
    EXPECT_EQ(px(30, 29), kW);
    EraseRect(&world->portRect);
    FramePoly(poly);
    EXPECT_EQ(px(30, 30), kB); // the pen at the last point hangs right and below
    EXPECT_EQ(px(20, 20), kW);
    KillPoly(poly);
}

TEST_F(gfx_pixels, origin_and_global_conversion)
{
    SetOrigin(100, 200);
    // The origin renames the top left corner without moving pixels: local (100, 200) is still
    // pixel (0, 0), and px goes on counting from the corner of the pixel map.
    EXPECT_EQ(world->portRect, (Rect{200, 100, 248, 164}));
    Rect r{200, 100, 201, 101};
    PaintRect(&r);
    EXPECT_EQ(px(0, 0), kB);
    // Places the port's top left corner at 50 down and 40 across, so the local corner maps to
    // exactly that point.
    SetPortGlobalPosition(world, Point{50, 40});
    Point pt{200, 100};
    LocalToGlobal(&pt);
    EXPECT_EQ(pt, (Point{50, 40}));
    GlobalToLocal(&pt);
    EXPECT_EQ(pt, (Point{200, 100}));
}

TEST_F(gfx_pixels, eight_bit_world_matches_nearest_entry)
{
    // Entries 1 and 2 are equal on purpose, to make a tie. The pen colour 0x9000, 0x1000, 0 is
    // much nearer to them than to black or white.
    std::vector<RGBColor> t = {{0xFFFF, 0xFFFF, 0xFFFF}, {0x8000, 0, 0}, {0x8000, 0, 0}, {0, 0, 0}};
    DisposeGWorld(world);
    Rect b{0, 0, 4, 4};
    // Takes the place of the fixture's world, so TearDown disposes this one.
    ASSERT_EQ(NewGWorld(&world, 8, &b, &t), noErr);
    SetPort(world);
    EXPECT_EQ(world->pm.rowBytes % 16, 0);
    RGBColor c{0x9000, 0x1000, 0};
    RGBForeColor(&c);
    Rect r{0, 0, 1, 1};
    PaintRect(&r);
    EXPECT_EQ(world->pm.row(0)[0], 1); // ties go to the lowest index
    EXPECT_EQ(world->pm.row(0)[1], 0); // erased to white
    EXPECT_EQ(c16to8(0xABCD), 0xAB);
    // Widening repeats the byte, so 0xFF becomes the full 0xFFFF and narrowing gives the same byte
    // back.
    EXPECT_EQ(c8to16(0xAB), 0xABAB);
}

TEST_F(gfx_pixels, worlds_refuse_bad_sizes_without_abort_and_update_keeps_content)
{
    GWorldPtr w = nullptr;
    // The sides are 65535 each, about 17 GB at four bytes a pixel. The call has to report this as
    // an error and leave w null.
    Rect huge{-32768, -32768, 32767, 32767};
    EXPECT_EQ(NewGWorld(&w, 32, &huge), memFullErr);
    EXPECT_EQ(w, nullptr);
    Rect empty{10, 10, 10, 20};
    EXPECT_EQ(NewGWorld(&w, 32, &empty), paramErr);
    Rect bad{0, 0, 10, 10};
    EXPECT_EQ(NewGWorld(&w, 16, &bad), paramErr);
    EXPECT_EQ(world->pm.rowBytes, 64 * 4);

    Rect dot{3, 3, 4, 4};
    PaintRect(&dot);
    Rect bigger{0, 0, 100, 90};
    // Takes the address of world because the update may replace it. A row of 90 pixels needs 360
    // bytes, which is not a multiple of 16, so rows are padded and code must step by rowBytes, not
    // by width.
    ASSERT_EQ(UpdateGWorld(&world, 0, &bigger), noErr);
    EXPECT_EQ(world->pm.width, 90);
    EXPECT_EQ(world->pm.rowBytes % 16, 0);
    EXPECT_EQ(px(3, 3), kB);
    EXPECT_EQ(px(80, 80), kW);
    EXPECT_EQ(count(kB), 1);
}

TEST_F(gfx_pixels, dirty_rect_and_flush_hook)
{
    // Starts from a clean buffer, so that the rectangle passed to the hook comes only from the two
    // paints below.
    QDFlushPortBuffer(world);
    EXPECT_FALSE(QDIsPortBufferDirty(world));
    Rect got{};
    int calls = 0;
    world->flushHook = [&](GrafPort &, const Rect &r) {
        got = r;
        ++calls;
    };
    Rect a{2, 3, 5, 7}, b{10, 20, 11, 21};
    PaintRect(&a);
    PaintRect(&b);
    EXPECT_TRUE(QDIsPortBufferDirty(world));
    QDFlushPortBuffer(world);
    EXPECT_EQ(calls, 1);
    // Separate paints gather into one rectangle around both, and the hook runs once for it; a
    // flush with nothing dirty does not call it.
    EXPECT_EQ(got, (Rect{2, 3, 11, 21}));
    QDFlushPortBuffer(world);
    EXPECT_EQ(calls, 1);
}

TEST_F(gfx_pixels, no_current_port_draws_nothing)
{
    // Drawing calls without a port must return without touching the world, which stays alive but
    // is not current.
    SetPort(nullptr);
    Rect r{0, 0, 10, 10};
    PaintRect(&r);
    LineTo(5, 5);
    SetPort(world);
    EXPECT_EQ(count(kB), 0);
}

TEST_F(gfx_pixels, lines_do_not_depend_on_direction_or_clipping)
{
    struct Seg {
        int16_t x0, y0, x1, y1, pw, ph;
    };
    // Covers a diagonal, a steep and a nearly flat line, wide and tall pens, ends far outside the
    // world, and a line of a single point.
    const Seg segs[] = {{0, 0, 40, 40, 1, 1},  {3, 40, 60, 7, 1, 1},
                        {10, 2, 13, 45, 2, 3}, {-3000, -1000, 3000, 1000, 1, 1},
                        {5, 30, 62, 31, 3, 1}, {20, 5, 20, 5, 4, 4}};
    for (auto &s : segs) {
        EraseRect(&world->portRect);
        PenSize(s.pw, s.ph);
        MoveTo(s.x0, s.y0);
        LineTo(s.x1, s.y1);
        auto forward = snapshot();
        EraseRect(&world->portRect);
        MoveTo(s.x1, s.y1);
        LineTo(s.x0, s.y0);
        EXPECT_EQ(snapshot(), forward) << s.x0 << "," << s.y0;
        // The same line through a clip that hides its left half keeps the right half.
        EraseRect(&world->portRect);
        Rect right{0, 32, 48, 64};
        ClipRect(&right);
        MoveTo(s.x0, s.y0);
        LineTo(s.x1, s.y1);
        Rect all{-32768, -32768, 32767, 32767};
        // The clip is opened again so that the erase at the start of the next segment reaches the
        // whole world.
        ClipRect(&all);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t want = x >= 32 ? GetPixelRGB(world, x, y) : kW;
                // Each pixel takes four bytes with red, green and blue in the last three, so the
                // snapshot can be read like GetPixelRGB: x = 33, y = 2 starts at 2 * 256 + 132 =
                // 644.
                size_t o = size_t(y) * size_t(world->pm.rowBytes) + 4 * size_t(x);
                uint32_t fwd =
                    uint32_t(forward[o + 1]) << 16 | uint32_t(forward[o + 2]) << 8 | forward[o + 3];
                EXPECT_EQ(x >= 32 ? fwd : kW, want) << x << "," << y;
            }
    }
    // A 45-degree line is the exact diagonal.
    EraseRect(&world->portRect);
    PenNormal();
    MoveTo(0, 0);
    LineTo(40, 40);
    EXPECT_EQ(count(kB), 41);
    for (int i = 0; i <= 40; ++i)
        EXPECT_EQ(px(i, i), kB);
}

// Lines within a rectangular clip are drawn straight to the pixels; they must match the same line
// made a region and filled, for pens, patterns, copy modes, clips and an origin.
TEST_F(gfx_pixels, direct_lines_match_filled_line_regions)
{
    unsigned seed = 99;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % unsigned(n));
    };
    const Pattern *pats[] = {&kBlackPat, &kGrayPat, &kLtGrayPat, &kWhitePat};
    const int16_t modes[] = {patCopy, notPatCopy, srcCopy, notSrcCopy};
    GWorldPtr other = nullptr;
    Rect r{0, 0, 48, 64};
    ASSERT_EQ(NewGWorld(&other, 32, &r), noErr);
    for (int round = 0; round < 400; ++round) {
        // Rows run from -10 to 59 and columns from -10 to 79, so many lines start or end outside
        // the world of 48 rows and 64 columns.
        Point a{int16_t(next(70) - 10), int16_t(next(90) - 10)},
            b{int16_t(next(70) - 10), int16_t(next(90) - 10)};
        Point pen{int16_t(next(4) + 1), int16_t(next(4) + 1)};
        const Pattern &pat = *pats[next(4)];
        int16_t mode = modes[next(4)];
        // Top and left are at most 19 while bottom is at least 20 and right at least 24, so the
        // clip is never empty.
        Rect clip{int16_t(next(20)), int16_t(next(20)), int16_t(next(30) + 20), int16_t(next(40) + 24)};
        int16_t dh = int16_t(next(9) - 4), dv = int16_t(next(9) - 4);
        // Each port keeps its own state, so both get the same settings; the clip comes after the
        // origin because it is given in local coordinates.
        for (GWorldPtr w : {world, other}) {
            SetPort(w);
            SetOrigin(dh, dv);
            EraseRect(&w->portRect);
            ClipRect(&clip);
            PenSize(pen.h, pen.v);
            PenPat(&pat);
            PenMode(mode);
        }
        SetPort(world);
        MoveTo(a.h, a.v);
        LineTo(b.h, b.v);
        SetPort(other);
        // The reference path: the line is made a region limited to the port's clip, then filled
        // with the same pattern and mode. The pen position plays no part here, so both ends are
        // passed in.
        Region limit = raster::clip_of(*other);
        raster::fill_region(*other, raster::line_region(a, b, pen, &limit), pat, mode);
        ASSERT_EQ(world->pm.pixels, other->pm.pixels) << "round " << round;
        SetPort(world);
    }
    for (GWorldPtr w : {world, other}) {
        SetPort(w);
        SetOrigin(0, 0);
        PenNormal();
        Rect all{-32000, -32000, 32000, 32000};
        ClipRect(&all);
    }
    // The current port must not be the world about to be disposed.
    SetPort(world);
    DisposeGWorld(other);
}
