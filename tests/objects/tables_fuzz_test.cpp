// Replays the tables fuzz target (table files and expression texts) over hand-written seeds and
// a fixed number of seeded random mutations of them (a short run; the libFuzzer build runs it
// for longer).
#include <random>

#include "../../fuzz/tables_fuzz.h"
#include "objects_test.h"

#include "mutate.h"

namespace {

class tables_fuzz : public qib::test::ObjectsTest {};

const char *const kSeeds[] = {
    "table 1 2 3;",
    "table",
    "table 1 2 x 3 4.5 ;",
    "table -2147483648 2147483647 99999999999 0x7FFFFFFF",
    "$i1 * $i2 + t[1.5] - size(\"t\") % (3 << $f3) && !~-$i4",
    "min(max(1, 2.5), pow(2, 0x1F)) / 0 + Sum($s2[-1], 0, 9) + store($s1[0], 1, 2)",
    "((((((((((1))))))))))) ] [ , , \"\" \"a \"$s1\" $~1 $x9 $i99 1.2.3 3e5 .",
    "fact(13) + random(-5, 5) + abs(-2147483648) + int(1e30) + checksum(1,2,3) + bitfill(7)",
};

TEST_F(tables_fuzz, seeds_and_mutations)
{
    const unsigned seed = 20261219;
    std::mt19937 rng(seed);
    const std::string alphabet = " ;,$\"()[]+-*/%<>=!~&|^.0123456789xifsIFS~tablesizeum";
    std::vector<std::string> corpus(std::begin(kSeeds), std::end(kSeeds));
    corpus.push_back(std::string(300, '(') + "1" + std::string(300, ')'));
    corpus.push_back("table " + std::string(5000, '7'));
    for (auto &s : corpus) {
        std::string fault = qib::fuzz::tables_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
        ASSERT_EQ(fault, "") << "seed text: " << s;
    }
    for (int i = 0; i < 3000; ++i) {
        std::string s = corpus[rng() % corpus.size()];
        qib::test::mutate(s, rng, alphabet, 8);
        std::string fault = qib::fuzz::tables_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
        ASSERT_EQ(fault, "") << "seed " << seed << ", case " << i << ", text: " << s;
        if (i % 100 == 0)
            qib::console_clear();
    }
}

} // namespace
