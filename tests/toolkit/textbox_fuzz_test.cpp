// Replays the text box fuzz target over hand-written seeds and a fixed number of seeded random
// mutations of them (a short run; the libFuzzer build runs it for longer).
#include <random>

#include "../../fuzz/textbox_fuzz.h"
#include "qib_test.h"

namespace {

// Feeds textbox_one five hand-built inputs and then 300 mutated copies of them, and expects an
// empty string back from each call. seed() lays an input out as two leading bytes, the text, a
// zero byte and the operations. The generator starts from a constant and is reduced with % alone,
// so a reported mutation number stands for the same bytes on each run.
class textbox_fuzz : public qib::test::KernelTest {};

std::string seed(std::uint8_t width, std::uint8_t font_lines, const std::string &text, const std::string &ops)
{
    std::string s;
    s += static_cast<char>(width);
    s += static_cast<char>(font_lines);
    s += text;
    s += '\0';
    s += ops;
    return s;
}

TEST_F(textbox_fuzz, seeds_and_mutations)
{
    // Operations holding zero bytes are built with an explicit length, since a plain literal would
    // end at the first zero.
    std::vector<std::string> corpus = {
        seed(40, 0, "hello world again",
             std::string("\x00"
                         "a\x00\r\x01\x05\x05\x02\x30\x05\x05\x07",
                         12)),
        seed(0, 1, "a\rb\rc\r", std::string("\x06\x00\x08\x00\x7f\x00\x1c\x00\x1f\x00\x1e\x07", 12)),
        seed(255, 5, std::string(200, 'w') + " " + std::string(100, ' '), "\x03\x10\x06\x05"),
        seed(10, 2, "x",
             std::string("\x04qib v2;\r#P window clipboard copytext \"pasted \\\"text\\\"\";", 47)),
        seed(60, 7, "\r\r\r\r", std::string("\x04") + std::string(700, 'z')),
    };
    for (auto &s : corpus)
        ASSERT_EQ(qib::fuzz::textbox_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size()), "")
            << "seed of " << s.size() << " bytes";
    std::mt19937 rng(20261219);
    const std::string alphabet =
        std::string(" \r\x1b\x08\x7f\x1c\x1d\x1e\x1f\"\\abcXYZ\xC9\xFF", 20) + std::string(1, '\0');
    for (int i = 0; i < 300; ++i) {
        std::string s = corpus[rng() % corpus.size()];
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, where an insert appends but an erase has nothing to
            // remove, so that case falls through to an insert.
            const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
            if (rng() % 3 == 0 && !s.empty() && at < s.size())
                s.erase(at, 1);
            else if (rng() % 2)
                s.insert(at, 1, alphabet[rng() % alphabet.size()]);
            else
                s.insert(at, 1, static_cast<char>(rng() % 256));
        }
        ASSERT_EQ(qib::fuzz::textbox_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size()), "")
            << "mutation " << i;
    }
}

} // namespace
