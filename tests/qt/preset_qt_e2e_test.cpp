// The preset box on the Qt host: drawn as the headless host draws it, and a click on a stored
// square through the X server recalls it.
#include "qt_e2e_fixture.h"

namespace qib::test {
namespace {

TEST_F(qt_e2e, preset)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "run in the plain and release builds only";
#endif
    start({fixture("preset.pat")});
    ASSERT_FALSE(console().empty()) << qib_->err();
    std::string id = wait_window(x_, "^preset$", 10000);
    ASSERT_FALSE(id.empty()) << "the patcher's window never showed";
    Geometry g = window_geometry(x_, id);
    int world_height = 0;
    EXPECT_EQ(differs_from_headless(id, fixture("preset.pat"), "preset", &world_height), 0)
        << "pixels that differ from the headless snapshot";
    // Slot 1's square: 11 pixels from (60 + 3, 20 + 4) in the patcher.
    focus(id, 68, g.height - world_height + 29);
    x_run(x_, {"xdotool", "click", "1"});
    EXPECT_TRUE(poll_until([&] { return qib_->out().find("t: 1") != std::string::npos; })) << qib_->out();
}

} // namespace
} // namespace qib::test
