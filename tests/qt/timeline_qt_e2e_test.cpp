// The timeline window on the Qt host: what the X server shows is the window the headless host
// draws, and a click on its play button through the X server starts playing.
#include "qt_e2e_fixture.h"

namespace qib::test {
namespace {

TEST_F(qt_e2e, timeline)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "run in the plain and release builds only";
#endif
    start({fixture("timeline.pat")});
    ASSERT_FALSE(console().empty()) << qib_->err();
    bool shown = poll_until([&] { return !find_windows(x_, "^qtline$").empty(); }, 10000);
    ASSERT_TRUE(shown) << "the timeline's window never showed\n" << qib_->out() << qib_->err();
    std::string id = find_windows(x_, "^qtline$").front();
    int world_height = 0;
    EXPECT_EQ(differs_from_headless(id, fixture("timeline.pat"), "qtline", &world_height), 0)
        << "pixels that differ from the headless snapshot";
    ASSERT_GT(world_height, 0);
    Geometry g = window_geometry(x_, id);
    int top = g.y + g.height - world_height;
    // The status line (from x 72, the bottom 14 rows) shows the zoom level's text before the click.
    Geometry status{g.x + 80, top + world_height - 13, 150, 12};
    Image before = grab(x_, status);
    // The play button: x 77..92, y 4..19.
    focus(id, 84, g.height - world_height + 12);
    x_run(x_, {"xdotool", "click", "1"});
    EXPECT_TRUE(poll_until([&] {
        Image now = grab(x_, status);
        return now.width == before.width && now.rgb != before.rgb;
    })) << "the status line never showed that it plays";
}

} // namespace
} // namespace qib::test
