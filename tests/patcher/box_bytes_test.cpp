// What boxes and cords keep beside their records: a line count only for the boxes made with one,
// the box numbers of a patcher made again after its load, and the cords of each box.
#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "patcher/patchline.h"
#include "patcher/textobj.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

class box_bytes : public PatcherTest {
protected:
    // A "rec NAME" object box made in p by the patcher's own "newex" message.
    t_box *add_rec(t_patcher *p, int name)
    {
        t_atom av[6];
        atom_setlong(&av[0], 10 + name % 300);
        atom_setlong(&av[1], 10 + name % 200);
        atom_setlong(&av[2], 40);
        atom_setlong(&av[3], 196617);
        atom_setsym(&av[4], gensym("rec"));
        atom_setlong(&av[5], name);
        t_box *was = p->p_box;
        typedmess(&p->p_ob, gensym("newex"), 6, av);
        return p->p_box != was ? p->p_box : nullptr;
    }
    void connect(t_patcher *p, long from, long to)
    {
        t_atom av[4];
        atom_setlong(&av[0], from);
        atom_setlong(&av[1], 0);
        atom_setlong(&av[2], to);
        atom_setlong(&av[3], 0);
        typedmess(&p->p_ob, gensym("connect"), 4, av);
    }
};

TEST_F(box_bytes, a_line_count_stays_with_its_box_and_goes_with_it)
{
    const std::string text =
        "#N vpatcher 10 10 300 300;\n#P window linecount 3;\n#P newex 20 20 60 196617 rec a;\n"
        "#P window linecount 2;\n#P message 20 60 60 196617 hi;\n"
        "#P window linecount 1;\n#P newex 20 100 60 196617 rec b;\n"
        "#P window linecount 0;\n#P newex 20 140 60 196617 rec c;\n#P pop;\n";
    t_patcher *p = load(text);
    ASSERT_TRUE(p) << this->text();
    // Newest first: none (read as one), one, two, three.
    const long want[] = {1, 1, 2, 3};
    for (long n = 0; n < 4; ++n)
        EXPECT_EQ(textobj_filelines(nth_box(p, n)), want[n]) << n;

    // Saved and read again, each box keeps its count.
    const std::string saved = save_text(p);
    EXPECT_NE(saved.find("linecount 3;"), std::string::npos) << saved;
    t_patcher *again = load(saved);
    ASSERT_TRUE(again);
    for (long n = 0; n < 4; ++n)
        EXPECT_EQ(textobj_filelines(nth_box(again, n)), want[n]) << n;
    EXPECT_EQ(save_text(again), saved);

    // A box freed takes its count with it: the next box, made in the freed box's place when the
    // pool gives that back, starts from none.
    t_box *three = nth_box(p, 3), *two = nth_box(p, 2);
    freeobject(three);
    freeobject(two);
    for (int k = 0; k < 2; ++k) {
        t_box *made = add_rec(p, 100 + k);
        ASSERT_TRUE(made);
        EXPECT_EQ(textobj_filelines(made), 1)
            << k << (made == three || made == two ? " (in a freed box's place)" : "");
    }
}

// Box numbers (newest 0) after a load, through adds, removes and connections by number, against a
// plain list of the boxes kept by the test.
TEST_F(box_bytes, box_numbers_follow_every_add_and_remove_after_the_load)
{
    std::string text = "#N vpatcher 10 10 300 300;\n";
    for (int k = 0; k < 6; ++k)
        text += "#P newex 20 " + std::to_string(20 + 30 * k) + " 60 196617 rec " + std::to_string(k) + ";\n";
    text += "#P connect 5 0 0 0;\n#P pop;\n";
    t_patcher *p = load(text);
    ASSERT_TRUE(p);
    std::vector<t_box *> model; // newest first
    for (t_box *b = p->p_box; b; b = b->b_next)
        model.push_back(b);
    ASSERT_EQ(model.size(), 6u);

    std::set<std::pair<t_box *, t_box *>> cords{{model[5], model[0]}};
    std::mt19937 rng(24);
    int name = 6;
    for (int step = 0; step < 400; ++step) {
        const unsigned what = rng() % 8;
        if (what < 3 || model.size() < 2) {
            t_box *b = add_rec(p, name++);
            ASSERT_TRUE(b) << step;
            model.insert(model.begin(), b);
        } else if (what < 5) {
            // Mostly the newest box, which the order can give back at its end; else any.
            std::size_t k = rng() % 2 ? 0 : rng() % model.size();
            std::erase_if(cords, [&](const auto &c) { return c.first == model[k] || c.second == model[k]; });
            freeobject(model[k]);
            model.erase(model.begin() + static_cast<long>(k));
        } else if (what < 7) {
            const long from = static_cast<long>(rng() % model.size()),
                       to = static_cast<long>(rng() % model.size());
            t_box *a = model[static_cast<std::size_t>(from)], *b = model[static_cast<std::size_t>(to)];
            if (a == b || !cords.insert({a, b}).second)
                continue; // refused with a message, which the last check would see
            connect(p, from, to);
            {
                CordList at = patcher_cordsat(p, model[static_cast<std::size_t>(to)]);
                EXPECT_TRUE(std::any_of(at.begin(), at.end(), [&](t_patchline *l) {
                    return l->l_box1 == model[static_cast<std::size_t>(from)];
                })) << step;
            }
        } else {
            for (std::size_t n = 0; n < model.size(); ++n)
                ASSERT_EQ(patcher_nthbox(p, static_cast<long>(n)), model[n]) << step << " box " << n;
            EXPECT_EQ(patcher_nthbox(p, static_cast<long>(model.size())), nullptr);
            EXPECT_EQ(patcher_boxcount(p), static_cast<long>(model.size()));
        }
    }
    for (std::size_t n = 0; n < model.size(); ++n)
        ASSERT_EQ(patcher_nthbox(p, static_cast<long>(n)), model[n]) << n;
    EXPECT_EQ(this->text(), "");
}

} // namespace
} // namespace qib::test
