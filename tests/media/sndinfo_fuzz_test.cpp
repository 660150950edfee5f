// Replays the sound-file header fuzz body over made seeds and the real files' first bytes, with
// every truncation and a fixed number of seeded mutations (the libFuzzer build runs it longer).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "../../fuzz/sndinfo_fuzz.h"
#include "program_fixture.h"
#include "sound_bytes.h"

namespace qib::test {
namespace {

using sndinfo_fuzz = ProgramTest;

// Four headers are made in memory and up to three more come from installed files, so a missing
// file only shortens the list; the test itself checks for all seven.
std::vector<std::string> seeds()
{
    std::string ssnd = chunk("SSND", be32s(0) + be32s(0) + std::string(16, '\0'), true);
    std::vector<std::string> s = {
        riff(chunk("fmt ", wave_fmt(1, 2, 44100, 16), false) + chunk("data", std::string(16, '\0'), false)),
        riff(chunk("fmt ", wave_fmt_ext(3, 2, 8000, 32), false) + chunk("LIST", "abc", false) +
             chunk("data", std::string(9, '\0'), false)),
        form("AIFC", chunk("COMM", aiff_comm(2, 4, 16, 44100) + "sowt" + "\0", true) +
                         chunk("MARK", be16s(3) + be16s(1) + be32s(7) + std::string("\x05hello", 6), true) +
                         chunk("INST", std::string(20, '\x01'), true) + ssnd),
        std::string(".snd") + be32s(24) + be32s(0xFFFFFFFF) + be32s(3) + be32s(8000) + be32s(2) +
            std::string(16, '\0'),
    };
    for (const char *f :
         {"/usr/lib/python3.11/test/audiodata/pluck-ulaw.aifc",
          "/usr/lib/python3.11/test/audiodata/pluck-pcm24.wav", "/usr/lib/python3.11/test/audiotest.au"}) {
        // A file that can't be opened yields no bytes, which the empty check below then leaves
        // out.
        std::ifstream in(f, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Cutting at 512 bytes bounds the truncation loop at 513 runs for such a seed; a shorter
        // file is kept whole.
        if (!bytes.empty())
            s.push_back(bytes.substr(0, 512));
    }
    return s;
}

std::string run(const std::string &s)
{
    return qib::fuzz::sndinfo_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
}

TEST_F(sndinfo_fuzz, seeds_cuts_and_mutations)
{
    std::vector<std::string> corpus = seeds();
    ASSERT_GE(corpus.size(), 7u) << "the real sound files are missing: scripts/deps installs them";
    // The cut length runs from 0 to the full size, so both empty input and the uncut seed are
    // replayed.
    for (auto &s : corpus)
        for (std::size_t n = 0; n <= s.size(); ++n)
            ASSERT_EQ(run(s.substr(0, n)), "") << "cut at " << n;
    // mt19937 gives the same sequence on every platform, so with the same corpus a printed case
    // number leads back to the same mutated input.
    const unsigned seed = 20261219;
    std::mt19937 rng(seed);
    for (int i = 0; i < 4000; ++i) {
        std::string s = corpus[rng() % corpus.size()];
        // One to six edits are made. An erase can empty the string, and stopping then keeps the
        // modulo below from dividing by zero.
        for (int e = 1 + static_cast<int>(rng() % 6); e > 0 && !s.empty(); --e) {
            std::size_t at = rng() % s.size();
            switch (rng() % 3) {
            case 0:
                s[at] = static_cast<char>(rng());
                break;
            case 1:
                s[at] = static_cast<char>(rng() % 2 ? 0xFF : 0x00); // sizes and counts at their extremes
                break;
            default:
                // Removes one to eight bytes; erase clips the count at the end of the string.
                s.erase(at, 1 + rng() % 8);
            }
        }
        ASSERT_EQ(run(s), "") << "seed " << seed << ", case " << i;
    }
}

} // namespace
} // namespace qib::test
