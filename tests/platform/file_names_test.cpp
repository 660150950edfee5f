// File names on disk and their Mac Roman form: every byte string comes back as itself, and the
// escaped form cannot be mistaken for a name that really holds a lozenge or hex digits.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../../fuzz/file_names_fuzz.h"
#include "platform/text/macroman.h"

namespace {

using qib::filename_to_macroman;
using qib::macroman_to_filename;

// Checks that a file name's bytes on disk and its Mac Roman form convert into each other without
// loss. Bytes with no Mac Roman letter are shown as upper-case hex, two digits a byte, between two
// lozenges. One table is checked in both directions, a second only on the way back to disk, and
// the byte loops and the fuzz check need no expected form written out.
const std::string L = "\xD7"; // the lozenge in Mac Roman

TEST(file_names, every_name_on_disk_round_trips)
{
    // Each run of bytes that cannot be shown makes one escape: D0 9F becomes the digits D09F
    // between lozenges. A real lozenge is escaped too, although Mac Roman has one, because it is
    // the delimiter.
    struct Case {
        const char *what;
        std::string disk;
        std::string shown; // Mac Roman
    } cases[] = {
        {"plain ASCII", "patch.pat", "patch.pat"},
        {"Mac Roman letters", "caf\xC3\xA9 \xE2\x80\xA0", "caf\x8E \xA0"},
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80", L + "D09FD180D0B8D0BCD0B5D180" + L},
        {"CJK between Latin", "a\xE4\xB8\xAD\xE6\x96\x87.pat", "a" + L + "E4B8ADE69687" + L + ".pat"},
        {"emoji", "\xF0\x9F\x8E\xB9 keys", L + "F09F8EB9" + L + " keys"},
        {"a lone Latin-1 byte", "caf\xE9.pat", "caf" + L + "E9" + L + ".pat"},
        {"a cut sequence at the end", "x\xE4\xB8", "x" + L + "E4B8" + L},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         "a" + L + "C0AF" + L + "b"},
        {"a surrogate", "\xED\xA0\x80", L + "EDA080" + L},
        {"a real lozenge",
         "a\xE2\x97\x8A"
         "b",
         "a" + L + "E2978A" + L + "b"},
        {"a name that looks like an escape",
         "\xE2\x97\x8A"
         "D0\xE2\x97\x8A",
         L + "E2978A" + L + "D0" + L + "E2978A" + L},
        {"runs beside each other merge", "\xD0\x9F\xE2\x97\x8A", L + "D09FE2978A" + L},
        {"control bytes", "a\x01\x1B", "a\x01\x1B"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(filename_to_macroman(c.disk), c.shown) << c.what;
        EXPECT_EQ(macroman_to_filename(c.shown), c.disk) << c.what;
    }
}

TEST(file_names, mac_roman_names_without_a_valid_escape_are_taken_as_they_read)
{
    // A pair of lozenges counts as an escape only if showing its bytes would give that same text.
    // 41 is the letter A, which is shown as itself, so here the lozenges stay in the disk name as
    // E2 97 8A. Likewise D0 next to 9F would be shown as one run, not two.
    struct Case {
        const char *what;
        std::string shown;
        std::string disk;
    } cases[] = {
        {"a lone lozenge", "a" + L + "b",
         "a\xE2\x97\x8A"
         "b"},
        {"lower-case hex", L + "d09f" + L,
         "\xE2\x97\x8A"
         "d09f\xE2\x97\x8A"},
        {"an odd count of digits", L + "D09" + L,
         "\xE2\x97\x8A"
         "D09\xE2\x97\x8A"},
        {"no closing lozenge", L + "D09F",
         "\xE2\x97\x8A"
         "D09F"},
        {"empty escape", L + L, "\xE2\x97\x8A\xE2\x97\x8A"},
        // Bytes that need no escape are not what the escaped form of their name is.
        {"an escaped ASCII letter", L + "41" + L,
         "\xE2\x97\x8A"
         "41\xE2\x97\x8A"},
        {"two runs that would merge", L + "D0" + L + L + "9F" + L,
         "\xE2\x97\x8A"
         "D0\xE2\x97\x8A\xE2\x97\x8A"
         "9F\xE2\x97\x8A"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(macroman_to_filename(c.shown), c.disk) << c.what;
}

TEST(file_names, every_byte_value_round_trips)
{
    std::string all;
    // Zero and the slash are left out because a POSIX file name cannot hold them. In rising order
    // no UTF-8 lead byte is followed by a continuation byte, so everything from 0x80 up is
    // ill-formed here.
    for (int b = 1; b < 256; ++b)
        if (b != '/')
            all += static_cast<char>(b);
    EXPECT_EQ(macroman_to_filename(filename_to_macroman(all)), all);
    for (int b = 0x80; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(macroman_to_filename(filename_to_macroman(one)), one) << b;
    }
}

// The fuzz target's checks over hand-picked names and seeded random bytes, biased towards
// lozenges, hex digits and the lead bytes of UTF-8.
TEST(file_names, fuzz_seeds_and_mutations)
{
    const std::string seeds[] = {
        "",
        L,
        L + L,
        L + "D0" + L,
        L + "d0" + L,
        "\xE2\x97\x8A",
        "\xD0\x9F" + L + "41" + L,
        "a" + L + "E2978A" + L + "b",
        std::string(300, '\xE9'),
        "\xF4\x90\x80\x80",
        "\xC0\x80",
    };
    // The length goes along with the pointer, so a zero byte among the random ones does not cut
    // the name short.
    auto one = [](const std::string &s) {
        return qib::fuzz::file_names_one(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
    };
    for (const std::string &s : seeds)
        EXPECT_EQ(one(s), "") << s;
    const char pieces[] = {'\xD7', 'A',    'F',    '0',    '9',    'a', '\xC3',
                           '\xE2', '\x97', '\x8A', '\xF0', '\x80', '/', ':'};
    // The standard fixes the output of mt19937, so a fixed seed gives the same names on every run.
    std::mt19937 rng(20261219);
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        // Names are 0 to 11 bytes long. About two bytes in three come from pieces, the rest are
        // arbitrary; pieces has no terminator, so its sizeof is its count.
        for (int k = static_cast<int>(rng() % 12); k > 0; --k)
            s += rng() % 3 ? pieces[rng() % sizeof pieces] : static_cast<char>(rng() % 256);
        ASSERT_EQ(one(s), "") << s;
    }
}

} // namespace
