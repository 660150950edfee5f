// The index of the cords at each box, against a plain map of the same adds and removes.
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/pool.h"
#include "patcher/patchline.h"

namespace qib {
namespace {

// Few boxes and many cords, so that some boxes gather dozens of cords and the table's runs
// collide; cords join random boxes, sometimes a box to itself. The cords are used in turn.
void follow_a_plain_map(const std::vector<_patchline *> &cords)
{
    constexpr int kBoxes = 300;
    std::vector<t_box> boxes(kBoxes);
    std::map<t_box *, std::vector<_patchline *>> want;
    std::vector<_patchline *> live;
    CordIndex ix;
    std::mt19937 rng(24);
    auto check = [&] {
        std::size_t with = 0;
        for (t_box &b : boxes) {
            std::vector<_patchline *> got = ix.at(&b);
            auto it = want.find(&b);
            std::vector<_patchline *> expect = it == want.end() ? std::vector<_patchline *>{} : it->second;
            ASSERT_EQ(got, expect) << "box " << (&b - boxes.data());
            with += !expect.empty();
        }
        EXPECT_EQ(ix.boxes(), with);
    };
    auto ends = [](_patchline *l) {
        return l->l_box1 == l->l_box2 ? std::vector<t_box *>{l->l_box1}
                                      : std::vector<t_box *>{l->l_box1, l->l_box2};
    };
    auto drop = [&](_patchline *l) {
        for (t_box *b : ends(l)) {
            auto &v = want[b];
            auto it = std::find(v.begin(), v.end(), l);
            bool there = it != v.end();
            EXPECT_EQ(ix.remove(b, l), there);
            if (there)
                v.erase(it);
            if (v.empty())
                want.erase(b);
        }
    };
    std::size_t next = 0;
    for (int round = 0; round < 40; ++round) {
        for (int k = 0; k < 150 && next < cords.size(); ++k) {
            _patchline *l = cords[next++];
            l->l_box1 = &boxes[rng() % kBoxes];
            l->l_box2 = rng() % 50 ? &boxes[rng() % kBoxes] : l->l_box1;
            for (t_box *b : ends(l)) {
                ix.add(b, l);
                want[b].push_back(l);
            }
            live.push_back(l);
        }
        std::shuffle(live.begin(), live.end(), rng);
        for (int k = 0; k < 60 && !live.empty(); ++k) {
            drop(live.back());
            live.pop_back();
        }
        // Now and then a box gives up all its cords at once, oldest first.
        t_box *b = &boxes[rng() % kBoxes];
        auto it = want.find(b);
        std::vector<_patchline *> expect = it == want.end() ? std::vector<_patchline *>{} : it->second;
        EXPECT_EQ(ix.take(b), expect);
        want.erase(b);
        EXPECT_TRUE(ix.at(b).empty());
        check();
    }
    // A cord is not removed from a box it does not end at.
    _patchline *l = live.front();
    t_box *other = &boxes[0];
    while (other == l->l_box1 || other == l->l_box2)
        ++other;
    EXPECT_FALSE(ix.remove(other, l));
    check();
    ix.clear();
    EXPECT_EQ(ix.boxes(), 0u);
    EXPECT_TRUE(ix.at(&boxes[1]).empty());
}

TEST(cord_index, follows_a_plain_map_through_adds_removes_and_takes)
{
    std::vector<_patchline> cords(4000);
    std::vector<_patchline *> in_turn;
    for (_patchline &l : cords)
        in_turn.push_back(&l);
    follow_a_plain_map(in_turn);
}

// Cords of the pool are kept by their short names, until a cord the pool cannot name (from the
// system allocator) joins them: from then on the slots are whole words, holding the same.
TEST(cord_index, short_slots_follow_the_same_map_and_widen_for_a_cord_outside_the_pool)
{
    std::vector<_patchline *> in_turn;
    for (int k = 0; k < 4000; ++k) {
        void *m = pool_new(sizeof(_patchline));
        ASSERT_TRUE(m);
        in_turn.push_back(new (m) _patchline{});
    }
    if (pool_enabled()) {
        EXPECT_NE(pool_handle(in_turn[0]), 0u);
    }
    std::vector<_patchline> outside(1);
    _patchline *pooled = in_turn[2500];
    in_turn[2500] = &outside[0];
    follow_a_plain_map(in_turn);
    in_turn[2500] = pooled;
    for (_patchline *l : in_turn)
        pool_delete(l, sizeof(_patchline));
}

} // namespace
} // namespace qib
