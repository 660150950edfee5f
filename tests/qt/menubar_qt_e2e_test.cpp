// A patcher's menubar object on the Qt host: its bar is every window's real menu bar, and a choice
// made there through the X server comes out of its outlet.
#include "qt_e2e_fixture.h"

namespace qib::test {
namespace {

// menubar.pat: a loadbang turns on a menubar whose fifth menu, "Tools", has one item; its outlet
// goes to [print m]. The bar reads "qib", "File", "Edit", "Tools", "Window".
TEST_F(qt_e2e, menubar)
{
    start({fixture("menubar.pat")});
    std::string id = console();
    ASSERT_FALSE(id.empty()) << qib_->err();
    focus(id, 12, 10);
    std::size_t windows = find_windows(x_, ".*").size();
    x_run(x_, {"xdotool", "click", "1"});
    // An open menu is a window of its own.
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, ".*").size() > windows; }, 5000));
    // From the first menu three to the right is "Tools"; its last item is its only one.
    for (const char *k : {"Right", "Right", "Right", "Up", "Return"})
        key(k);
    EXPECT_TRUE(poll_until([&] { return qib_->out().find("m: 1") != std::string::npos; }, 10000))
        << qib_->out() << qib_->err();
    key("ctrl+q");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

} // namespace
} // namespace qib::test
