// The box colour table and the colours boxes take from it.
#include "patcher/boxcolor.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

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
