// Replays the collective fuzz target over the committed collectives, every truncation of each and
// a few thousand seeded mutations (a short run; the libFuzzer build runs it for longer). Each
// input is either refused with a console error or mounted, read and loaded, with no read outside
// the bytes (the sanitizer build checks that).
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "../../fuzz/collective_fuzz.h"
#include "loader_test.h"

namespace {

class collective_fuzz : public qib::test::LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        xpcoll_init();
    }
    void TearDown() override
    {
        LoaderTest::TearDown();
        xpcoll_close();
    }
};

std::vector<std::pair<std::string, std::string>> seeds()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto &e : std::filesystem::directory_iterator(std::string(QIB_FIXTURES) + "/collectives")) {
        if (e.path().extension() != ".qbf")
            continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        out.emplace_back(e.path().filename().string(), ss.str());
    }
    return out;
}

std::string run(const std::string &s)
{
    return qib::fuzz::collective_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
}

TEST_F(collective_fuzz, seeds_and_every_truncation)
{
    const auto found = seeds();
    ASSERT_GE(found.size(), 4u);
    for (const auto &[name, bytes] : found) {
        bool mounted = false;
        std::vector<std::string> said;
        ASSERT_EQ(qib::fuzz::collective_one(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                                            bytes.size(), &mounted, &said),
                  "");
        EXPECT_TRUE(mounted) << name;
        if (name == "collective.qbf") {
            EXPECT_EQ(said, (std::vector<std::string>{"sub: 5", "start: bang"}));
        }
    }
    for (const auto &[name, bytes] : found)
        for (std::size_t n = 0; n <= bytes.size(); ++n)
            ASSERT_EQ(run(bytes.substr(0, n)), "") << name << " cut to " << n;
}

// Mutations aimed at the frames: sizes and offsets set to edge values, bytes flipped, chunks
// cut out or repeated.
TEST_F(collective_fuzz, seeded_mutations)
{
    const auto found = seeds();
    std::mt19937 rng(31);
    const std::uint32_t edges[] = {0, 1, 7, 8, 9, 12, 15, 16, 0x7fffffff, 0x80000000, 0xfffffff8, 0xffffffff};
    for (int i = 0; i < 3000; ++i) {
        std::string s = found[rng() % found.size()].second;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < changes && !s.empty(); ++c) {
            const std::size_t at = rng() % s.size();
            switch (rng() % 4) {
            case 0: { // a 4-byte big-endian edge value
                const std::uint32_t v = edges[rng() % std::size(edges)];
                for (int k = 0; k < 4 && at + k < s.size(); ++k)
                    s[at + k] = static_cast<char>(v >> (24 - 8 * k));
                break;
            }
            case 1:
                s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8)));
                break;
            case 2:
                s.erase(at, 1 + rng() % 16);
                break;
            default:
                s.insert(at, s.substr(at, 1 + rng() % 32));
                break;
            }
        }
        ASSERT_EQ(run(s), "") << "mutation " << i;
    }
}

} // namespace
