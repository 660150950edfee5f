// Replays the binary-reader fuzz target over the seed corpus (tests/fixtures/loader/fuzz), every
// truncation of each seed and a fixed number of seeded random mutations (a short run; the
// libFuzzer build runs it for longer). The fixtures folder is on the search path, so seeds that
// name an abstraction load it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "../../fuzz/loader_fuzz.h"
#include "loader_test.h"

namespace {

// As the fuzz target: the folder of a long chain of abstractions is on the search path too.
class loader_fuzz : public qib::test::LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        path_build(&g_path_pathlist_search, qib::path_register(std::string(QIB_FIXTURES) + "/loader/chain"),
                   0);
    }
};

struct Seed {
    std::string name, bytes;
};

std::vector<Seed> seeds()
{
    std::vector<Seed> out;
    for (auto &e : std::filesystem::directory_iterator(std::string(QIB_FIXTURES) + "/loader/fuzz")) {
        if (!e.is_regular_file())
            continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        out.push_back({e.path().filename().string(), ss.str()});
    }
    return out;
}

std::string run(const std::string &s, qib::fuzz::LoadOutcome *out = nullptr)
{
    auto *p = reinterpret_cast<const std::uint8_t *>(s.data());
    std::string fault = qib::fuzz::loader_one(p, s.size(), out);
    if (fault.empty() && out && out->left) // the first use of a service may make its singletons
        fault = qib::fuzz::loader_one(p, s.size(), out);
    return fault;
}

std::string hex(const std::string &s)
{
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

TEST_F(loader_fuzz, seeds_and_truncations)
{
    const std::vector<Seed> found = seeds();
    ASSERT_GE(found.size(), 5u);
    std::vector<std::string> corpus;
    for (const Seed &s : found) {
        corpus.push_back(s.bytes);
        // Every cut of a small seed; about 512 cuts, the last bytes among them, of a large one
        // (deep nesting), each of which loads hundreds of patchers.
        const std::size_t size = s.bytes.size(), step = std::max<std::size_t>(1, size / 512);
        for (std::size_t n = 0; n <= size; n += (n + 16 >= size ? 1 : step))
            ASSERT_EQ(run(s.bytes.substr(0, n)), "") << s.name << " cut to " << n << ": " << hex(s.bytes);
    }
}

// A load whose lines all end leaves nothing live once its patcher is freed: boxes, nested
// patchers, abstractions (and the refused self-load), tables and atoms no text can make.
TEST_F(loader_fuzz, complete_seeds_leave_nothing_live)
{
    for (const Seed &s : seeds()) {
        if (s.name == "unterminated.bin" || s.name == "loose.bin")
            continue;
        qib::fuzz::LoadOutcome out;
        ASSERT_EQ(run(s.bytes, &out), "") << s.name;
        EXPECT_EQ(out.left, 0) << s.name;
        // Patchers nested too deeply are refused whole; a table document is a table.
        EXPECT_EQ(out.loaded, s.name != "deep_nesting.bin") << s.name;
    }
}

TEST_F(loader_fuzz, mutations)
{
    std::vector<std::string> corpus;
    for (const Seed &s : seeds())
        corpus.push_back(s.bytes);
    ASSERT_FALSE(corpus.empty());
    const unsigned seed = 20261218;
    std::mt19937 rng(seed);
    // Tags that matter: numbers of each size, symbols new and old, dollars, separators, bad ones.
    const unsigned char tags[] = {0x00, 0x11, 0x12, 0x14, 0x13, 0x24, 0x31, 0x32, 0x34, 0x57, 0x70,
                                  0x7f, 0x90, 0xa0, 0xb0, 0xc0, 0xcf, 0xd1, 0xd2, 0xd4, 0x40, 0xff};
    for (int i = 0; i < 3000; ++i) {
        std::string s = corpus[rng() % corpus.size()];
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < edits; ++k) {
            const std::size_t at = 4 + (s.size() > 4 ? rng() % (s.size() - 3) : 0);
            if (at > s.size())
                continue;
            switch (rng() % 5) {
            case 0:
                s.insert(at, 1, static_cast<char>(tags[rng() % sizeof tags]));
                break;
            case 1:
                s.insert(at, 1, static_cast<char>(rng() & 0xFF));
                break;
            case 2:
                s.erase(at, 1 + rng() % 4);
                break;
            case 3:
                if (at < s.size())
                    s[at] = static_cast<char>(tags[rng() % sizeof tags]);
                break;
            default: {
                const std::string &other = corpus[rng() % corpus.size()];
                const std::size_t from = 4 + rng() % (other.size() - 3);
                s.insert(at, other.substr(from, rng() % 40));
            }
            }
        }
        ASSERT_EQ(run(s), "") << "seed " << seed << ", case " << i << ": " << hex(s);
    }
}

} // namespace
