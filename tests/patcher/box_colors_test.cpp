// The box colour table and the colours boxes take from it.
#include "patcher/boxcolor.h"
#include "platform/gfx/draw.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

// Checks box colours at three levels: the indexed table with its lookups and range limits, the "#B
// color" lines that give a loaded box its index, and the separate drawing palette with the port
// colours set from it. The table is reached without a patcher, so a test that changes an entry
// puts it back.
class box_colors : public PatcherTest {};

TEST_F(box_colors, table_entries_indexes_and_refusals)
{
    BoxRGB five = box_getcolor(5);
    EXPECT_EQ(five.red, 0xFFFF);
    EXPECT_EQ(five.green, 0xE3D6);
    EXPECT_EQ(five.blue, 0x170A);
    EXPECT_EQ(boxcolor_rgb2index({0xAAAA, 0xAAAA, 0xAAAA}), 0);
    EXPECT_EQ(boxcolor_rgb2index({1, 2, 3}), -1);
    BoxRGB three = box_getcolor(3);
    // Components are given as 0 to 255, clamped, then stored in the high byte: 255 gives 65280,
    // -20 gives 0, and 999 is held to 255 and so also gives 65280.
    boxcolor_setcolor(3, 255, -20, 999, 0);
    EXPECT_EQ(box_getcolor(3).red, 65280);
    EXPECT_EQ(box_getcolor(3).green, 0);
    EXPECT_EQ(box_getcolor(3).blue, 65280);
    boxcolor_setcolor(0, 1, 2, 3, 0);
    boxcolor_setcolor(16, 1, 2, 3, 0);
    EXPECT_EQ(box_getcolor(0).red, 0xAAAA);
    boxcolor_setcolor(3, three.red >> 8, three.green >> 8, three.blue >> 8, 0);
}

TEST_F(box_colors, colour_lines_reach_the_newest_box_and_stay_in_range)
{
    // Each colour line applies to the box made just before it. Boxes count from the newest, so box
    // 2 is "rec a"; index 16 is refused and leaves the message box at 0.
    t_patcher *p = load("#N vpatcher 10 10 300 200;\n"
                        "#P newex 20 20 40 196617 rec a;\n#B color 3;\n"
                        "#P message 20 60 40 196617 hi;\n#B color 16;\n"
                        "#P comment 20 90 40 196617 note;\n#B color 9;\n#P pop;\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(nth_box(p, 2)->b_color, 3u);
    EXPECT_EQ(nth_box(p, 1)->b_color, 0u);
    EXPECT_EQ(nth_box(p, 0)->b_color, 9u);
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

// The palette drawing code selects by index: read at start from the program's palette 9997.
TEST_F(box_colors, palette_entries_and_the_colours_they_set)
{
    EXPECT_GE(palette_count(), 34);
    // Starting from 1, 1, 1 makes a sum of 0 prove that black was written, not that the colour was
    // left untouched.
    auto brightness = [](long index) {
        t_rgbcolor c{1, 1, 1};
        palette_getcolor(nullptr, index, &c);
        return long(c.red) + c.green + c.blue;
    };
    EXPECT_GT(brightness(0), 3 * 0xC000);  // light
    EXPECT_EQ(brightness(1), 0);           // black
    EXPECT_GT(brightness(21), 3 * 0xC000); // light box background
    EXPECT_LT(brightness(26), 3 * 0x6000); // dark edge
    EXPECT_GT(brightness(27), 3 * 0xC000); // light edge
    EXPECT_LT(brightness(24), brightness(21));
    EXPECT_EQ(brightness(-1), 0); // outside the palette: black, nothing read past it
    EXPECT_EQ(brightness(palette_count()), 0);
    t_rgbcolor a{}, b{};
    palette_getcolor(nullptr, 32, &a);
    patcher_getcolor(nullptr, 32, &b);
    EXPECT_EQ(std::vector<int>({a.red, a.green, a.blue}), std::vector<int>({b.red, b.green, b.blue}));

    gfx::GWorldPtr world = nullptr;
    const gfx::Rect r{0, 0, 4, 4};
    ASSERT_EQ(gfx::NewGWorld(&world, 32, &r), gfx::noErr);
    // The colour calls act on the current port, so the offscreen world must be set first.
    gfx::SetPort(world);
    forecolor(24, 1);
    backcolor(21, 1);
    gfx::RGBColor fg, bg;
    gfx::GetForeColor(&fg);
    gfx::GetBackColor(&bg);
    t_rgbcolor inlet{}, back{};
    palette_getcolor(nullptr, 24, &inlet);
    palette_getcolor(nullptr, 21, &back);
    EXPECT_EQ(fg, (gfx::RGBColor{inlet.red, inlet.green, inlet.blue}));
    EXPECT_EQ(bg, (gfx::RGBColor{back.red, back.green, back.blue}));
    // Unset the port before its world is disposed, or the current port would point at freed
    // memory.
    gfx::SetPort(nullptr);
    gfx::DisposeGWorld(world);
}

} // namespace
} // namespace qib::test
