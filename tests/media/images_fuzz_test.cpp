// Replays the image decoder fuzz body over small PNG, JPEG and GIF files made at test time by the
// system's converters, with every truncation and a fixed number of seeded mutations (the
// libFuzzer build, fuzz/run-images.sh, runs it longer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "../../fuzz/images_fuzz.h"
#include "program_fixture.h"

namespace qib::test {
namespace {

using images_fuzz = ProgramTest;

std::string run(const std::string &s)
{
    return qib::fuzz::images_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
}

TEST_F(images_fuzz, seeds_cuts_and_mutations)
{
    ASSERT_NE(scratch_folder(), 0);
    const std::string made =
        "cd '" + dir_ +
        "' && convert -size 7x5 gradient:red-blue seed.ppm && pnmtopng seed.ppm > a.png"
        " && convert seed.ppm -quality 80 a.jpg && convert seed.ppm -interlace JPEG b.jpg"
        " && ppmtogif seed.ppm > a.gif"
        " && convert -size 3x3 xc:red -size 3x3 xc:lime -set delay 10 anim.gif";
    ASSERT_EQ(std::system((made + " 2>/dev/null").c_str()), 0) << "netpbm and ImageMagick: scripts/deps";
    std::vector<std::string> corpus;
    for (const char *f : {"a.png", "a.jpg", "b.jpg", "a.gif", "anim.gif"}) {
        corpus.push_back(slurp(dir_ + "/" + f));
        ASSERT_FALSE(corpus.back().empty()) << f;
        ASSERT_EQ(run(corpus.back()), "") << f;
    }
    for (auto &s : corpus)
        for (std::size_t n = 0; n < s.size(); ++n)
            ASSERT_EQ(run(s.substr(0, n)), "") << "cut at " << n;
    const unsigned seed = 20261219;
    std::mt19937 rng(seed);
    for (int i = 0; i < 1500; ++i) {
        std::string s = corpus[rng() % corpus.size()];
        for (int e = 1 + static_cast<int>(rng() % 6); e > 0 && !s.empty(); --e) {
            std::size_t at = rng() % s.size();
            switch (rng() % 3) {
            case 0:
                s[at] = static_cast<char>(rng());
                break;
            case 1:
                s[at] = static_cast<char>(rng() % 2 ? 0xFF : 0x00); // sizes at their extremes
                break;
            default:
                s.erase(at, 1 + rng() % 8);
            }
        }
        ASSERT_EQ(run(s), "") << "seed " << seed << ", case " << i;
    }
}

} // namespace
} // namespace qib::test
