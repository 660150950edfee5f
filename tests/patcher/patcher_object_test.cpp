// The patcher object's construction rules and the cord-less connection call.
#include <qib/qib_flow.h>

#include "files/load_context.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

class patcher_object : public PatcherTest {};

TEST_F(patcher_object, reuse_binding_offsets_and_lock)
{
    // "#PO": the next patcher line fills the bound patcher and clears the binding.
    t_patcher *keep = load("#N vpatcher 1 1 100 100;\n#P pop;\n");
    ASSERT_TRUE(keep);
    symbol_setthing(gensym("#PO"), &keep->p_ob);
    t_patcher *again = vpatcher_new(5, 5, 50, 50);
    EXPECT_EQ(again, keep);
    EXPECT_EQ(symbol_thing(gensym("#PO")), nullptr);
    symbol_setthing(gensym("#P"), nullptr);
    // A patcher made while offsets are set places its own boxes without them; pop restores them.
    LoadContext &idle = LoadContext::current();
    idle.box_offset_x = 30;
    idle.box_offset_y = 40;
    t_patcher *p = load("#N vpatcher 1 1 100 100;\n#P newex 10 10 40 196617 rec a;\n#P pop;\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(nth_box(p, 0)->b_rect.left, 10);
    EXPECT_EQ(idle.box_offset_x, 30);
    EXPECT_EQ(idle.box_offset_y, 40);
    idle.box_offset_x = idle.box_offset_y = 0;
    t_atom zero;
    zero.a_type = A_LONG;
    zero.a_w.w_long = 0;
    typedmess(p, gensym("lock"), 1, &zero);
    EXPECT_EQ(p->p_lock, 1);
}

TEST_F(patcher_object, connect_raw_reports_and_answers_failure)
{
    t_patcher *p = load("#N vpatcher 1 1 100 100;\n#P newex 10 10 40 196617 snd;\n"
                        "#P newex 10 60 40 196617 rec r;\n#P pop;\n");
    ASSERT_TRUE(p);
    t_object *snd = nth_box(p, 1)->b_firstin;
    t_object *rec = nth_box(p, 0)->b_firstin;
    EXPECT_NE(connect_raw(snd, 3, rec, 0), 0);
    EXPECT_NE(connect_raw(snd, 0, rec, 5), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"\u2022 error: server_connect: outlet out of range",
                                                 "\u2022 error: server_connect: inlet out of range"}));
    EXPECT_EQ(connect_raw(snd, 0, rec, 0), 0);
    typedmess(snd, ps_bang, 0, nullptr);
    EXPECT_EQ(recorded(), std::vector<std::string>{"r bang"});
    outlet_rm(snd->o_outlet, rec);
}

} // namespace
} // namespace qib::test
