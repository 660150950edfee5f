// The about box and the splash window on the headless host, as the running program shows them:
// picture 344, the version line in the status strip, later status lines drawn over it while
// the box is open, and nothing drawn once it is closed.
#include "program_fixture.h"

#include "app/menus.h"
#include "app/splash.h"
#include "kernel/version.h"
#include "platform/gfx/port.h"
#include "toolkit/syswindow.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

class splash_window : public ProgramTest {};

constexpr uint32_t kGrey = 0xF7F7F7; // the strip's 63232 grey, in 8 bits
constexpr uint32_t kBand = 0x2A3C6E;

// The pixels of one row of the status strip (18 to 4 above the bottom, 33 to 400 across).
std::vector<uint32_t> strip_row(const gfx::GrafPort *port, int y)
{
    std::vector<uint32_t> row;
    for (int x = 33; x < 400; ++x)
        row.push_back(gfx::GetPixelRGB(port, x, y));
    return row;
}

// Dark pixels in the strip: the text of the line drawn there.
int ink(const gfx::GrafPort *port)
{
    int n = 0;
    int h = port->pm.height;
    for (int y = h - 18; y < h - 4; ++y)
        for (uint32_t px : strip_row(port, y))
            n += (px & 0xFF) < 0x80;
    return n;
}

TEST_F(splash_window, about_box_shows_the_picture_and_the_version_line)
{
    EXPECT_EQ(sysabout_show(1), nullptr);
    host::NativeWindow *nw = g_qib_splash;
    ASSERT_NE(nw, nullptr);
    ASSERT_TRUE(host::host().is_visible(nw));
    EXPECT_EQ(host::host().title(nw), "");
    t_rect r = host::host().content_bounds(nw);
    EXPECT_EQ(host::width(r), 420);
    EXPECT_EQ(host::height(r), 180);
    const gfx::GrafPort *port = host::host().window_port(nw);
    ASSERT_NE(port, nullptr);

    EXPECT_EQ(sysabout_lines().back(), std::string("Version ") + version_string());
    EXPECT_EQ(gfx::GetPixelRGB(port, 200, 10), kBand);
    EXPECT_EQ(gfx::GetPixelRGB(port, 0, 100), 0x000000u); // the frame
    EXPECT_EQ(gfx::GetPixelRGB(port, 20, 170), kGrey);    // left of the strip
    EXPECT_EQ(gfx::GetPixelRGB(port, 398, 165), kGrey);   // past the end of the text
    int version_ink = ink(port);
    EXPECT_GT(version_ink, 20);
    std::vector<uint32_t> before = strip_row(port, 171);

    // A later line replaces the version line in the strip.
    sysabout_post("External: %s", "a_longer_status_line_than_the_version");
    EXPECT_NE(strip_row(port, 171), before);
    EXPECT_GT(ink(port), version_ink);

    // Closed, the box lets go of the status window: later lines are only kept.
    t_wind *w = syswindow_wind(nw);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(wind_close(w), 0);
    EXPECT_EQ(g_qib_splash, nullptr);
    EXPECT_FALSE(host::host().is_window(nw));
    sysabout_post("after the box");
    EXPECT_EQ(sysabout_lines().back(), "after the box");
}

// The first item of the application menu opens the box; picked again, the one box comes forward.
TEST_F(splash_window, the_about_item_opens_one_box)
{
    menu_dobar(nullptr, (328L << 16) | 1);
    host::NativeWindow *nw = g_qib_splash;
    ASSERT_NE(nw, nullptr);
    menu_dobar(nullptr, (328L << 16) | 1);
    EXPECT_EQ(g_qib_splash, nw);
    EXPECT_EQ(host::host().front_window(), nw);
    wind_close(syswindow_wind(nw));
    EXPECT_EQ(g_qib_splash, nullptr);
}

TEST_F(splash_window, splash_is_answered_to_its_caller_and_closed_by_it)
{
    auto *nw = static_cast<host::NativeWindow *>(sysabout_show(0));
    ASSERT_NE(nw, nullptr);
    EXPECT_EQ(g_qib_splash, nullptr);
    t_rect r = host::host().content_bounds(nw);
    EXPECT_EQ(host::width(r), 419);
    EXPECT_EQ(host::height(r), 179);
    const gfx::GrafPort *port = host::host().window_port(nw);
    EXPECT_GT(ink(port), 20);
    sysabout_close(nw);
    EXPECT_FALSE(host::host().is_window(nw));

    // Start-up keeps its splash as the status window until it closes it.
    nw = static_cast<host::NativeWindow *>(splash_begin());
    ASSERT_NE(nw, nullptr);
    EXPECT_EQ(g_qib_splash, nw);
    port = host::host().window_port(nw);
    int version_ink = ink(port);
    sysabout_post("Patcher: %s", "a_much_longer_name_of_a_startup_patcher.pat");
    EXPECT_GT(ink(port), version_ink);
    splash_end();
    EXPECT_EQ(g_qib_splash, nullptr);
    EXPECT_FALSE(host::host().is_window(nw));
}

TEST_F(splash_window, the_compatibility_call_answers_the_packed_version)
{
    EXPECT_EQ(g_qib_version, get_qibversion(version_string(), false));
    EXPECT_EQ(qibversion(), static_cast<short>(g_qib_version));
}

} // namespace
} // namespace qib::test
