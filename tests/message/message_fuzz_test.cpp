// Replays the message-text fuzz target over hand-written seeds and a fixed number of seeded
// random mutations of them (a short run; the libFuzzer build runs it for longer).
#include <random>

#include "../../fuzz/message_text_fuzz.h"
#include "qib_test.h"

#include "mutate.h"

namespace {

// Feeds message text to the fuzz target, first the seeds and then 3000 mutated copies, and stops
// at the first fault reported. Mutated texts partly rejoin the corpus, so later cases can build on
// earlier ones.
class message_fuzz : public qib::test::KernelTest {};

const char *const kSeeds[] = {
    "qib v2;\r#N vpatcher 10 10 200 200;\r#P newex 1 2 3 4 metro 100;\r#P pop;",
    "a;b,c ;; ,, $1 $0 $1x $10 $12 $ $x 0x1F -0x1F 0x 1.2.3 1e5 - +5 1. .5 . -. 0x1.5",
    "\"a b\" \"ab\" \xD4x y\xD5 \xD5 \xD4 \"unterminated",
    "\\; \\$1 a\\ b \\\\ \\\" tail\\",
    "99999999999 -99999999999 0xFFFFFFFFFF 1000000000000000000000000000000000000000000000000.",
    "a\";b \"x;\" \xD4;\xD5 \t\n\v\f\r",
};

TEST_F(message_fuzz, seeds_and_mutations)
{
    const unsigned seed = 20261218;
    // This generator gives the same numbers for the same seed on every platform, so a failing case
    // can be repeated.
    std::mt19937 rng(seed);
    const std::string alphabet = " ;,$\\\"\xD4\xD5\r\n\t.-0123456789xabfAF#";
    std::vector<std::string> corpus(std::begin(kSeeds), std::end(kSeeds));
    // Adds long runs of letters, separators and quotes, sized around the 4095-character token
    // limit.
    corpus.push_back(std::string(5000, 'w') + " " + std::string(4095, ';') + std::string(4100, '"'));
    for (auto &s : corpus) {
        std::string fault =
            qib::fuzz::message_text_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
        ASSERT_EQ(fault, "") << "seed text: " << s;
    }
    for (int i = 0; i < 3000; ++i) {
        // Works on a copy, so the corpus entry itself stays unchanged.
        std::string s = corpus[rng() % corpus.size()];
        qib::test::mutate(s, rng, alphabet, 8);
        // Without this cap, texts that return to the corpus could keep growing.
        if (s.size() > 12000)
            s.resize(12000);
        std::string fault =
            qib::fuzz::message_text_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
        ASSERT_EQ(fault, "") << "seed " << seed << ", case " << i << ", text: " << s;
        // Adds 30 texts over the whole run.
        if (i % 100 == 0)
            corpus.push_back(s);
    }
}

} // namespace
