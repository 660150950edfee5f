// The live-object registry on its own: set semantics against a model, and readers and writers on
// several threads at once. The pointers are addresses in a private arena (the registry never reads
// through them), so they cannot collide with real objects of other tests.
#include <gtest/gtest.h>
#include <qib/qib.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "kernel/live.h"

namespace {

const void *arena_pointer(std::size_t k)
{
    static std::vector<std::max_align_t> arena(1 << 16);
    return &arena.at(k);
}

TEST(live_registry, set_semantics)
{
    const long base = qib::live_count();
    const void *a = arena_pointer(0);
    const void *b = arena_pointer(1);

    qib::live_add(nullptr);
    qib::live_add(reinterpret_cast<const void *>(std::uintptr_t{1}));
    EXPECT_FALSE(qib::live_contains(nullptr));
    EXPECT_FALSE(qib::live_contains(reinterpret_cast<const void *>(std::uintptr_t{1})));
    EXPECT_EQ(qib::live_count(), base);

    qib::live_add(a);
    qib::live_add(a); // twice is still one entry
    EXPECT_TRUE(qib::live_contains(a));
    EXPECT_EQ(is_live_object(a), 1);
    EXPECT_FALSE(qib::live_contains(b));
    EXPECT_EQ(qib::live_count(), base + 1);
    qib::live_remove(b); // absent: nothing changes
    qib::live_remove(nullptr);
    EXPECT_EQ(qib::live_count(), base + 1);
    qib::live_remove(a);
    EXPECT_FALSE(qib::live_contains(a));
    EXPECT_EQ(is_live_object(a), 0);
    EXPECT_EQ(qib::live_count(), base);
    qib::live_add(a); // a freed pointer handed out again
    EXPECT_TRUE(qib::live_contains(a));
    qib::live_remove(a);

    // The same with the system allocator, which tends to give the freed block straight back.
    for (int round = 0; round < 3; ++round) {
        void *p = std::malloc(48);
        qib::live_add(p);
        EXPECT_TRUE(qib::live_contains(p));
        qib::live_remove(p);
        EXPECT_FALSE(qib::live_contains(p));
        std::free(p);
        void *q = std::malloc(48);
        EXPECT_FALSE(qib::live_contains(q));
        qib::live_add(q);
        EXPECT_TRUE(qib::live_contains(q));
        EXPECT_EQ(qib::live_count(), base + 1);
        qib::live_remove(q);
        std::free(q);
    }
    EXPECT_EQ(qib::live_count(), base);
}

// Random adds and removes checked against a plain set, through phases of growth, churn and
// shrinking, so tables grow, fill with tombstones, are rebuilt smaller and spares are refilled.
TEST(live_registry, matches_a_model_through_growth_churn_and_shrinking)
{
    const long base = qib::live_count();
    constexpr std::size_t kPool = 6000;
    std::unordered_set<const void *> model;
    std::mt19937 rng(12345);
    struct Phase {
        const char *name;
        int add_percent;
        int ops;
    };
    const Phase phases[] = {{"grow", 90, 20000},
                            {"churn", 50, 60000},
                            {"shrink", 5, 30000},
                            {"regrow", 80, 20000},
                            {"drain", 0, 20000}};
    for (const Phase &ph : phases) {
        for (int op = 0; op < ph.ops; ++op) {
            const void *p = arena_pointer(rng() % kPool);
            if (static_cast<int>(rng() % 100) < ph.add_percent) {
                qib::live_add(p);
                model.insert(p);
            } else {
                qib::live_remove(p);
                model.erase(p);
            }
            ASSERT_EQ(qib::live_contains(p), model.count(p) != 0) << ph.name << " op " << op;
            if (op % 5000 == 4999) {
                ASSERT_EQ(qib::live_count(), base + static_cast<long>(model.size())) << ph.name;
                for (std::size_t k = 0; k < kPool; ++k)
                    ASSERT_EQ(qib::live_contains(arena_pointer(k)), model.count(arena_pointer(k)) != 0)
                        << ph.name << " pointer " << k;
            }
        }
    }
    for (const void *p : model)
        qib::live_remove(p);
    EXPECT_EQ(qib::live_count(), base);
}

// Several threads at once: pointers that stay live must always be seen, pointers never added must
// never be, each thread's own pointers follow exactly what that thread did to them while other
// threads force rebuilds of the same shards, and a few pointers are fought over by all.
TEST(live_registry, concurrent_writers_and_readers)
{
    const long base = qib::live_count();
    constexpr std::size_t kStable = 256, kNever = 256, kShared = 64, kOwn = 3000;
    constexpr int kThreads = 6, kRounds = 6;
    const std::size_t stable0 = 10000, never0 = stable0 + kStable, shared0 = never0 + kNever,
                      own0 = shared0 + kShared;
    for (std::size_t k = 0; k < kStable; ++k)
        qib::live_add(arena_pointer(stable0 + k));

    std::atomic<long> faults{0};
    auto check = [&](bool ok) {
        if (!ok)
            faults.fetch_add(1, std::memory_order_relaxed);
    };
    auto sweep_fixed = [&] {
        for (std::size_t k = 0; k < kStable; ++k)
            check(qib::live_contains(arena_pointer(stable0 + k)));
        for (std::size_t k = 0; k < kNever; ++k)
            check(!qib::live_contains(arena_pointer(never0 + k)));
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t) + 1);
            auto own = [&](std::size_t k) {
                return arena_pointer(own0 + static_cast<std::size_t>(t) * kOwn + k);
            };
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t k = 0; k < kOwn; ++k) {
                    qib::live_add(own(k));
                    check(qib::live_contains(own(k)));
                    const void *s = arena_pointer(shared0 + rng() % kShared);
                    if (rng() & 1)
                        qib::live_add(s);
                    else
                        qib::live_remove(s);
                }
                sweep_fixed();
                for (std::size_t k = 0; k < kOwn; k += 2)
                    qib::live_remove(own(k));
                for (std::size_t k = 0; k < kOwn; ++k)
                    check(qib::live_contains(own(k)) == (k % 2 == 1));
                for (std::size_t k = 0; k < kOwn; ++k)
                    qib::live_remove(own(k));
                for (std::size_t k = 0; k < kOwn; ++k)
                    check(!qib::live_contains(own(k)));
                sweep_fixed();
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(faults.load(), 0);

    for (std::size_t k = 0; k < kShared; ++k)
        qib::live_remove(arena_pointer(shared0 + k));
    EXPECT_EQ(qib::live_count(), base + static_cast<long>(kStable));
    for (std::size_t k = 0; k < kStable; ++k)
        qib::live_remove(arena_pointer(stable0 + k));
    EXPECT_EQ(qib::live_count(), base);
}

// What a thread writes into an object before adding it is what another thread reads once it sees
// the object live (the thread sanitizer reports the race if the registry does not order them).
TEST(live_registry, a_seen_object_is_fully_built)
{
    struct Header {
        long value = 0;
        std::string name;
    };
    constexpr long kObjects = 2000;
    std::vector<Header> objects(kObjects);
    std::atomic<long> faults{0};
    std::thread maker([&] {
        for (long k = 0; k < kObjects; ++k) {
            objects[static_cast<std::size_t>(k)].value = k * 7 + 1;
            objects[static_cast<std::size_t>(k)].name = "object " + std::to_string(k);
            qib::live_add(&objects[static_cast<std::size_t>(k)]);
        }
    });
    std::thread user([&] {
        for (long k = 0; k < kObjects; ++k) {
            const Header &h = objects[static_cast<std::size_t>(k)];
            while (!qib::live_contains(&h))
                std::this_thread::yield();
            if (h.value != k * 7 + 1 || h.name != "object " + std::to_string(k))
                faults.fetch_add(1);
        }
    });
    maker.join();
    user.join();
    EXPECT_EQ(faults.load(), 0);
    for (auto &h : objects)
        qib::live_remove(&h);
}

} // namespace

namespace {

// Readers on other threads keep seeing every stable object, and never a pointer that was not
// added, while one thread grows the registry far enough that its tables have pages of their own
// (retired tables give those pages back), then shrinks it again, twice.
TEST(live_registry, readers_hold_through_large_tables_growing_and_shrinking)
{
    const long base = qib::live_count();
    constexpr std::size_t kStable = 512, kNever = 512, kBulk = 300000;
    static std::vector<std::max_align_t> arena(kStable + kNever + kBulk);
    auto at = [](std::size_t k) -> const void * { return &arena[k]; };
    for (std::size_t k = 0; k < kStable; ++k)
        qib::live_add(at(k));

    std::atomic<bool> stop{false};
    std::atomic<long> faults{0}, sweeps{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                for (std::size_t k = 0; k < kStable; ++k)
                    if (!qib::live_contains(at(k)))
                        faults.fetch_add(1, std::memory_order_relaxed);
                for (std::size_t k = kStable; k < kStable + kNever; ++k)
                    if (qib::live_contains(at(k)))
                        faults.fetch_add(1, std::memory_order_relaxed);
                sweeps.fetch_add(1, std::memory_order_relaxed);
            }
        });
    const std::size_t bulk0 = kStable + kNever;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < kBulk; ++k)
            qib::live_add(at(bulk0 + k));
        EXPECT_EQ(qib::live_count(), base + static_cast<long>(kStable + kBulk));
        for (std::size_t k = 0; k < kBulk; k += 997)
            EXPECT_TRUE(qib::live_contains(at(bulk0 + k)));
        for (std::size_t k = 0; k < kBulk; ++k)
            qib::live_remove(at(bulk0 + k));
        for (std::size_t k = 0; k < kBulk; k += 997)
            EXPECT_FALSE(qib::live_contains(at(bulk0 + k)));
    }
    // Bounded: the readers get at least one full sweep in even on a loaded machine.
    for (int wait = 0; wait < 2000 && sweeps.load() < 3; ++wait)
        std::this_thread::yield();
    stop = true;
    for (auto &th : readers)
        th.join();
    EXPECT_EQ(faults.load(), 0);
    for (std::size_t k = 0; k < kStable; ++k)
        qib::live_remove(at(k));
    EXPECT_EQ(qib::live_count(), base);
}

// A thread's last hit ends with a removal on another thread that it then synchronises with.
TEST(live_registry, a_removal_elsewhere_ends_this_threads_last_hit)
{
    const void *p = arena_pointer(500);
    qib::live_add(p);
    ASSERT_TRUE(qib::live_contains(p));
    ASSERT_TRUE(qib::live_contains(p)); // the second answer comes from the hit
    std::thread([p] { qib::live_remove(p); }).join();
    EXPECT_FALSE(qib::live_contains(p));
    std::thread([p] { qib::live_add(p); }).join();
    EXPECT_TRUE(qib::live_contains(p));
    qib::live_remove(p);
    EXPECT_FALSE(qib::live_contains(p));
}

} // namespace
