// Loading patchers from text and checking what their objects receive and what the console says.
#include <algorithm>
#include <cstring>

#include <qib/qib_flow.h>
#include <qib/qib_message.h>

#include "files/load_context.h"
#include "patcher/patchline.h"
#include "flow/inletoutlet.h"
#include "patcher/vnewobj.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

// Loads small patchers from text, drives them and checks three things: the messages "rec" objects
// add to recorded(), the console text, and the fields of boxes and cords. The usual path is to
// load, pick boxes with nth_box, which counts from the newest as the cord lines do, and bang a
// "snd" box, which sends along its cords. Later tests also move, free or remake parts of a loaded
// patcher. recorded() and the console keep earlier output, so a second comparison needs a clear
// before it.
class patcher_e2e : public PatcherTest {
protected:
    void bang(t_object *o) { typedmess(o, ps_bang, 0, nullptr); }
};

// Boxes are listed oldest first; "connect" numbers count from the newest.
const char *kHeader = "#N vpatcher 10 10 400 400;\n";

TEST_F(patcher_e2e, outlet_serves_rightmost_cord_first_whatever_the_line_order)
{
    // S is box 2, L box 1 (x 50), R box 0 (x 150).
    const std::string boxes = std::string(kHeader) + "#P newex 50 50 40 196617 snd;\n"
                                                     "#P newex 50 150 40 196617 rec L;\n"
                                                     "#P newex 150 150 40 196617 rec R;\n";
    // Both texts make the same two cords in opposite order. One expected result for both shows
    // that the order comes from where the cords end, not from when they were made.
    for (const char *cords :
         {"#P connect 2 0 1 0;\n#P connect 2 0 0 0;\n", "#P connect 2 0 0 0;\n#P connect 2 0 1 0;\n"}) {
        recorded().clear();
        t_patcher *p = load(boxes + cords + "#P pop;\n");
        ASSERT_TRUE(p) << cords;
        bang(nth_box(p, 2)->b_firstin);
        EXPECT_EQ(recorded(), (std::vector<std::string>{"R bang", "L bang"})) << cords;
    }
    EXPECT_EQ(text(), "");
}

TEST_F(patcher_e2e, same_x_the_lower_end_is_served_first)
{
    // Both receivers sit at x 50, so only y separates them: 200 is served before 100.
    const std::string boxes = std::string(kHeader) + "#P newex 50 20 40 196617 snd;\n"
                                                     "#P newex 50 200 40 196617 rec LOW;\n"
                                                     "#P newex 50 100 40 196617 rec HIGH;\n";
    for (const char *cords :
         {"#P connect 2 0 1 0;\n#P connect 2 0 0 0;\n", "#P connect 2 0 0 0;\n#P connect 2 0 1 0;\n"}) {
        recorded().clear();
        t_patcher *p = load(boxes + cords + "#P pop;\n");
        ASSERT_TRUE(p);
        bang(nth_box(p, 2)->b_firstin);
        EXPECT_EQ(recorded(), (std::vector<std::string>{"LOW bang", "HIGH bang"})) << cords;
    }
}

// Every order of making four cords gives the order a full resort gives, whether the incremental
// insert or the resort placed each cord.
TEST_F(patcher_e2e, every_connect_order_matches_a_full_resort)
{
    // D and C share x 200 and are split by y, 160 before 100; B at 100 and A at 20 follow. The
    // boxes are made in the order A, C, B, D, so neither that order nor its reverse gives the
    // expected result.
    const std::string boxes = std::string(kHeader) + "#P newex 50 20 40 196617 snd;\n"      // 4
                                                     "#P newex 20 100 40 196617 rec A;\n"   // 3
                                                     "#P newex 200 100 40 196617 rec C;\n"  // 2
                                                     "#P newex 100 100 40 196617 rec B;\n"  // 1
                                                     "#P newex 200 160 40 196617 rec D;\n"; // 0
    // next_permutation reaches all 24 orders only from the sorted one, and the do loop tests that
    // first order before stepping on.
    std::vector<int> order{0, 1, 2, 3};
    do {
        std::string cords;
        for (int k : order)
            cords += "#P connect 4 0 " + std::to_string(k) + " 0;\n";
        recorded().clear();
        t_patcher *p = load(boxes + cords + "#P pop;\n");
        ASSERT_TRUE(p);
        bang(nth_box(p, 4)->b_firstin);
        EXPECT_EQ(recorded(), (std::vector<std::string>{"D bang", "C bang", "B bang", "A bang"})) << cords;
        // After a resort of the same outlet nothing changes.
        box_resortoutlet(nth_box(p, 4), nth_box(p, 4)->b_ob.o_outlet);
        recorded().clear();
        bang(nth_box(p, 4)->b_firstin);
        EXPECT_EQ(recorded(), (std::vector<std::string>{"D bang", "C bang", "B bang", "A bang"})) << cords;
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(patcher_e2e, identical_cord_ends_keep_one_order_after_an_unrelated_move)
{
    // X and Y lie at the same spot, so position cannot rank their cords. Z has no cord and is
    // there only to be moved.
    const std::string text = std::string(kHeader) + "#P newex 50 20 40 196617 snd;\n"
                                                    "#P newex 100 100 40 196617 rec X;\n"
                                                    "#P newex 100 100 40 196617 rec Y;\n"
                                                    "#P newex 300 300 40 196617 rec Z;\n"
                                                    "#P connect 3 0 2 0;\n#P connect 3 0 1 0;\n#P pop;\n";
    t_patcher *p = load(text);
    ASSERT_TRUE(p);
    bang(nth_box(p, 3)->b_firstin);
    // A copy, since recorded() is emptied before the second bang. Either of X and Y may come
    // first, as long as that stays so.
    std::vector<std::string> first = recorded();
    ASSERT_EQ(first.size(), 2u);
    box_move(nth_box(p, 0), 320, 320, 1);
    recorded().clear();
    bang(nth_box(p, 3)->b_firstin);
    EXPECT_EQ(recorded(), first);
}

TEST_F(patcher_e2e, subpatcher_lines_build_the_inner_patcher_and_its_box)
{
    // The second "#N vpatcher" opens a patcher inside the first, and the first pop closes it. The
    // newobj line then belongs to the outer patcher and takes the finished inner one as its
    // object.
    t_patcher *p = load(std::string(kHeader) + "#N vpatcher 30 30 200 200;\n"
                                               "#P newex 20 20 50 196617 rec inner;\n"
                                               "#P pop;\n"
                                               "#P newobj 10 10 40 196617 p sub;\n"
                                               "#P newex 10 60 40 196617 rec outer;\n"
                                               "#P pop;\n");
    ASSERT_TRUE(p);
    t_box *holder = nth_box(p, 1);
    ASSERT_TRUE(ispatcher(holder->b_firstin));
    auto *inner = reinterpret_cast<t_patcher *>(holder->b_firstin);
    EXPECT_STREQ(patcher_title(inner), "sub");
    EXPECT_EQ(inner->p_vnewobj, holder);
    EXPECT_EQ(patcher_parentpatcher(inner), p);
    EXPECT_EQ(box_text(holder), "p sub");
    // The search from the outer patcher does not go down into the subpatcher, so the receiver is
    // found only from inner.
    EXPECT_FALSE(find_rec(p, "inner"));
    t_object *r = find_rec(inner, "inner");
    ASSERT_TRUE(r);
    bang(r);
    EXPECT_EQ(recorded(), std::vector<std::string>{"inner bang"});
    // The bindings are back as they were before the load.
    EXPECT_EQ(symbol_thing(gensym("#P")), nullptr);
    EXPECT_EQ(text(), "");
}

TEST_F(patcher_e2e, missing_class_gets_a_placeholder_that_takes_its_cords)
{
    t_patcher *p = load(std::string(kHeader) + "#P newex 10 10 60 196617 nosuchclass 1 2;\n"
                                               "#P newex 10 100 40 196617 snd;\n"
                                               "#P connect 0 0 1 3;\n"
                                               "#P connect 1 2 0 0;\n"
                                               "#P pop;\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(lines(), std::vector<std::string>{"nosuchclass: No such object"});
    t_box *ph = nth_box(p, 1);
    EXPECT_TRUE(ph->b_bogus);
    EXPECT_TRUE(isbogus(ph));
    EXPECT_EQ(box_text(ph), "nosuchclass 1 2");
    long ins = 0, outs = 0;
    box_iocount(ph, &ins, &outs);
    // The placeholder gets as many inlets and outlets as its cords ask for: the highest inlet used
    // is 3, which makes four, and the highest outlet is 2, which makes three.
    EXPECT_EQ(ins, 4);
    EXPECT_EQ(outs, 3);
    // 60 wide: three outlets at 0, 25 and 50, the inlets after the object's own at 16, 32 and 48.
    std::vector<short> xs;
    for (t_outlet *o = ph->b_ob.o_outlet; o; o = o->o_next)
        xs.push_back(o->o_xloc);
    EXPECT_EQ(xs, (std::vector<short>{0, 25, 50}));
    // The cord into inlet 3 ends above that inlet.
    const auto &at = patcher_cordsat(p, ph);
    ASSERT_EQ(at.size(), 2u);
    // Both cords touch the placeholder, and the one wanted is picked by its second box so that
    // their order does not matter.
    t_patchline *into = at[0]->l_box2 == ph ? at[0] : at[1];
    EXPECT_EQ(patchline_innum(into), 3);
    // The box starts at x 10, inlet 3 lies 48 further in and the cord meets it 5 past that, at 63.
    // Its y of 9 is one above the box top.
    EXPECT_EQ(patchline_x(into, into->l_segments), 10 + 48 + 5);
    EXPECT_EQ(patchline_y(into, into->l_segments), 9);
    // Messages to a placeholder are swallowed without a word.
    console_clear();
    typedmess(ph->b_firstin, gensym("whatever"), 0, nullptr);
    // Box 0 is snd, whose cord carries this bang into inlet 3, so an added inlet is tried as well
    // as the first.
    bang(nth_box(p, 0)->b_firstin);
    EXPECT_EQ(text(), "");
}

TEST_F(patcher_e2e, box_fonts_decode_old_and_new_forms)
{
    // In the new form the font index is multiplied by 65536 and the size added: 196617, used all
    // through these tests, is 3 * 65536 + 9, font 3 at size 9. A size of 7 comes out as 9. In the
    // old form 34 is 4 * 8 + 2, font 4 with size code 2 for 12. The value 10 does not follow that
    // pattern and gives font 0 at size 10.
    struct Case {
        long spec;
        short font;
        unsigned short size;
    } cases[] = {{4, 3, 14},        {0, 3, 9}, {10, 0, 10}, {3 * 65536 + 9, 3, 9}, {4 * 65536 + 7, 4, 9},
                 {4 * 8 + 2, 4, 12}};
    for (const Case &c : cases) {
        t_patcher *p =
            load(std::string(kHeader) + "#P newex 10 10 40 " + std::to_string(c.spec) + " rec a;\n#P pop;\n");
        ASSERT_TRUE(p);
        t_box *b = nth_box(p, 0);
        EXPECT_EQ(b->b_fontindex, c.font) << c.spec;
        EXPECT_EQ(b->b_fsize, c.size) << c.spec;
        // What a box saves decodes to the same font.
        short f;
        double s;
        textobj_getfont(b, box_fontinfo(b), &f, &s);
        EXPECT_EQ(f, c.font);
        EXPECT_EQ(s, c.size);
    }
    // A pending setfont line replaces the decoded font; it ends with the patcher.
    t_patcher *p = load(std::string(kHeader) +
                        "#P window setfont Monaco 12.;\n#P newex 10 10 40 196617 rec a;\n#P pop;\n");
    // 196617 alone would decode to font 3 at size 9, so 4 and 12 come from the setfont line.
    ASSERT_TRUE(p);
    EXPECT_EQ(nth_box(p, 0)->b_fontindex, 4);
    EXPECT_EQ(nth_box(p, 0)->b_fsize, 12);
    EXPECT_EQ(p->p_setfont->number, -1);
}

TEST_F(patcher_e2e, cord_lines_fasten_hidden_and_colours)
{
    std::string bends;
    for (int k = 0; k < 12; ++k)
        bends.append(" ").append(std::to_string(100 + k)).append(" ").append(std::to_string(50 + k));
    // Box numbers count from the newest box when a line is read: in the cord lines b is 0 and a is
    // 1, but once c exists they are 1 and 2, as nth_box counts them below. An lcolor line colours
    // the cord made just before it, so 16 goes to the first cord and 17 to the hidden one, where
    // it is out of range and becomes 0.
    t_patcher *p = load(std::string(kHeader) +
                        "#P newex 10 10 40 196617 rec a;\n"
                        "#P newex 10 100 40 196617 rec b;\n"
                        "#P fasten 1 0 0 0 100 50;\n"
                        "#P lcolor 16;\n"
                        "#P hidden connect 0 0 1 1;\n"
                        "#P lcolor 17;\n"
                        "#P fasten 1 0 0 1" +
                        bends +
                        ";\n"
                        "#P newex 10 200 40 196617 rec c;\n"
                        "#P brgb 255 0 300;\n"
                        "#P pop;\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(lines(),
              std::vector<std::string>{"\u2022 warning: patcher_fasten: 12 bend points, keeping 10"});
    std::vector<t_patchline *> cords;
    for (t_patchline *l = p->p_line; l; l = l->l_next)
        cords.push_back(l);
    ASSERT_EQ(cords.size(), 3u);
    t_patchline *two = nullptr, *hidden = nullptr, *many = nullptr;
    for (t_patchline *l : cords)
        (l->l_hidden ? hidden : l->l_segments == 2 ? two : many) = l;
    ASSERT_TRUE(two && hidden && many);
    EXPECT_EQ(patchline_x(two, 1), 100);
    EXPECT_EQ(patchline_y(two, 1), 50);
    EXPECT_EQ(patchline_x(two, 2), 10 + 5);
    EXPECT_EQ(patchline_y(two, 2), 99);
    EXPECT_EQ(two->l_color, 16);
    EXPECT_EQ(hidden->l_color, 0);
    // Ten kept bends make eleven segments. Point 0 is the start of the cord, so point 10 is the
    // tenth bend, with x 100 + 9.
    EXPECT_EQ(many->l_segments, 11);
    EXPECT_EQ(patchline_x(many, 10), 109);
    // The hide flag does not outlive its line.
    EXPECT_FALSE(nth_box(p, 0)->b_hidden);
    EXPECT_FALSE(many->l_hidden);
    // Each component is limited to 255 and scaled by 256, so 255 gives 65280 and 300 gives the
    // same.
    EXPECT_EQ(p->p_bgred, 65280);
    EXPECT_EQ(p->p_bggreen, 0);
    EXPECT_EQ(p->p_bgblue, 65280);
    // A negative colour makes a hidden cord of its complement, range-checked after.
    const LoadContext &idle = LoadContext::current();
    // The complement of -3 is 2, which is kept; that of -30 below is 29, which is out of range and
    // becomes 0. idle is a reference, so last_connect is read anew after each call.
    ASSERT_TRUE(patcher_connectobj(p, nth_box(p, 1), 0, nth_box(p, 0), 0, 0, -3));
    EXPECT_TRUE(idle.last_connect->l_hidden);
    EXPECT_EQ(idle.last_connect->l_color, 2);
    ASSERT_TRUE(patcher_connectobj(p, nth_box(p, 2), 0, nth_box(p, 0), 1, 0, -30));
    EXPECT_EQ(idle.last_connect->l_color, 0);
}

// The points of a cord, start to end, as "x,y" pairs.
std::string cord_points(t_patchline *l)
{
    std::string s;
    for (int k = 0; k <= l->l_segments; ++k)
        s += std::to_string(patchline_x(l, k)) + "," + std::to_string(patchline_y(l, k)) + " ";
    return s;
}

t_patchline *cord_between(t_patcher *p, t_box *from, t_box *to)
{
    // Gives the first match in the cord list, or null when there is none; a second cord between
    // the same boxes would go unseen.
    for (t_patchline *l = p->p_line; l; l = l->l_next)
        if (l->l_box1 == from && l->l_box2 == to)
            return l;
    return nullptr;
}

// Bend points are kept apart from their cords: each cord keeps its own while others are freed
// and made, and moving a box moves an upright first or last segment with it.
TEST_F(patcher_e2e, bent_cords_keep_their_own_points_as_cords_come_and_go)
{
    // The cord from box 2 to box 0 has its first bend at x 15, right below the outlet at 10 + 5,
    // and its last at x 105, right above the inlet at 100 + 5. Both of its end segments are
    // therefore upright, unlike those of the other two cords.
    t_patcher *p = load(std::string(kHeader) + "#P newex 10 10 40 196617 snd;\n"     // 2
                                               "#P newex 200 100 40 196617 rec b;\n" // 1
                                               "#P newex 100 200 40 196617 rec c;\n" // 0
                                               "#P fasten 2 0 1 0 300 40 300 80;\n"
                                               "#P fasten 2 0 0 0 15 150 105 150;\n"
                                               "#P fasten 1 0 0 1 250 150 50 160;\n"
                                               "#P pop;\n");
    ASSERT_TRUE(p);
    t_box *a = nth_box(p, 2), *b = nth_box(p, 1), *c = nth_box(p, 0);
    t_patchline *ab = cord_between(p, a, b), *ac = cord_between(p, a, c), *bc = cord_between(p, b, c);
    ASSERT_TRUE(ab && ac && bc);
    // Taken and compared before any box moves, because the string includes the end points, which
    // follow their boxes.
    const std::string bc_was = cord_points(bc);
    EXPECT_NE(bc_was.find(" 250,150 50,160 "), std::string::npos) << bc_was;
    freeobject(ab);
    // The new cord takes the place the freed one's bends had, and starts from its own points.
    const short x[] = {400}, y[] = {410};
    ASSERT_TRUE(patcher_connectobj(p, a, 0, b, 1, 0, 0));
    t_patchline *fresh = cord_between(p, a, b);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->l_segments, 1);
    patchline_setbends(fresh, 1, x, y);
    EXPECT_EQ(fresh->l_segments, 2);
    EXPECT_EQ(patchline_x(fresh, 1), 400);
    EXPECT_EQ(patchline_y(fresh, 1), 410);
    EXPECT_EQ(cord_points(bc), bc_was);
    // a's cord to c rises straight from its outlet and reaches c's inlet straight down.
    EXPECT_EQ(patchline_x(ac, 0), 15);
    EXPECT_EQ(patchline_x(ac, 3), 105);
    // Moving a from x 10 to 30 carries the start of the cord from 15 to 35, and the first bend
    // goes along while its y stays at 150. Moving c does the same to the end and the last bend,
    // from 105 to 155.
    box_move(a, 30, 10, 0);
    box_move(c, 150, 200, 0);
    EXPECT_EQ(patchline_x(ac, 0), 35);
    EXPECT_EQ(patchline_x(ac, 1), 35);
    EXPECT_EQ(patchline_y(ac, 1), 150);
    EXPECT_EQ(patchline_x(ac, 2), 155);
    EXPECT_EQ(patchline_y(ac, 2), 150);
    EXPECT_EQ(patchline_x(ac, 3), 155);
    // Saving writes each cord's own bends.
    const std::string saved = save_text(p);
    // The cord to c is saved with its moved bends, while the cord from b keeps the points it was
    // loaded with, as its end segments were not upright.
    EXPECT_NE(saved.find("#P fasten 2 0 1 1 400 410;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("#P fasten 2 0 0 0 35 150 155 150;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("#P fasten 1 0 0 1 250 150 50 160;"), std::string::npos) << saved;
}

// Remaking a box from new text: the cords it can take survive, a text that makes nothing leaves a
// placeholder holding them, and cords to inlets the new object lacks are reported and dropped
// without passing their colour or bends to another cord.
TEST_F(patcher_e2e, remaking_a_box_keeps_its_cords)
{
    t_patcher *p = load(std::string(kHeader) + "#P newex 10 10 40 196617 snd;\n"
                                               "#P newex 10 100 40 196617 rec old;\n"
                                               "#P newex 100 100 40 196617 rec other;\n"
                                               "#P connect 2 0 1 1;\n"
                                               "#P lcolor 3;\n"
                                               "#P connect 2 0 0 0;\n"
                                               "#P pop;\n");
    ASSERT_TRUE(p);
    t_box *b = nth_box(p, 1);
    // Gives the box new text and remakes its object: the string is parsed into a binbuf, the atoms
    // are copied into a fresh atombuf on the box, and vnewobj_eval works from those. The old
    // atombuf is freed before its pointer is overwritten.
    auto retext = [&](const std::string &s) {
        t_binbuf *bb = binbuf_new();
        // binbuf_text wants the address of a character pointer, so the text goes into its own
        // memory first. No closing zero is added, as the length is passed along.
        char *mem = sysmem_newptr(s.size());
        std::memcpy(mem, s.data(), s.size());
        binbuf_text(bb, &mem, static_cast<long>(s.size()));
        sysmem_freeptr(mem);
        atombuf_free(static_cast<t_atombuf *>(b->b_binbuf));
        b->b_binbuf = atombuf_new(bb->b_argc, nullptr);
        auto *ab = static_cast<t_atombuf *>(b->b_binbuf);
        // binbuf_getatom reads at these two positions and moves them on, so they must keep their
        // values across the loop.
        long i = 0, off = 0;
        for (long k = 0; k < ab->a_argc; ++k)
            binbuf_getatom(bb, &i, &off, &ab->a_argv[k]);
        freeobject(bb);
        vnewobj_eval(reinterpret_cast<NewObj *>(b), 0);
    };
    auto fire = [&] {
        recorded().clear();
        typedmess(nth_box(p, 2)->b_firstin, ps_bang, 0, nullptr);
        return recorded();
    };
    retext("nosuch thing");
    EXPECT_TRUE(b->b_bogus);
    EXPECT_EQ(patcher_cordsat(p, b).size(), 1u);
    EXPECT_EQ(fire(), std::vector<std::string>{"other bang"});
    retext("rec again");
    EXPECT_FALSE(b->b_bogus);
    EXPECT_EQ(ob_name(b->b_firstin), gensym("rec"));
    ASSERT_EQ(patcher_cordsat(p, b).size(), 1u);
    // The cord has been through two remakes, to a placeholder and back to a rec, and still has its
    // colour.
    EXPECT_EQ(patcher_cordsat(p, b)[0]->l_color, 3);
    // "snd" has no inlet 1: that cord goes, with a report, and takes nothing with it.
    console_clear();
    retext("snd");
    EXPECT_EQ(lines(), std::vector<std::string>{"\u2022 error: connect: inlet 1 of snd out of range"});
    EXPECT_TRUE(patcher_cordsat(p, b).empty());
    EXPECT_EQ(nth_box(p, 0)->b_patcher, p);
    ASSERT_EQ(patcher_cordsat(p, nth_box(p, 0)).size(), 1u);
    EXPECT_EQ(patcher_cordsat(p, nth_box(p, 0))[0]->l_color, 0);
    EXPECT_EQ(symbol_thing(gensym("#P")), nullptr);
}

TEST_F(patcher_e2e, retitling_a_subpatcher_keeps_its_contents)
{
    t_patcher *p = load(std::string(kHeader) +
                        "#N vpatcher 30 30 200 200;\n#P newex 20 20 50 196617 rec inner;\n#P pop;\n"
                        "#P newobj 10 10 40 196617 p sub;\n#P pop;\n");
    ASSERT_TRUE(p);
    t_box *holder = nth_box(p, 0);
    // Kept to compare addresses: the same pointer after the eval shows that the patcher was
    // retitled in place and not replaced by a new one.
    t_object *inner = holder->b_firstin;
    t_atom a[2];
    a[0].a_type = A_SYM;
    a[0].a_w.w_sym = gensym("p");
    a[1].a_type = A_SYM;
    a[1].a_w.w_sym = gensym("renamed");
    atombuf_free(static_cast<t_atombuf *>(holder->b_binbuf));
    holder->b_binbuf = atombuf_new(2, a);
    vnewobj_eval(reinterpret_cast<NewObj *>(holder), 0);
    EXPECT_EQ(holder->b_firstin, inner);
    EXPECT_STREQ(patcher_title(reinterpret_cast<t_patcher *>(inner)), "renamed");
    EXPECT_TRUE(find_rec(reinterpret_cast<t_patcher *>(inner), "inner"));
}

} // namespace
} // namespace qib::test
