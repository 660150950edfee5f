// What boxes and cords keep beside their records: a line count only for the boxes made with one,
// the box numbers of a patcher made again after its load, and the cords of each box.
#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "files/load_context.h"
#include "patcher/patchline.h"
#include "patcher/save.h"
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
    // The patcher's saved text read back as a new patcher (after its version line, which is for
    // the program's own reader).
    t_patcher *load_saved(const std::string &saved)
    {
        std::string lines = saved.substr(saved.find(';') + 1);
        std::erase(lines, '\r');
        return load(lines);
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
    t_patcher *again = load_saved(saved);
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
        text.append("#P newex 20 ")
            .append(std::to_string(20 + 30 * k))
            .append(" 60 196617 rec ")
            .append(std::to_string(k))
            .append(";\n");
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

// Cord order keys are 48 bits: when the running count reaches them, every cord is numbered again by
// its place, and each outlet serves its cords in the same order, through new cords (on outlets
// small and wide: a wide one keeps a sorted view and numbers its own cords again), saving and
// reading back.
TEST_F(box_bytes, cord_keys_start_over_keeping_every_outlets_order)
{
    for (int width : {4, 9}) {
        std::string text = "#N vpatcher 10 10 400 400;\n#P newex 50 20 40 196617 snd;\n";
        for (int k = 0; k < width; ++k)
            text.append("#P newex ")
                .append(std::to_string(20 * (k + 1)))
                .append(" 100 40 196617 rec r")
                .append(std::to_string(k))
                .append(";\n");
        for (int k = 0; k < width; ++k)
            text.append("#P connect ")
                .append(std::to_string(width))
                .append(" 0 ")
                .append(std::to_string(k))
                .append(" 0;\n");
        text += "#P pop;\n";
        t_patcher *p = load(text);
        ASSERT_TRUE(p) << width;
        t_box *snd = nth_box(p, width);
        auto served = [&] {
            recorded().clear();
            typedmess(snd->b_firstin, gensym("bang"), 0, nullptr);
            return recorded();
        };
        // Rightmost first; the new receivers end between the others or beside them.
        const int news[] = {110, 127, 5, 300, 111}; // none ends where another does
        std::vector<std::pair<int, std::string>> want;
        for (int k = 0; k < width; ++k)
            want.emplace_back(20 * (k + 1), std::string("r").append(std::to_string(k)).append(" bang"));
        for (int run = 0; run < 2; ++run) {
            p->p_index->cord_key = kCordKeyMax - 2; // the next new cords reach the keys' end
            for (int x : news) {
                if (run)
                    x += 3;
                t_atom av[6];
                atom_setlong(&av[0], x - 5);
                atom_setlong(&av[1], 100 + run);
                atom_setlong(&av[2], 40);
                atom_setlong(&av[3], 196617);
                atom_setsym(&av[4], gensym("rec"));
                const std::string name =
                    std::string("n").append(std::to_string(run)).append("_").append(std::to_string(x));
                atom_setsym(&av[5], gensym(name.c_str()));
                typedmess(&p->p_ob, gensym("newex"), 6, av);
                ASSERT_TRUE(patcher_connectobj(p, snd, 0, p->p_box, 0, 0, 0)) << width << " " << x;
                want.emplace_back(x - 5, name + " bang");
                std::vector<std::pair<int, std::string>> sorted = want;
                std::stable_sort(sorted.begin(), sorted.end(),
                                 [](auto &a, auto &b) { return a.first > b.first; });
                std::vector<std::string> order;
                for (auto &w : sorted)
                    order.push_back(w.second);
                ASSERT_EQ(served(), order) << width << " after " << name;
                // Keys fall along the list and stay within their width.
                unsigned long long last = kCordKeyMax + 1;
                for (t_patchline *l = p->p_line; l; l = l->l_next) {
                    ASSERT_LT(l->l_key, last) << width << " " << name;
                    last = l->l_key;
                }
            }
        }
        const std::vector<std::string> before = served();
        p->p_index->cord_key = kCordKeyMax - 1; // and a save, which numbers every cord again
        const std::string saved = save_text(p);
        EXPECT_LE(p->p_index->cord_key, kCordKeyMax);
        EXPECT_EQ(served(), before) << width;
        t_patcher *again = load_saved(saved);
        ASSERT_TRUE(again);
        EXPECT_EQ(save_text(again), saved) << width;
    }
    EXPECT_EQ(text(), "");
}

// Bend points live beside the cords that have them: a cord freed takes its points with it, and a
// cord made in its place starts straight.
TEST_F(box_bytes, bend_points_go_with_their_cord)
{
    t_patcher *p = load("#N vpatcher 10 10 400 400;\n#P newex 10 10 40 196617 rec a;\n"
                        "#P newex 10 100 40 196617 rec b;\n#P fasten 1 0 0 0 100 50 100 80;\n"
                        "#P connect 1 0 0 1;\n#P pop;\n");
    ASSERT_TRUE(p);
    t_patchline *bent = nullptr, *straight = nullptr;
    for (t_patchline *l = p->p_line; l; l = l->l_next)
        (l->l_segments > 1 ? bent : straight) = l;
    ASSERT_TRUE(bent && straight);
    EXPECT_EQ(patchline_x(bent, 1), 100);
    EXPECT_EQ(patchline_y(bent, 2), 80);
    EXPECT_EQ(p->p_index->bends.size(), 1u);
    // Moving the window's origin moves the bends too; a save writes them where they are now.
    patchline_offset(bent, 5, 7);
    EXPECT_EQ(patchline_x(bent, 1), 105);
    EXPECT_EQ(patchline_y(bent, 2), 87);
    patchline_offset(bent, -5, -7);
    const std::string saved = save_text(p);
    EXPECT_NE(saved.find("fasten 1 0 0 0 100 50 100 80"), std::string::npos) << saved;

    freeobject(bent);
    EXPECT_TRUE(p->p_index->bends.empty());
    ASSERT_TRUE(patcher_connectobj(p, nth_box(p, 1), 0, nth_box(p, 0), 0, 0, 0));
    t_patchline *made = LoadContext::current().last_connect;
    ASSERT_TRUE(made);
    EXPECT_EQ(made->l_segments, 1);
    EXPECT_FALSE(made->l_bent);
    EXPECT_EQ(patchline_x(made, 1), patchline_x(made, made->l_segments));
    t_patcher *again = load_saved(saved);
    ASSERT_TRUE(again);
    EXPECT_EQ(save_text(again), saved);
}

} // namespace
} // namespace qib::test
