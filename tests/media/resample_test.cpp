// The image resampler's cases: same size, edge blends, constant images, the box filter's reach and
// the descriptors it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <qib/qib_media.h>

#include "platform/gfx/port.h"
#include "program_fixture.h"

namespace qib::test {
namespace {

// A four-plane image whose every plane of pixel (x, y) is value(x, y).
struct Image {
    int w, h;
    std::vector<unsigned char> px;
    t_bitwrap bw{};
    Image(int width, int height, int rowpad = 0)
        : w(width), h(height), px(std::size_t((width * 4 + rowpad) * height))
    {
        bitwrap_set(&bw, px.data(), w, h, w * 4 + rowpad, 4, 8);
    }
    unsigned char &at(int x, int y, int p = 0) { return px[std::size_t(y * bw.rowbytes + x * 4 + p)]; }
    void fill(unsigned char (*value)(int, int))
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int p = 0; p < 4; ++p)
                    at(x, y, p) = value(x, y);
    }
};

using resample_e2e = ProgramTest; // the tables are made by the program's start-up

TEST_F(resample_e2e, same_size_triangle_gives_the_same_image)
{
    Image a(5, 4), b(5, 4);
    a.fill([](int x, int y) { return static_cast<unsigned char>(x * 50 + y * 7); });
    ASSERT_EQ(bitwrap_interp(&a.bw, &b.bw, bitwrap_triangle_filter, 1.0), 0);
    EXPECT_EQ(a.px, b.px);
}

TEST_F(resample_e2e, two_by_two_to_three_by_three_blends_halfway)
{
    Image a(2, 2), b(3, 3);
    a.fill([](int x, int) { return static_cast<unsigned char>(x ? 255 : 0); });
    ASSERT_EQ(bitwrap_interp(&a.bw, &b.bw, bitwrap_triangle_filter, 1.0), 0);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(b.at(0, y), 0);
        EXPECT_EQ(b.at(1, y), 128); // 127.5 + 0.5, truncated
        EXPECT_EQ(b.at(2, y), 255);
    }
}

TEST_F(resample_e2e, a_constant_image_stays_constant_under_each_filter)
{
    t_bitwrap_filterfun filters[] = {bitwrap_mitchell_filter, bitwrap_filter_filter, bitwrap_triangle_filter,
                                     bitwrap_bell_filter, bitwrap_bspline_filter};
    for (auto f : filters) {
        Image a(4, 3), b(11, 9);
        a.fill([](int, int) { return static_cast<unsigned char>(77); });
        ASSERT_EQ(bitwrap_interp(&a.bw, &b.bw, f, 1.0), 0);
        for (unsigned char v : b.px)
            ASSERT_EQ(v, 77);
    }
    EXPECT_EQ(bitwrap_filter_default(nullptr, nullptr), bitwrap_mitchell_filter);
}

TEST_F(resample_e2e, box_filter_shrinking_takes_the_mean_of_its_reach)
{
    Image a(9, 2), b(3, 2);
    a.fill([](int x, int) { return static_cast<unsigned char>(x * 20); });
    ASSERT_EQ(bitwrap_interp(&a.bw, &b.bw, bitwrap_box_filter, 0.5), 0);
    // Middle column: source pixels 2 to 5 (40, 60, 80, 100); pixel 6 lies at -0.5 and weighs 0.
    EXPECT_EQ(b.at(1, 0), (40 + 60 + 80 + 100) / 4);
}

TEST_F(resample_e2e, refused_descriptors_leave_the_destination_untouched)
{
    Image a(4, 4), b(3, 3);
    a.fill([](int, int) { return static_cast<unsigned char>(9); });
    b.fill([](int, int) { return static_cast<unsigned char>(1); });
    auto before = b.px;
    t_bitwrap three = a.bw;
    three.planes = 3;
    EXPECT_EQ(bitwrap_interp(&three, &b.bw, bitwrap_triangle_filter, 1), -1);
    t_bitwrap other = b.bw;
    other.bits = 16;
    EXPECT_EQ(bitwrap_interp(&a.bw, &other, bitwrap_triangle_filter, 1), -1);
    EXPECT_EQ(bitwrap_interp(&a.bw, &b.bw, nullptr, 1), -1);
    Image one(1, 4), onedst(1, 3);
    EXPECT_EQ(bitwrap_interp(&one.bw, &b.bw, bitwrap_triangle_filter, 1), -1);
    EXPECT_EQ(bitwrap_interp(&a.bw, &onedst.bw, bitwrap_triangle_filter, 1), -1);
    t_bitwrap narrow = b.bw;
    narrow.rowbytes = 4; // rows shorter than their pixels
    EXPECT_EQ(bitwrap_interp(&a.bw, &narrow, bitwrap_triangle_filter, 1), -1);
    EXPECT_EQ(b.px, before);
}

TEST_F(resample_e2e, strong_reductions_and_wide_filters_stay_inside_the_source)
{
    // Lanczos reaches 3 pixels, shrinking by 40 reaches 120: mirrored indexes are held inside.
    Image a(200, 3, 8), b(5, 2);
    a.fill([](int x, int y) { return static_cast<unsigned char>((x + y) & 0xFF); });
    EXPECT_EQ(bitwrap_interp(&a.bw, &b.bw, bitwrap_lanczos3_filter, 3), 0);
    Image c(2, 2), d(40, 40);
    c.fill([](int, int) { return static_cast<unsigned char>(200); });
    EXPECT_EQ(bitwrap_interp(&c.bw, &d.bw, bitwrap_lanczos3_filter, 3), 0);
    // A filter of the caller's own with its width.
    EXPECT_EQ(bitwrap_interp(
                  &c.bw, &d.bw, [](double t) { return t > -1 && t < 1 ? 1 - (t < 0 ? -t : t) : 0; }, 1),
              0);
    EXPECT_EQ(d.at(20, 20), 200);
}

// The known filters are there from start-up until bitwrap_quit, and again after bitwrap_init; a
// caller's own filter does not depend on either.
TEST_F(resample_e2e, known_filters_serve_between_init_and_quit)
{
    Image a(3, 3), b(5, 5);
    a.fill([](int x, int) { return static_cast<unsigned char>(x * 100); });
    auto own = [](double t) { return t > -1 && t < 1 ? 1 - (t < 0 ? -t : t) : 0; };
    ASSERT_EQ(bitwrap_interp(&a.bw, &b.bw, bitwrap_mitchell_filter, 2), 0);
    const std::vector<unsigned char> before = b.px;
    bitwrap_quit();
    EXPECT_EQ(bitwrap_interp(&a.bw, &b.bw, bitwrap_mitchell_filter, 2), -1);
    EXPECT_EQ(bitwrap_interp(&a.bw, &b.bw, own, 1), 0);
    bitwrap_init();
    bitwrap_init(); // twice is once
    std::fill(b.px.begin(), b.px.end(), 0);
    ASSERT_EQ(bitwrap_interp(&a.bw, &b.bw, bitwrap_mitchell_filter, 2), 0);
    EXPECT_EQ(b.px, before);
}

// A world wider than 4095 pixels has row bytes above 14 bits: all of them are used, and a
// rectangle reaching past the world is held inside it.
TEST_F(resample_e2e, a_wide_world_is_described_with_its_full_rows)
{
    gfx::Rect r{0, 0, 3, 5000};
    gfx::GWorldPtr w = nullptr;
    ASSERT_EQ(gfx::NewGWorld(&w, 32, &r), gfx::noErr);
    w->pm.row(2)[4500 * 4 + 1] = 99;
    t_bitwrap bw{};
    const t_rect part{1, 4000, 3, 4800};
    ASSERT_EQ(bitwrap_wrap_gworld(&bw, w, &part), 0);
    EXPECT_EQ(bw.rowbytes, w->pm.rowBytes);
    EXPECT_EQ(bw.width, 800);
    EXPECT_EQ(bw.height, 2);
    EXPECT_EQ(bw.data[1 * bw.rowbytes + 500 * 4 + 1], 99);
    const t_rect past{-5, -5, 1000, 30000};
    ASSERT_EQ(bitwrap_wrap_gworld(&bw, w, &past), 0);
    EXPECT_EQ(bw.data, w->pm.pixels.data());
    EXPECT_EQ(bw.width, 5000);
    EXPECT_EQ(bw.height, 3);
    gfx::DisposeGWorld(w);
}

TEST(resample_filters, weights_and_accessors)
{
    EXPECT_DOUBLE_EQ(bitwrap_filter_filter(0), 1);
    EXPECT_DOUBLE_EQ(bitwrap_filter_filter(0.5), 0.5);
    EXPECT_DOUBLE_EQ(bitwrap_box_filter(-0.5), 0);
    EXPECT_DOUBLE_EQ(bitwrap_box_filter(0.5), 1);
    EXPECT_DOUBLE_EQ(bitwrap_bell_filter(1), 0.125);
    EXPECT_DOUBLE_EQ(bitwrap_bspline_filter(0), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(bitwrap_mitchell_filter(0), 16.0 / 18.0);
    EXPECT_NEAR(bitwrap_mitchell_filter(1), 1.0 / 18.0, 1e-12);
    EXPECT_DOUBLE_EQ(bitwrap_lanczos3_filter(0), 1);
    EXPECT_NEAR(bitwrap_lanczos3_filter(1), 0, 1e-12);
    EXPECT_DOUBLE_EQ(bitwrap_sinc(0), 1);
    // Nothing outside each filter's support.
    for (double t : {-3.5, 3.0, 7.0})
        EXPECT_EQ(bitwrap_lanczos3_filter(t), 0) << t;
    for (double t : {-2.0, 2.0, 5.0})
        EXPECT_EQ(bitwrap_mitchell_filter(t) + bitwrap_bspline_filter(t), 0) << t;

    t_bitwrap bw{};
    EXPECT_EQ(bitwrap_set(nullptr, nullptr, 1, 1, 4, 4, 8), 1);
    EXPECT_EQ(bitwrap_width_set(&bw, 7), 0);
    EXPECT_EQ(bitwrap_width_get(&bw), 7);
    EXPECT_EQ(bitwrap_planecount_set(&bw, 4), 0);
    EXPECT_EQ(bitwrap_planecount_get(&bw), 4);
    EXPECT_EQ(bitwrap_height_get(nullptr), 0);
    EXPECT_EQ(bitwrap_rowbytes_set(nullptr, 3), 1);
}

} // namespace
} // namespace qib::test
