// Replays the instance-request fuzz target over hand-written seeds and a fixed number of seeded
// random mutations of them (a short run; the libFuzzer build runs it for longer).
#include <gtest/gtest.h>

#include <random>

#include "../../fuzz/instance_request_fuzz.h"

namespace {

const char *const kSeeds[] = {
    "qib-open\n/a.pat\n/b c.pat\n\n", "qib-open\n",          "qib-open\n\n", "qib-open\n/a\n\nafter",
    "qib-open\r\n/a\r\n\r\n",         "qib-open\n/\x01\n\n", "\n\n\n",       "qib-open\n//..//x\n\n",
};

TEST(instance_request_fuzz, seeds_and_mutations)
{
    // The constant seed makes every run produce the same mutations, so a failing round number can
    // be replayed.
    std::mt19937 rng(20261219);
    // The space after \xa9 ends that hex escape; a letter from a to f there would be read as part
    // of it.
    const std::string alphabet = "qib-open/\n\r\x01\x7f\xc3\xa9 .abc";
    std::vector<std::string> corpus(std::begin(kSeeds), std::end(kSeeds));
    // One very long path: 9 + 1 + 4096 + 2 = 4108 bytes in all.
    corpus.push_back("qib-open\n/" + std::string(4096, 'x') + "\n\n");
    std::string many = "qib-open\n";
    for (int i = 0; i < 300; ++i)
        many += "/p\n";
    corpus.push_back(many + "\n");
    for (const std::string &s : corpus) {
        std::string fault =
            qib::fuzz::instance_request_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
        EXPECT_EQ(fault, "") << s.substr(0, 60);
    }
    for (int round = 0; round < 4000; ++round) {
        // Works on a copy, so edits never build up from one round to the next.
        std::string s = corpus[rng() % corpus.size()];
        int edits = 1 + static_cast<int>(rng() % 6);
        // An erase can empty the string, and the size check then stops before a modulo by zero.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            std::size_t at = rng() % s.size();
            switch (rng() % 3) {
            case 0:
                s[at] = alphabet[rng() % alphabet.size()];
                break;
            case 1:
                s.insert(at, 1, alphabet[rng() % alphabet.size()]);
                break;
            default:
                // Near the end fewer than the 1 to 4 bytes asked for may remain; erase stops at
                // the end.
                s.erase(at, 1 + rng() % 4);
                break;
            }
        }
        std::string fault =
            qib::fuzz::instance_request_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
        ASSERT_EQ(fault, "") << "round " << round << ": " << s.substr(0, 80);
    }
}

} // namespace
