#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kernel/small_list.h"

namespace {

struct Pair {
    int a = 0, b = 0;
    bool operator==(const Pair &) const = default;
};

// Random appends and removals, checked against a vector after each step, through the change
// from the places inside the list to a vector of its own and back to empty.
template <class T, std::size_t N, class Make> void matches_a_vector(Make make)
{
    qib::SmallList<T, N> list;
    std::vector<T> model;
    std::mt19937 rng(7);
    for (int step = 0; step < 4000; ++step) {
        const bool add = model.empty() || rng() % 100 < (step < 2000 ? 60u : 35u);
        if (add) {
            T v = make(static_cast<int>(rng() % 50) + 1);
            list.push_back(v);
            model.push_back(v);
        } else if (rng() % 2) {
            T v = model[rng() % model.size()];
            EXPECT_TRUE(list.erase(v));
            model.erase(std::find(model.begin(), model.end(), v));
        } else {
            std::size_t i = rng() % model.size();
            list.erase_at(i);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
        }
        ASSERT_EQ(std::vector<T>(list), model) << "step " << step;
        ASSERT_EQ(list.empty(), model.empty());
    }
    EXPECT_FALSE(list.erase(make(1000)));
    qib::SmallList<T, N> moved = std::move(list);
    EXPECT_EQ(std::vector<T>(moved), model);
    EXPECT_TRUE(list.empty());
}

TEST(small_list, matches_a_vector_through_growth_and_removal)
{
    static int cells[1001];
    matches_a_vector<int *, 2>([](int k) { return &cells[k]; });
    matches_a_vector<Pair, 1>([](int k) { return Pair{k, -k}; });
    // An empty value is never stored.
    qib::SmallList<int *, 2> list;
    list.push_back(nullptr);
    EXPECT_TRUE(list.empty());
}

} // namespace
