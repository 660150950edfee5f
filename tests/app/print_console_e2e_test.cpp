// Double-clicking a print box in a locked patcher shows the console window.
#include "headless_program.h"

#include "toolkit/console_window.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

// The test drives the real method found on the box object.
class print_console_e2e : public HeadlessProgram {};

TEST_F(print_console_e2e, double_click_on_print_shows_the_console)
{
    t_patcher *p = open_patcher("pr.pat", "#P newex 10 10 60 196617 print here;\r");
    ASSERT_NE(p, nullptr) << text();
    t_wind *console = post_getwind();
    ASSERT_NE(console, nullptr);
    // The console is hidden first, so that the last check can pass only because the double-click
    // showed it.
    wind_invis(console);
    ASSERT_FALSE(console->w_vis);
    t_box *b = boxes(p)[0];
    method m = zgetfn(&b->b_ob, gensym("dblclick"));
    ASSERT_NE(m, nullptr);
    // The method table hands back an untyped pointer, so it is cast to the object-and-point
    // signature before the call.
    reinterpret_cast<void *(*)(void *, t_point)>(m)(&b->b_ob, t_point{});
    EXPECT_TRUE(console->w_vis);
    freeobject(&p->p_ob);
}

} // namespace
} // namespace qib::test
