// Replays the sequence-file fuzz target over the committed seeds (tests/fixtures/midi/seeds),
// every truncation of each seed and a fixed number of seeded random mutations (a short run; the
// libFuzzer build runs it for longer).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "../../fuzz/midifile_fuzz.h"
#include "program_fixture.h"

#include "mutate.h"

namespace qib::test {
namespace {

// Both tests pass byte strings to one(), which hands them to the shared fuzz target and gives back
// an empty string when the target has nothing to report. The inputs come from seeds(), and the
// fixture supplies the program they run in.
class midifile_fuzz : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        host::HeadlessHost *h = host::headless();
        ASSERT_TRUE(h);
        // Damaged input can raise an alert that has no prepared answer; its default button is
        // taken.
        h->set_unanswered([](const host::AlertSpec &spec) { return spec.default_button; });
    }
};

std::string one(const std::string &s)
{
    // The size goes along with the pointer, so zero bytes inside the input count as data.
    return qib::fuzz::midifile_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
}

std::vector<std::pair<std::string, std::string>> seeds()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto &e : std::filesystem::directory_iterator(std::string(QIB_FIXTURES) + "/midi/seeds"))
        if (e.is_regular_file())
            out.emplace_back(e.path().filename().string(), slurp(e.path().string()));
    // Directory order is unspecified; sorting by name keeps the index drawn in seeded_mutations on
    // the same file.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(midifile_fuzz, seeds_and_their_truncations)
{
    const auto corpus = seeds();
    ASSERT_GE(corpus.size(), 10u);
    for (auto &[name, bytes] : corpus) {
        ASSERT_EQ(one(bytes), "") << name;
        // The whole seed ran above, so cuts stop one byte short: three bytes give cuts of 0, 1 and
        // 2.
        for (size_t n = 0; n < bytes.size(); ++n)
            ASSERT_EQ(one(bytes.substr(0, n)), "") << name << " cut to " << n << " bytes";
        console_clear();
    }
}

TEST_F(midifile_fuzz, seeded_mutations)
{
    const unsigned seed = 20261219;
    // Each case depends on the draws before it, so repeating case 250 means running from case 0.
    std::mt19937 rng(seed);
    std::vector<std::string> corpus;
    for (auto &[name, bytes] : seeds())
        corpus.push_back(bytes);
    // Bytes the readers treat specially.
    const std::string special = {'\x00', '\x7F', '\x80', '\x81', '\xFF', '\xF0', '\xF7',
                                 '\xFE', '\x2F', '\x51', '\x90', '\xC0', '\xE0', ';',
                                 ' ',    '-',    '9',    'M',    'T',    'r',    'k'};
    for (int i = 0; i < 4000; ++i) {
        // This is a copy, so mutations don't pile up in the corpus.
        std::string s = corpus[rng() % corpus.size()];
        qib::test::mutate(s, rng, special, 6, true);
        ASSERT_EQ(one(s), "") << "seed " << seed << ", case " << i;
        if (i % 100 == 0)
            console_clear();
    }
}

} // namespace
} // namespace qib::test
