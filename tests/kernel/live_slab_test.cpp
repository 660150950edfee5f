// The live registry for blocks of the small-block pool, which keep their liveness in their slab,
// beside blocks of the system allocator, which keep it in the tables. Under AddressSanitizer the
// pool is off and every block here is a system one: the same rules then hold on the table path.
#include <gtest/gtest.h>
#include <qib/qib.h>

#include <atomic>
#include <cstddef>
#include <random>
#include <thread>
#include <vector>

#include "kernel/live.h"
#include "kernel/pool.h"

namespace {

const char *at(const void *p, std::size_t offset) { return static_cast<const char *>(p) + offset; }

// One block of each kind: a pool-sized block (the pool's when it is on) and one too large for it.
TEST(live_slab, pool_and_system_blocks_follow_the_same_rules)
{
    const long base = qib::live_count();
    void *pooled = qib::pool_new(48);
    void *system = qib::pool_new(qib::kPoolMax * 4);
    ASSERT_TRUE(pooled && system);
    EXPECT_EQ(qib::pool_block_size(pooled) != 0, qib::pool_enabled());
    EXPECT_EQ(qib::pool_block_size(system), 0u);

    for (void *p : {pooled, system}) {
        SCOPED_TRACE(p == pooled ? "pool block" : "system block");
        EXPECT_FALSE(qib::live_contains(p));
        qib::live_add(p);
        qib::live_add(p); // twice is still one
        EXPECT_TRUE(qib::live_contains(p));
        EXPECT_EQ(is_live_object(p), 1);
        EXPECT_EQ(qib::live_count(), base + 1);
        EXPECT_FALSE(qib::live_contains(at(p, 8))); // inside the block, not at its start
        EXPECT_FALSE(qib::live_contains(at(p, 40)));

        // A pointer inside a block can be added on its own, apart from the block's start.
        qib::live_add(at(p, 16));
        EXPECT_TRUE(qib::live_contains(at(p, 16)));
        EXPECT_EQ(qib::live_count(), base + 2);
        qib::live_remove(p);
        EXPECT_FALSE(qib::live_contains(p));
        EXPECT_TRUE(qib::live_contains(at(p, 16)));
        qib::live_remove(at(p, 16));
        qib::live_remove(p); // absent: nothing changes
        EXPECT_FALSE(qib::live_contains(at(p, 16)));
        EXPECT_EQ(qib::live_count(), base);
    }
    qib::pool_delete(pooled, 48);
    qib::pool_delete(system, qib::kPoolMax * 4);
}

// Pool blocks cost the tables nothing; with the pool off the same blocks are in the tables.
TEST(live_slab, pool_blocks_stay_out_of_the_tables)
{
    constexpr std::size_t kBlocks = 5000;
    std::vector<void *> blocks;
    for (std::size_t k = 0; k < kBlocks; ++k)
        blocks.push_back(qib::pool_new(16 + 8 * (k % 12)));
    const std::size_t before = qib::live_table_bytes();
    for (void *p : blocks)
        qib::live_add(p);
    for (void *p : blocks)
        EXPECT_TRUE(qib::live_contains(p));
    const std::size_t during = qib::live_table_bytes();
    if (qib::pool_enabled())
        EXPECT_EQ(during, before);
    else
        EXPECT_GE(during, static_cast<std::size_t>(qib::live_count()) * sizeof(void *)); // a slot each
    for (std::size_t k = 0; k < kBlocks; ++k) {
        qib::live_remove(blocks[k]);
        EXPECT_FALSE(qib::live_contains(blocks[k]));
        qib::pool_delete(blocks[k], 16 + 8 * (k % 12));
    }
}

// A block given back and handed out again, to the same size or another one, is live only once
// added again; the blocks around it keep their own state.
TEST(live_slab, a_block_handed_out_again_is_live_only_once_added)
{
    const long base = qib::live_count();
    void *neighbour = qib::pool_new(40);
    void *p = qib::pool_new(40);
    qib::live_add(neighbour);
    qib::live_add(p);
    qib::live_remove(p);
    qib::pool_delete(p, 40);

    void *again = qib::pool_new(40); // the pool hands the freed block straight back
    if (qib::pool_enabled()) {
        EXPECT_EQ(again, p);
    }
    EXPECT_FALSE(qib::live_contains(again));
    EXPECT_TRUE(qib::live_contains(neighbour));
    qib::live_add(again);
    EXPECT_TRUE(qib::live_contains(again));
    qib::live_remove(again);
    qib::pool_delete(again, 40);

    // Blocks of other sizes, and objects of another kind, after the same block was freed.
    std::vector<std::pair<void *, std::size_t>> others;
    for (std::size_t size : {24u, 40u, 64u, 200u, 512u, 2048u}) {
        void *q = qib::pool_new(size);
        EXPECT_FALSE(qib::live_contains(q)) << size;
        qib::live_add(q);
        EXPECT_TRUE(qib::live_contains(q)) << size;
        others.emplace_back(q, size);
    }
    EXPECT_EQ(qib::live_count(), base + 1 + static_cast<long>(others.size()));
    for (auto [q, size] : others) {
        qib::live_remove(q);
        EXPECT_FALSE(qib::live_contains(q));
        qib::pool_delete(q, size);
    }
    qib::live_remove(neighbour);
    qib::pool_delete(neighbour, 40);
    EXPECT_EQ(qib::live_count(), base);
}

// Threads add and remove blocks cut one after another from the same slabs, so that their bits
// share words, beside system blocks: each thread's blocks follow exactly what it did, blocks that
// stay live are always seen and blocks never added never are.
TEST(live_slab, concurrent_adds_and_removes_share_slab_words)
{
    const long base = qib::live_count();
    constexpr int kThreads = 6, kRounds = 40;
    constexpr std::size_t kEach = 200, kSize = 32, kBig = qib::kPoolMax * 2;
    std::vector<void *> pooled(kThreads * kEach), system(kThreads * 8), stable(64), never(64);
    for (auto &p : pooled)
        p = qib::pool_new(kSize);
    for (auto &p : system)
        p = qib::pool_new(kBig);
    for (auto &p : stable) {
        p = qib::pool_new(kSize);
        qib::live_add(p);
    }
    for (auto &p : never)
        p = qib::pool_new(kSize);

    std::atomic<long> faults{0};
    auto check = [&](bool ok) {
        if (!ok)
            faults.fetch_add(1, std::memory_order_relaxed);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t) + 7);
            // Thread t owns every kThreads-th block, so neighbours in a slab belong to others.
            std::vector<const void *> own;
            for (std::size_t k = static_cast<std::size_t>(t); k < pooled.size(); k += kThreads)
                own.push_back(pooled[k]);
            for (std::size_t k = static_cast<std::size_t>(t) * 8; k < static_cast<std::size_t>(t) * 8 + 8;
                 ++k)
                own.push_back(system[k]);
            std::vector<bool> model(own.size(), false);
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t k = 0; k < own.size(); ++k) {
                    if (rng() & 1) {
                        qib::live_add(own[k]);
                        model[k] = true;
                    } else {
                        qib::live_remove(own[k]);
                        model[k] = false;
                    }
                }
                for (std::size_t k = 0; k < own.size(); ++k)
                    check(qib::live_contains(own[k]) == model[k]);
                for (std::size_t k = 0; k < stable.size(); ++k) {
                    check(qib::live_contains(stable[k]));
                    check(!qib::live_contains(never[k]));
                }
            }
            for (const void *p : own)
                qib::live_remove(p);
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(qib::live_count(), base + static_cast<long>(stable.size()));
    for (void *p : stable)
        qib::live_remove(p);
    EXPECT_EQ(qib::live_count(), base);
    for (auto *list : {&pooled, &stable, &never})
        for (void *p : *list)
            qib::pool_delete(p, kSize);
    for (void *p : system)
        qib::pool_delete(p, kBig);
}

// What a thread writes into a pool block before adding it is what another thread reads once it
// sees the block live (the thread sanitizer reports the race if the bits do not order them).
TEST(live_slab, a_seen_pool_block_is_fully_built)
{
    struct Header {
        long value;
        long check;
    };
    constexpr std::size_t kBlocks = 2000;
    std::vector<Header *> blocks(kBlocks);
    for (auto &b : blocks)
        b = static_cast<Header *>(qib::pool_new(sizeof(Header)));
    std::atomic<long> faults{0};
    std::thread maker([&] {
        for (std::size_t k = 0; k < kBlocks; ++k) {
            blocks[k]->value = static_cast<long>(k) * 3 + 1;
            blocks[k]->check = -blocks[k]->value;
            qib::live_add(blocks[k]);
        }
    });
    std::thread user([&] {
        for (std::size_t k = 0; k < kBlocks; ++k) {
            const Header *h = blocks[k];
            while (!qib::live_contains(h))
                std::this_thread::yield();
            if (h->value != static_cast<long>(k) * 3 + 1 || h->check != -h->value)
                faults.fetch_add(1);
        }
    });
    maker.join();
    user.join();
    EXPECT_EQ(faults.load(), 0);
    for (Header *b : blocks) {
        qib::live_remove(b);
        qib::pool_delete(b, sizeof(Header));
    }
}

} // namespace
