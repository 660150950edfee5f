// Mac Roman <-> UTF-8. Text inside the system is Mac Roman bytes, as stored in patcher files;
// it is converted only where it meets Linux (standard output, titles, fonts, keyboard, clipboard,
// file names on disk).
#include "platform/text/macroman.h"

#include <array>

namespace qib {
namespace {

// Indexed by the byte minus 0x80, as bytes below 0x80 are the same in ASCII and need no entry.
// Byte 0xD7 is entry 87, U+25CA, the lozenge that escapes file names. unicode_to_macroman searches
// the same table backwards and takes the first match, so a code point entered twice would no
// longer convert back to its second byte.
constexpr std::array<char16_t, 128> kHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Picks the length from the size of the code point, then puts six bits in each byte after the
// first. U+25CA takes the three-byte case: 0xE0 | 2, 0x80 | 0x17, 0x80 | 0x0A, which is E2 97 8A.
// Surrogates are not looked for; the callers here pass only values from macroman_to_unicode.
void put_utf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the shortest well-formed UTF-8 sequence at in[i] and its code point; 0 when the
// bytes there are no such sequence (a stray or cut byte, an overlong form, a surrogate, past
// U+10FFFF).
std::size_t utf8_sequence(std::string_view in, std::size_t i, char32_t &cp)
{
    unsigned char c = static_cast<unsigned char>(in[i]);
    std::size_t n;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        n = 2;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        n = 3;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text has to be refused before the loop reads in[i + k].
    if (i + n > in.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(in[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The bit patterns alone would let overlong forms through: C1 81 decodes to 0x41, below the
    // two-byte minimum of 0x80, and is refused here. On a 0 result cp may hold a partial value, so
    // callers look at the length first.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Lower case is refused on purpose of form: filename_to_macroman writes upper-case digits, and
// accepting both would give the same bytes two spellings.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of an escape's hex digits; false unless they are pairs of upper-case hex digits.
bool unhex(std::string_view digits, std::string &out)
{
    if (digits.empty() || digits.size() % 2)
        return false;
    // Collected aside so that out is untouched when a later pair is bad; macroman_to_filename then
    // goes on with the same out and takes the lozenge as a plain character.
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int hi = hex_value(digits[i]), lo = hex_value(digits[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    out += bytes;
    return true;
}

} // namespace

char32_t macroman_to_unicode(unsigned char c) { return c < 0x80 ? c : kHigh[c - 0x80]; }

// The result is an int so that -1 stays apart from the bytes 0 to 255; test it before narrowing to
// char.
int unicode_to_macroman(char32_t c)
{
    if (c < 0x80)
        return static_cast<int>(c);
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

std::string macroman_to_utf8(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    for (unsigned char c : in)
        put_utf8(out, macroman_to_unicode(c));
    return out;
}

std::string utf8_to_macroman(std::string_view in, char replacement)
{
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        char32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            out += replacement;
            ++i;
            continue;
        }
        bool ok = i + n <= in.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(in[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out += replacement;
            ++i;
            continue;
        }
        int m = unicode_to_macroman(cp);
        out += m < 0 ? replacement : static_cast<char>(m);
        i += n;
    }
    return out;
}

std::string filename_to_macroman(std::string_view disk)
{
    std::string out;
    out.reserve(disk.size());
    std::string run; // bytes waiting to be escaped
    // Writes the waiting run as one escape. It has to run before each plain character and once at
    // the end, or bytes would come out of order or be lost; with an empty run it writes nothing,
    // so no empty escape appears.
    auto flush = [&] {
        if (run.empty())
            return;
        out += kNameEscape;
        for (unsigned char b : run) {
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 15];
        }
        out += kNameEscape;
        run.clear();
    };
    std::size_t i = 0;
    while (i < disk.size()) {
        char32_t cp = 0;
        std::size_t n = utf8_sequence(disk, i, cp);
        int m = n ? unicode_to_macroman(cp) : -1;
        // The lozenge goes into the run although Mac Roman has it, because a bare one would read
        // as the start of an escape. A disk name of "a", U+25CA, "b" becomes a, lozenge, E2978A,
        // lozenge, b.
        if (m >= 0 && static_cast<char>(m) != kNameEscape) {
            flush();
            out += static_cast<char>(m);
        } else {
            // A byte that starts no valid sequence is escaped alone, and decoding is tried afresh
            // at the next one.
            n = n ? n : 1;
            run.append(disk.substr(i, n));
        }
        i += n;
    }
    flush();
    return out;
}

// Decodes first, then encodes the result again to see whether the name was in the one accepted
// form. Lozenge, 61, lozenge decodes to "a", but "a" encodes as plain "a", so that name is
// converted literally, lozenges included. Without the second step two different names could mean
// the same file.
std::string macroman_to_filename(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] == kNameEscape) {
            std::size_t close = name.find(kNameEscape, i + 1);
            if (close != std::string_view::npos && unhex(name.substr(i + 1, close - i - 1), out)) {
                i = close + 1;
                continue;
            }
        }
        put_utf8(out, macroman_to_unicode(static_cast<unsigned char>(name[i])));
        ++i;
    }
    // Only the name filename_to_macroman makes of those bytes stands for them; any other
    // spelling is taken character for character.
    if (name.find(kNameEscape) != std::string_view::npos && filename_to_macroman(out) != name)
        return macroman_to_utf8(name);
    return out;
}

} // namespace qib
