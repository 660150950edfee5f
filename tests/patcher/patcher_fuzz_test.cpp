// A short deterministic fuzz run over the patcher fixtures: each is cut, has bytes replaced by
// the characters that matter to the lexer and the "#P" lines, and has lines swapped, then built.
// The seed is printed so that a failure can be repeated.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "patcher_fuzz_body.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

class patcher_fuzz : public PatcherTest {};

std::vector<std::string> fixtures()
{
    std::vector<std::string> out;
    for (auto &e : std::filesystem::recursive_directory_iterator(std::string(QIB_FIXTURES) + "/patcher")) {
        if (!e.is_regular_file())
            continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        out.push_back(ss.str());
    }
    return out;
}

TEST_F(patcher_fuzz, mutated_fixtures_build_without_faults)
{
    const char *env = std::getenv("QIB_FUZZ_SEED");
    // A fixed seed keeps the suite repeatable; QIB_FUZZ_SEED explores others.
    const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 20261218u;
    std::printf("patcher_fuzz seed %u\n", seed);
    std::mt19937 rng(seed);
    const std::string alphabet = ";,#$\\\" -0123456789PNBxe\n";
    const std::vector<std::string> base = fixtures();
    ASSERT_FALSE(base.empty());
    for (int round = 0; round < 3000; ++round) {
        std::string t = base[rng() % base.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < edits && !t.empty(); ++k) {
            std::size_t at = rng() % t.size();
            switch (rng() % 5) {
            case 0:
                t[at] = alphabet[rng() % alphabet.size()];
                break;
            case 1:
                t.erase(at, 1 + rng() % 12);
                break;
            case 2:
                t.insert(at, std::to_string(static_cast<int>(rng()) >> (rng() % 31)));
                break;
            case 3:
                t.resize(at);
                break;
            default: {
                std::size_t from = rng() % t.size(), len = rng() % 60;
                t.insert(at, t.substr(from, len));
            }
            }
        }
        long left = fuzz_one(t.data(), t.size());
        if (left)
            left = fuzz_one(t.data(), t.size()); // the first use of a service may make its singletons
        ASSERT_EQ(left, 0) << "left behind by:\n" << t;
    }
}

} // namespace
} // namespace qib::test
