// The shuffled minimal-standard generator, checked against a plain 64-bit evaluation of the
// same recurrence.
#include <thread>

#include "flow_test.h"

namespace qib::test {
namespace {

// The reference: s' = 16807 s mod (2^31 - 1) in 64-bit arithmetic, then the 32-entry shuffle.
std::vector<long> reference(long seed, int n)
{
    auto next = [](long s) { return static_cast<long>((static_cast<std::int64_t>(s) * 16807) % 2147483647); };
    long s = seed < 0 ? -seed : seed;
    if (s < 1)
        s = 1;
    long iv[32];
    for (int j = 39; j >= 0; --j) {
        s = next(s);
        if (j < 32)
            iv[j] = s;
    }
    long iy = iv[0];
    std::vector<long> out;
    for (int i = 0; i < n; ++i) {
        s = next(s);
        int j = static_cast<int>(iy / 67108864);
        iy = iv[j];
        iv[j] = s;
        out.push_back(iy);
    }
    return out;
}

std::vector<long> run(long seed, int n)
{
    long iv[32] = {};
    long iy = 0;
    std::vector<long> out;
    for (int i = 0; i < n; ++i)
        out.push_back(ran1s(&seed, iv, &iy));
    return out;
}

class random : public FlowTest {};

TEST_F(random, sequences_match_the_reference_and_stay_in_range)
{
    struct Case {
        long seed;
        long same_as;
    };
    for (Case k : {Case{1, 1}, Case{0, 1}, Case{-5, 5}, Case{5, 5}, Case{123456789, 123456789}}) {
        SCOPED_TRACE(k.seed);
        auto got = run(k.seed, 2000);
        EXPECT_EQ(got, reference(k.same_as, 2000));
        for (long v : got)
            ASSERT_TRUE(v >= 1 && v <= 2147483646) << v;
    }
}

TEST_F(random, the_published_recurrence_is_the_one_used)
{
    // The minimal-standard check value: from seed 1, the 10,000th value is 1043618065.
    auto next = [](long v) { return static_cast<long>((static_cast<std::int64_t>(v) * 16807) % 2147483647); };
    long s = 1, ninth = 0;
    for (int i = 1; i <= 10000; ++i) {
        s = next(s);
        if (i == 9)
            ninth = s;
    }
    EXPECT_EQ(s, 1043618065);
    // Set-up fills the table with values 9 to 40: the 9th lands in entry 31.
    long seed = 1, iv[32] = {}, iy = 0;
    ran1s(&seed, iv, &iy);
    EXPECT_EQ(iv[31], ninth);
}

TEST_F(random, positive_seeds_give_different_sequences)
{
    EXPECT_NE(run(5, 10), run(7, 10));
    EXPECT_EQ(run(7, 10), run(7, 10));
}

TEST_F(random, shared_source_survives_concurrent_callers)
{
    rand_setseed(42);
    std::vector<long> a, b;
    std::thread t([&] {
        for (int i = 0; i < 20000; ++i)
            a.push_back(rerand());
    });
    for (int i = 0; i < 20000; ++i)
        b.push_back(rerand());
    t.join();
    for (auto *v : {&a, &b})
        for (long x : *v)
            ASSERT_TRUE(x >= 1 && x <= 2147483646);
}

} // namespace
} // namespace qib::test
