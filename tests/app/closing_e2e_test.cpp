// Closing patchers inside the running program, the ways that do not come through a message: the
// window's close, which the window object sends its owner, and a subpatcher's box being freed.
#include "program_fixture.h"

#include "app/startup.h"
#include "patcher/box.h"
#include "patcher/patcher.h"

namespace qib::test {
namespace {

class closing_e2e : public ProgramTest {
protected:
    t_patcher *open_target()
    {
        return static_cast<t_patcher *>(
            app_opendocument(std::string(QIB_FIXTURES) + "/player/closing_target.pat"));
    }
};

TEST_F(closing_e2e, the_window_close_sends_closebang_then_freebang)
{
    t_patcher *p = open_target();
    ASSERT_TRUE(p) << text();
    method close = zgetfn(&p->p_ob, gensym("close"));
    ASSERT_TRUE(close);
    reinterpret_cast<void *(*)(void *)>(close)(p);
    EXPECT_FALSE(ispatcher(p));
    EXPECT_EQ(lines(), (std::vector<std::string>{"top_closebang: bang", "inner_closebang: bang",
                                                 "deepest_closebang: bang", "deepest_freebang: bang",
                                                 "inner_freebang: bang", "top_freebang: bang"}));
}

// Only the patchers inside the freed box close; the patcher around it stays open.
TEST_F(closing_e2e, freeing_a_subpatcher_box_closes_what_it_holds)
{
    t_patcher *p = open_target();
    ASSERT_TRUE(p) << text();
    t_box *holder = nullptr;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (ispatcher(b->b_firstin))
            holder = b;
    ASSERT_TRUE(holder);
    freeobject(holder);
    EXPECT_EQ(lines(), (std::vector<std::string>{"inner_closebang: bang", "deepest_closebang: bang",
                                                 "deepest_freebang: bang", "inner_freebang: bang"}));
    console_clear();
    freeobject(p);
    EXPECT_EQ(lines(), (std::vector<std::string>{"top_closebang: bang", "top_freebang: bang"}));
}

// A subpatcher told to close goes with its box: the patcher around it keeps no box that points
// at a freed patcher.
TEST_F(closing_e2e, a_subpatcher_told_to_close_takes_its_box_along)
{
    t_patcher *p = open_target();
    ASSERT_TRUE(p) << text();
    t_patcher *sub = nullptr;
    long boxes = 0;
    for (t_box *b = p->p_box; b; b = b->b_next, ++boxes)
        if (ispatcher(b->b_firstin))
            sub = reinterpret_cast<t_patcher *>(b->b_firstin);
    ASSERT_TRUE(sub);
    reinterpret_cast<void *(*)(void *)>(zgetfn(&sub->p_ob, gensym("close")))(sub);
    EXPECT_FALSE(ispatcher(sub));
    long left = 0;
    for (t_box *b = p->p_box; b; b = b->b_next, ++left)
        EXPECT_FALSE(b->b_firstin == &sub->p_ob);
    EXPECT_EQ(left, boxes - 1);
    console_clear();
    freeobject(p);
    EXPECT_EQ(lines(), (std::vector<std::string>{"top_closebang: bang", "top_freebang: bang"}));
}

} // namespace
} // namespace qib::test
