// Replays the timeline file fuzz target over its seed corpus (tests/fixtures/timeline/fuzz),
// every truncation of each seed and a fixed number of seeded mutations (a short run; the
// libFuzzer build, fuzz/run-timeline.sh, runs it for longer).
#include <filesystem>
#include <random>

#include "../../fuzz/timeline_fuzz.h"
#include "mutate.h"
#include "timeline_test.h"

namespace qib::test {
namespace {

class timeline_fuzz : public TimelineTest {
protected:
    std::string run(const std::string &s)
    {
        console_clear();
        return fuzz::timeline_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size(), dir_);
    }
    static std::vector<std::string> seeds()
    {
        std::vector<std::string> out;
        for (auto &e : std::filesystem::directory_iterator(std::string(QIB_FIXTURES) + "/timeline/fuzz"))
            if (e.is_regular_file()) {
                std::ifstream f(e.path(), std::ios::binary);
                out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            }
        return out;
    }
};

TEST_F(timeline_fuzz, seeds_and_truncations)
{
    const std::vector<std::string> found = seeds();
    ASSERT_GE(found.size(), 3u);
    for (const std::string &s : found)
        for (std::size_t n = 0; n <= s.size(); ++n)
            ASSERT_EQ(run(s.substr(0, n)), "") << "cut to " << n << " of:\n" << s;
}

TEST_F(timeline_fuzz, mutations)
{
    const std::vector<std::string> corpus = seeds();
    ASSERT_FALSE(corpus.empty());
    const unsigned seed = 20261227;
    std::mt19937 rng(seed);
    const std::string_view alphabet = "#NTLR ;,\\\"$0123456789-.e\r\nabcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 800; ++i) {
        std::string s = corpus[rng() % corpus.size()];
        mutate(s, rng, alphabet, 6, true);
        ASSERT_EQ(run(s), "") << "seed " << seed << ", case " << i << ":\n" << s;
    }
}

} // namespace
} // namespace qib::test
