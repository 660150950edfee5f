// The pool's short names for its blocks: every block of the pool has one (while the pool's window
// lasts) that gives its address back, and nothing else has one.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "kernel/pool.h"

namespace {

TEST(pool_handle, names_pool_blocks_of_every_class_and_nothing_else)
{
    std::vector<std::pair<void *, std::size_t>> blocks;
    std::set<std::uint32_t> names;
    for (std::size_t size : {1, 16, 40, 56, 88, 104, 128, 136, 512})
        for (int k = 0; k < 200; ++k) {
            void *p = qib::pool_new(size);
            ASSERT_TRUE(p);
            blocks.emplace_back(p, size);
            const std::uint32_t h = qib::pool_handle(p);
            if (!qib::pool_enabled()) {
                EXPECT_EQ(h, 0u) << size; // no pool, no names: callers keep whole pointers
                continue;
            }
            ASSERT_NE(h, 0u) << size;
            EXPECT_LT(h, 1u << 29) << size; // room for a tag in the low bits of a word
            EXPECT_EQ(qib::pool_at(h), p) << size;
            EXPECT_TRUE(names.insert(h).second) << size;
            // Inside a block at a word's step is still an address of the window; off the step is not.
            EXPECT_EQ(qib::pool_at(qib::pool_handle(static_cast<char *>(p) + 8)), static_cast<char *>(p) + 8);
            EXPECT_EQ(qib::pool_handle(static_cast<char *>(p) + 4), 0u);
        }
    int local = 0;
    std::vector<char> heap(64);
    void *large = qib::pool_new(qib::kPoolMax + 1);
    for (const void *p : {static_cast<const void *>(&local), static_cast<const void *>(heap.data()),
                          static_cast<const void *>(large), static_cast<const void *>(nullptr)})
        EXPECT_EQ(qib::pool_handle(p), 0u);
    qib::pool_delete(large, qib::kPoolMax + 1);
    for (auto &[p, size] : blocks)
        qib::pool_delete(p, size);
}

} // namespace
