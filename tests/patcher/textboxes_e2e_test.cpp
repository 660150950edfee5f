// Message boxes, inlet and outlet boxes and loadbang, driven from loaded text.
#include "patcher/lines.h"
#include "patcher/save.h"
#include "patcher/loadbang.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

// Loads patcher text, sends messages straight into its boxes or their objects, and checks what the
// rec objects and the loadbang log recorded, or the text that a save gives back. Boxes are reached
// by nth_box, which counts from the newest: the last box in the text is number 0. The logs and
// symbol bindings carry over from step to step, so a test clears or unbinds them before the next
// check.
class saving_e2e_boxes : public PatcherTest {};

TEST_F(saving_e2e_boxes, message_box_substitutes_and_sends)
{
    // Counted from the last box, rec R is 0, the semicolon message 1 and the $1 message 2, so
    // connect 2 0 0 0 wires only the $1 message to rec R.
    t_patcher *p = load("#N vpatcher 10 10 300 200;\n"
                        "#P message 20 20 60 196617 \\$1 foo;\n"
                        "#P message 20 60 60 196617 \\; rcv 1 2;\n"
                        "#P newex 20 100 40 196617 rec R;\n"
                        "#P connect 2 0 0 0;\n#P pop;\n");
    ASSERT_TRUE(p);
    t_object *target = find_rec(p, "R");
    ASSERT_TRUE(target);
    t_box *dollar = nth_box(p, 2);
    t_atom five;
    five.a_type = A_LONG;
    five.a_w.w_long = 5;
    // The int fills $1 and sends 5 foo. The bang brings no argument yet sends the same list, so
    // the slot keeps its 5 between messages.
    typedmess(dollar, ps_int, 1, &five);
    typedmess(dollar, ps_bang, 0, nullptr);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"R list 5 foo", "R list 5 foo"}));
    recorded().clear();
    // Box 1 has no connection: its text goes to whatever object is bound to rcv. The binding is
    // dropped right after the bang, as the symbol would otherwise go on pointing at an object of
    // this patcher.
    symbol_setthing(gensym("rcv"), target);
    typedmess(nth_box(p, 1), ps_bang, 0, nullptr);
    symbol_setthing(gensym("rcv"), nullptr);
    EXPECT_EQ(recorded(), std::vector<std::string>{"R list 1 2"});
    // "set" replaces the text; slots follow the new text.
    t_atom ab[2];
    ab[0].a_type = A_SYM;
    ab[0].a_w.w_sym = gensym("a");
    ab[1].a_type = A_SYM;
    ab[1].a_w.w_sym = gensym("b");
    recorded().clear();
    typedmess(dollar, gensym("set"), 2, ab);
    typedmess(dollar, ps_bang, 0, nullptr);
    // A text that starts with a symbol is sent as that message with the rest as arguments, so no
    // "list" stands before a.
    EXPECT_EQ(recorded(), std::vector<std::string>{"R a b"});
}

TEST_F(saving_e2e_boxes, a_message_grown_past_a_box_line_saves_whole)
{
    t_patcher *p = load("#N vpatcher 10 10 300 200;\n#P message 20 20 60 196617 start;\n#P pop;\n");
    ASSERT_TRUE(p);
    std::vector<t_atom> more(300);
    for (int k = 0; k < 300; ++k) {
        more[k].a_type = A_LONG;
        more[k].a_w.w_long = k;
    }
    // The 300 ints follow the word start, which makes 301 atoms, with the last int, 299, at index
    // 300.
    typedmess(nth_box(p, 0), gensym("append"), 300, more.data());
    std::string saved = save_text(p);
    EXPECT_TRUE(lines().empty()) << text();
    t_patcher *q = load(saved);
    ASSERT_TRUE(q);
    auto *t = static_cast<t_atombuf *>(nth_box(q, 0)->b_binbuf);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->a_argc, 301);
    EXPECT_EQ(t->a_argv[300].a_w.w_long, 299);
    EXPECT_EQ(save_text(q), saved);
}

TEST_F(saving_e2e_boxes, inlet_and_outlet_boxes_carry_messages_through_a_subpatcher)
{
    t_patcher *p = load(fixture("saved/inlets.pat"));
    ASSERT_TRUE(p);
    t_box *holder = nth_box(p, 2);
    long ins = 0, outs = 0;
    box_iocount(holder, &ins, &outs);
    EXPECT_EQ(ins, 2);
    EXPECT_EQ(outs, 1);
    typedmess(nth_box(p, 0)->b_firstin, ps_bang, 0, nullptr);
    EXPECT_EQ(recorded(), std::vector<std::string>{"out bang"});
}

TEST_F(saving_e2e_boxes, loadbang_reaches_the_inner_patcher_first)
{
    t_patcher *p = load("#N vpatcher 10 10 300 200;\n"
                        "#P newex 20 100 40 196617 rec outer;\n"
                        "#N vpatcher 30 30 200 200;\n#P newex 20 20 50 196617 rec inner;\n#P pop;\n"
                        "#P newobj 10 10 40 196617 p sub;\n"
                        "#P newex 20 140 40 196617 rec newest;\n"
                        "#P pop;\n");
    ASSERT_TRUE(p);
    // The box of the subpatcher lies between outer and newest, so a plain newest-first walk would
    // give newest, inner, outer. Inner patchers run before the patcher's own objects, which then
    // go newest first.
    EXPECT_EQ(loadbangs(), (std::vector<std::string>{"inner loadbang", "newest loadbang", "outer loadbang"}));
    // Once per event pass.
    loadbangs().clear();
    patcher_loadbang(p);
    EXPECT_TRUE(loadbangs().empty());
    // Freeing sends freebang inside the subpatcher first, and only once.
    loaded_.clear();
    freeobject(p);
    EXPECT_EQ(loadbangs(), (std::vector<std::string>{"inner freebang", "newest freebang", "outer freebang"}));
}

TEST_F(saving_e2e_boxes, the_loadbang_queue_runs_live_patchers_once_in_queue_order)
{
    t_patcher *a = load("#N vpatcher 10 10 300 200;\n#P newex 20 20 40 196617 rec a;\n#P pop;\n");
    t_patcher *b = load("#N vpatcher 10 10 300 200;\n#P newex 20 20 40 196617 rec b;\n#P pop;\n");
    t_patcher *c = load("#N vpatcher 10 10 300 200;\n#P newex 20 20 40 196617 rec c;\n#P pop;\n");
    ASSERT_TRUE(a && b && c);
    loadbangs().clear();
    evnum_incr(); // a new event pass: each patcher may have loadbang again
    patcher_queueloadbang(b);
    patcher_queueloadbang(c);
    patcher_queueloadbang(a);
    patcher_queueloadbang(nullptr);
    std::erase(loaded_, c);
    freeobject(c); // a patcher freed while queued is skipped
    // Freeing c logged its freebang; clearing here leaves only what the dequeue sends.
    loadbangs().clear();
    loadbang_dequeue();
    loadbang_dequeue(); // the queue is empty afterwards
    EXPECT_EQ(loadbangs(), (std::vector<std::string>{"b loadbang", "a loadbang"}));
    // Without a new pass a could not loadbang again anyway, and the unchanged log would say
    // nothing about clearing the queue.
    evnum_incr();
    patcher_queueloadbang(a);
    loadbang_clearqueue();
    loadbang_dequeue();
    EXPECT_EQ(loadbangs(), (std::vector<std::string>{"b loadbang", "a loadbang"}));
}

TEST_F(saving_e2e_boxes, character_comments_keep_their_bounds)
{
    // The first comment has size 2, so of the four values set at 0 the first two are kept, and the
    // sets at -1, 2 and 70000 leave no trace in the saved text.
    t_patcher *p = load("#N vpatcher 10 10 300 200;\n"
                        "#P user com 20 20 80 196617 2;\n"
                        "#K set -1 1;\n#K set 2 1;\n#K set 70000 1;\n"
                        "#K set 0 18537 18537 18537 18537;\n#K end;\n"
                        "#P user com 20 60 80 196617 5000;\n#K end;\n#P pop;\n");
    ASSERT_TRUE(p);
    // One line in all: the sets outside the bounds are dropped without a report, and only the size
    // of 5000 brings a warning.
    EXPECT_EQ(lines(), std::vector<std::string>{"\u2022 warning: comment: truncating text size to 8000"});
    std::string saved = save_text(p);
    EXPECT_NE(saved.find("#P user com 20 20 80 196617 2;\r#K set 0 18537 18537;\r#K end;"), std::string::npos)
        << saved;
    // After its end line a comment must no longer be bound to #K, or later #K lines would still
    // reach it.
    EXPECT_EQ(symbol_thing(gensym("#K")), nullptr);
}

} // namespace
} // namespace qib::test
