// While the debug flag is set, each step of a held scroll bar reports its part code.
#include "windows_fixture.h"

namespace qib::test {
namespace {

class scrollbar_debug : public WindowsTest {};

TEST_F(scrollbar_debug, held_bar_posts_its_part_code_only_while_debugging)
{
    Logger *x = open(100, 100, 400, 300, WIND_VIS | WIND_GROW | WIND_VSCROLL | WIND_CLOSE);
    t_wind *w = x->w;
    wind_setsmax(w, 0, 100);
    char saved = g_qib_debug;
    g_qib_debug = 1;
    console_clear();
    host_->click(global(w, 292, 178)); // the down arrow
    EXPECT_EQ(lines(), (std::vector<std::string>{"partcode 21"}));
    g_qib_debug = 0;
    console_clear();
    host_->click(global(w, 292, 178));
    EXPECT_TRUE(lines().empty()) << text();
    EXPECT_EQ(w->w_yoffset, 20);
    g_qib_debug = saved;
}

} // namespace
} // namespace qib::test
