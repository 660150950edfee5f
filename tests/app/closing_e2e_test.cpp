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
        return static_cast<t_patcher *>(app_opendocument(std::string(QIB_FIXTURES) + "/player/closing_target.pat"));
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

} // namespace
} // namespace qib::test
