// One outlet with very many cords: the order in which it serves them stays the screen order
// (furthest right first, of the same x the lower end first, of identical ends the older cord
// first), whatever order the cords are made in and whether other outlets' cords come between.
#include <algorithm>
#include <random>
#include <tuple>

#include <qib/qib_message.h>

#include "patcher/box.h"
#include "patcher/patchline.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

class patcher_cords_scale : public PatcherTest {
protected:
    std::vector<std::string> bang(t_box *b)
    {
        recorded().clear();
        typedmess(b->b_firstin, ps_bang, 0, nullptr);
        return recorded();
    }
};

struct Receiver {
    int x, y;
    std::string name;
};

// The boxes oldest first: `senders` boxes "snd", then one "rec" box per receiver.
std::string boxes_text(int senders, const std::vector<Receiver> &rs)
{
    std::string t = "#N vpatcher 10 10 800 600;\n";
    for (int s = 0; s < senders; ++s)
        t += "#P newex " + std::to_string(20 + 60 * s) + " 10 40 196617 snd;\n";
    for (const Receiver &r : rs)
        t += "#P newex " + std::to_string(r.x) + " " + std::to_string(r.y) + " 40 196617 rec " + r.name +
             ";\n";
    return t;
}

// What a sender serves, given its cords in the order they were made: by end point, right first,
// lower first, and of identical ends the older cord first.
std::vector<std::string> screen_order(const std::vector<Receiver> &rs, const std::vector<int> &made)
{
    std::vector<int> order = made;
    std::vector<int> age(rs.size());
    for (std::size_t k = 0; k < made.size(); ++k)
        age[static_cast<std::size_t>(made[k])] = static_cast<int>(k);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const Receiver &ra = rs[static_cast<std::size_t>(a)], &rb = rs[static_cast<std::size_t>(b)];
        return std::make_tuple(-ra.x, -ra.y, age[static_cast<std::size_t>(a)]) <
               std::make_tuple(-rb.x, -rb.y, age[static_cast<std::size_t>(b)]);
    });
    std::vector<std::string> out;
    for (int k : order)
        out.push_back(rs[static_cast<std::size_t>(k)].name + " bang");
    return out;
}

TEST_F(patcher_cords_scale, twenty_thousand_cords_from_one_outlet_serve_in_screen_order)
{
    constexpr int kN = 20000;
    std::vector<Receiver> rs;
    for (int k = 0; k < kN; ++k)
        rs.push_back(
            {10 + (k % 1000) * 20, 60 + (k / 1000) * 30, std::string("r").append(std::to_string(k))});
    std::vector<int> made(kN);
    for (int k = 0; k < kN; ++k)
        made[static_cast<std::size_t>(k)] = k;
    std::mt19937 rng(23);
    std::shuffle(made.begin(), made.end(), rng);
    std::string text = boxes_text(1, rs);
    // The sender is box kN; receiver k is box kN - 1 - k.
    for (int k : made)
        text.append("#P connect ")
            .append(std::to_string(kN))
            .append(" 0 ")
            .append(std::to_string(kN - 1 - k))
            .append(" 0;\n");
    text += "#P pop;\n";

    t_patcher *p = load(text);
    ASSERT_TRUE(p);
    EXPECT_EQ(this->text(), "");
    t_box *snd = nth_box(p, kN);
    const std::vector<std::string> want = screen_order(rs, made);
    EXPECT_TRUE(bang(snd) == want);
    // A full resort of the outlet finds nothing to change.
    box_resortoutlet(snd, snd->b_ob.o_outlet);
    EXPECT_TRUE(bang(snd) == want);
}

// Two senders to the same receivers, the receivers crowded onto a few points so that many cords
// end at the same place, their cords made in one shuffled, interleaved order; then a receiver
// moves and more cords are made.
TEST_F(patcher_cords_scale, shared_end_points_and_interleaved_outlets_keep_the_screen_order)
{
    const int spots[][2] = {{100, 200}, {100, 300}, {300, 200}, {300, 200}, {200, 250}, {300, 300}};
    std::vector<Receiver> rs;
    for (int k = 0; k < 30; ++k)
        rs.push_back({spots[k % 6][0], spots[k % 6][1], std::string("r").append(std::to_string(k))});
    const int n = static_cast<int>(rs.size());
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        std::vector<std::pair<int, int>> cords; // sender, receiver
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < n - 4; ++k)
                cords.push_back({s, k});
        std::shuffle(cords.begin(), cords.end(), rng);
        std::vector<int> made[2];
        std::string text = boxes_text(2, rs);
        // Sender s is box n + 1 - s; receiver k is box n - 1 - k.
        for (auto [s, k] : cords) {
            text.append("#P connect ")
                .append(std::to_string(n + 1 - s))
                .append(" 0 ")
                .append(std::to_string(n - 1 - k))
                .append(" 0;\n");
            made[s].push_back(k);
        }
        text += "#P pop;\n";
        t_patcher *p = load(text);
        ASSERT_TRUE(p);
        t_box *snd[2] = {nth_box(p, n + 1), nth_box(p, n)};
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ(bang(snd[s]), screen_order(rs, made[s])) << "seed " << seed << " sender " << s;

        // Receiver 0 moves to a point of its own; the last four receivers are then connected.
        box_move(nth_box(p, n - 1), 150, 400, 1);
        rs[0].x = 150, rs[0].y = 400;
        for (int k = n - 4; k < n; ++k)
            for (int s = 0; s < 2; ++s) {
                patcher_connect(p, n + 1 - s, 0, n - 1 - k, 0);
                made[s].push_back(k);
            }
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(bang(snd[s]), screen_order(rs, made[s])) << "seed " << seed << " sender " << s;
            box_resortoutlet(snd[s], snd[s]->b_ob.o_outlet);
            EXPECT_EQ(bang(snd[s]), screen_order(rs, made[s])) << "seed " << seed << " sender " << s;
        }
        rs[0].x = spots[0][0], rs[0].y = spots[0][1];
    }
    EXPECT_EQ(text(), "");
}

// Freeing a box with thousands of cords (all from its outlet, or all into one of its inlets)
// takes every one of them away, from the patcher and from the outlets, and leaves the cords of
// the other boxes as they were.
TEST_F(patcher_cords_scale, freeing_a_box_with_thousands_of_cords_leaves_the_others_whole)
{
    constexpr int kN = 3000;
    enum class Hub { fan_out, fan_in_left, fan_in_right };
    for (Hub hub : {Hub::fan_out, Hub::fan_in_left, Hub::fan_in_right}) {
        // Box kN + 1 is the hub, box kN the sender of a cord that stays; rec k is box kN - 1 - k.
        std::string text = "#N vpatcher 10 10 800 600;\n";
        text += std::string("#P newex 10 10 40 196617 ") + (hub == Hub::fan_out ? "snd" : "rec hub") + ";\n";
        text += "#P newex 70 10 40 196617 snd;\n";
        for (int k = 0; k < kN; ++k)
            text += "#P newex " + std::to_string(10 + (k % 100) * 20) + " " +
                    std::to_string(60 + (k / 100) * 30) + " 40 196617 " +
                    (hub == Hub::fan_out ? "rec r" : "snd r") + std::to_string(k) + ";\n";
        for (int j = 0; j < kN; ++j) {
            int k = static_cast<int>((static_cast<long>(j) * 7919) % kN);
            std::string other = std::to_string(kN - 1 - k);
            text += hub == Hub::fan_out ? "#P connect " + std::to_string(kN + 1) + " 0 " + other + " 0;\n"
                                        : "#P connect " + other + " 0 " + std::to_string(kN + 1) + " " +
                                              (hub == Hub::fan_in_right ? "1" : "0") + ";\n";
        }
        // The cord that stays: the other sender into the receiver or sender box furthest from the hub.
        text += "#P connect " + std::to_string(kN) + " 0 0 0;\n#P pop;\n";
        t_patcher *p = load(text);
        ASSERT_TRUE(p);
        ASSERT_EQ(this->text(), "");
        t_box *h = nth_box(p, kN + 1), *keeper = nth_box(p, kN), *last = nth_box(p, 0);
        freeobject(h);
        int cords = 0;
        for (t_patchline *l = p->p_line; l; l = l->l_next)
            ++cords;
        EXPECT_EQ(cords, 1);
        EXPECT_EQ(patcher_cordsat(p, keeper).size(), 1u);
        EXPECT_EQ(patcher_cordsat(p, last).size(), 1u);
        EXPECT_TRUE(patcher_cordsat(p, nth_box(p, 1)).empty());
        if (hub == Hub::fan_out) {
            EXPECT_EQ(bang(keeper), std::vector<std::string>{"r2999 bang"});
        } else {
            // The senders that fed the hub reach nothing now.
            EXPECT_TRUE(bang(nth_box(p, 1)).empty());
            EXPECT_FALSE(outlet_connected(nth_box(p, 1)->b_ob.o_outlet, nullptr));
        }
        EXPECT_EQ(this->text(), "");
        freeobject(p);
    }
}

} // namespace
} // namespace qib::test
