// Seeded mutations for the fuzz replay tests: a few edits of a corpus entry, each inserting a
// character of the alphabet or any byte, erasing up to four bytes, or overwriting one byte with
// a character of the alphabet (or, when asked, with any byte).
#pragma once

#include <random>
#include <string>
#include <string_view>

namespace qib::test {

inline void mutate(std::string &s, std::mt19937 &rng, std::string_view alphabet, int max_edits,
                   bool overwrite_any_byte = false)
{
    const int edits = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_edits));
    const unsigned kinds = overwrite_any_byte ? 5 : 4;
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % kinds) {
        case 0:
            s.insert(at, 1, alphabet[rng() % alphabet.size()]);
            break;
        case 1:
            s.insert(at, 1, static_cast<char>(rng() & 0xFF));
            break;
        case 2:
            if (at < s.size())
                s.erase(at, 1 + rng() % 4);
            break;
        case 3:
            if (overwrite_any_byte) {
                if (at < s.size())
                    s[at] = static_cast<char>(rng() & 0xFF);
                break;
            }
            [[fallthrough]];
        default:
            if (at < s.size())
                s[at] = alphabet[rng() % alphabet.size()];
            break;
        }
    }
}

} // namespace qib::test
