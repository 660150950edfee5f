// Region algebra.
#include "gfx_support.h"

using namespace qib::gfx;

// Checks set operations on regions, both as Region values and through the RgnHandle calls. Regions
// are half-open: left and top edges belong to them, right and bottom do not. Equality relies on a
// canonical form, so a region built in two ways can be compared directly, which the randomised
// clipping test depends on. Region::rect takes left, top, right, bottom, whereas Rect starts with
// top.
TEST(gfx_regions, algebra_bounds_and_point_tests)
{
    Region a = Region::rect(0, 0, 10, 10), b = Region::rect(5, 5, 15, 15);
    Region u = Region::unite(a, b), i = Region::intersect(a, b), d = Region::subtract(a, b),
           x = Region::exclusive_or(a, b);
    EXPECT_EQ(u.bounds(), (Rect{0, 0, 15, 15}));
    EXPECT_EQ(i, Region::rect(5, 5, 10, 10));
    EXPECT_TRUE(d.contains(4, 9));
    EXPECT_FALSE(d.contains(5, 5));
    EXPECT_TRUE(x.contains(12, 12));
    EXPECT_FALSE(x.contains(7, 7));
    EXPECT_FALSE(u.contains(15, 14)); // right edge excluded
    EXPECT_FALSE(u.contains(12, 2));
    // Union of the pieces gives back the same canonical region.
    EXPECT_EQ(Region::unite(Region::unite(d, i), Region::subtract(b, a)), u);
    EXPECT_EQ(Region::subtract(a, a), Region());
    EXPECT_TRUE(Region::rect(5, 5, 5, 9).empty());
    // Touching rectangles with the same span merge into one band.
    EXPECT_TRUE(Region::unite(Region::rect(0, 0, 4, 4), Region::rect(0, 4, 4, 8)).is_rect());

    RgnHandle r = NewRgn();
    SetRectRgn(r, 0, 0, 10, 10);
    OffsetRgn(r, 3, 4);
    EXPECT_TRUE(PtInRgn(Point{4, 3}, r));
    EXPECT_FALSE(PtInRgn(Point{3, 2}, r));
    InsetRgn(r, 2, 2);
    Rect bb;
    // The offset gives columns 3 to 12 and rows 4 to 13; the inset then takes two from each side,
    // leaving top 6, left 5, bottom 12, right 11.
    EXPECT_EQ(*GetRegionBounds(r, &bb), (Rect{6, 5, 12, 11}));
    Rect probe{0, 0, 6, 6};
    EXPECT_FALSE(RectInRgn(&probe, r));
    // One more row is enough to touch: this probe shares just pixel (5, 6) with the region.
    probe = {0, 0, 7, 6};
    EXPECT_TRUE(RectInRgn(&probe, r));
    DisposeRgn(r);
}

TEST(gfx_regions, inset_of_an_l_shape_erodes_every_edge)
{
    Region l = Region::unite(Region::rect(0, 0, 10, 4), Region::rect(0, 0, 4, 10));
    Region in = l;
    in.inset(1, 1);
    EXPECT_TRUE(in.contains(1, 1));
    EXPECT_TRUE(in.contains(8, 2));
    EXPECT_FALSE(in.contains(9, 2));
    EXPECT_FALSE(in.contains(4, 4));
    // A pixel survives only if its eight neighbours are all in the shape. (3, 3) has (4, 4)
    // outside the inner corner, while (3, 2) reaches only (4, 3), which is inside.
    EXPECT_FALSE(in.contains(3, 3));
    EXPECT_TRUE(in.contains(3, 2));
    EXPECT_TRUE(in.contains(2, 8));
    EXPECT_FALSE(in.contains(2, 9));
}

// Clipping to a rectangle takes a shortcut; it must give the same canonical region as the
// general walk (a minus what of a lies outside the rectangle).
TEST(gfx_regions, clipping_to_a_rectangle_matches_the_general_intersection)
{
    unsigned seed = 12345;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        // Answers -5 to n - 6, so callers add an offset: next(20) + 6 is 1 to 20, and next(30) + 5
        // can be 0, which makes an empty box.
        return int((seed >> 16) % unsigned(n)) - 5;
    };
    for (int round = 0; round < 500; ++round) {
        Region shape;
        for (int k = next(6) + 6; k > 0; --k) {
            int l = next(40), t = next(40);
            shape = Region::unite(shape, Region::rect(l, t, l + next(20) + 6, t + next(20) + 6));
        }
        int l = next(40), t = next(40);
        Region box = Region::rect(l, t, l + next(30) + 5, t + next(30) + 5);
        // Built from subtractions alone, so it does not go through the intersection being checked.
        Region general = Region::subtract(shape, Region::subtract(shape, box));
        EXPECT_EQ(Region::intersect(shape, box), general) << "round " << round;
        EXPECT_EQ(Region::intersect(box, shape), general) << "round " << round;
    }
    EXPECT_EQ(Region::intersect(Region::rect(0, 0, 4, 4), Region::rect(4, 0, 8, 4)), Region());
}
