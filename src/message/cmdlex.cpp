// The message-text lexer. A token ends at whitespace (outside quotes), at ";" or "," (always),
// at the end of the text or when it is full; it is then classified as a separator, a dollar
// form, a number or a symbol. Numbers never go through the C locale.
#include "message/cmdlex.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qib {

namespace {

// Turns message text into typed atoms, one token at a time. read_atom does the scanning: it skips
// whitespace, copies a token into the caller's buffer while resolving quotes and backslashes, and
// hands it to classify, which picks the atom type and calls the number parsers. The position it
// advances is the only state carried between calls, so a caller loops until it answers false.
// lex_text and the C entry points are such loops or thin wrappers that check and clamp their
// arguments first.
bool is_hex_digit(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that is_hex_digit accepts; anything else would fall to the last line and
// give a meaningless value.
int hex_value(unsigned char c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Why copying a token ended. End is the starting value, so it stands when the text simply runs
// out.
enum class Stop { End, Space, Separator, Full };

// The token must be zero-terminated, since gensym reads it as a C string. The dollar flag tells a
// bare "$1" from an escaped "\$1": both arrive here as the same two characters, but only the bare
// one is an argument.
void classify(const char *token, std::size_t len, bool dollar, t_atom &out)
{
    const auto *t = reinterpret_cast<const unsigned char *>(token);
    if (dollar && len >= 2 && is_digit(t[1])) {
        if (len == 2) {
            out.a_type = A_DOLLAR;
            out.a_w.w_long = t[1] - '0';
            return;
        }
        // "$1-foo" becomes an A_DOLLSYM holding "1-foo", without the dollar sign. "$12" has a
        // digit from 1 to 9 in third place, so it drops through the number tests and ends as the
        // plain symbol "$12".
        if (!(t[2] >= '1' && t[2] <= '9')) {
            out.a_type = A_DOLLSYM;
            out.a_w.w_sym = gensym(token + 1);
            return;
        }
    }
    std::size_t i = 0;
    bool negative = false;
    if (t[0] == '-') {
        negative = true;
        i = 1;
    }
    // Only a lowercase "0x" at the very start counts, so "-0x10" is not hex; its x then fails the
    // digit test and it stays a symbol.
    const bool hex = len >= 2 && t[0] == '0' && t[1] == 'x';
    if (hex)
        i = 2;
    // Something must follow the sign or prefix: "-" and "0x" alone are symbols.
    bool numeric = i < len;
    int points = 0;
    for (std::size_t j = i; numeric && j < len; ++j) {
        if (t[j] == '.')
            ++points;
        else if (!(hex ? is_hex_digit(t[j]) : is_digit(t[j])))
            numeric = false;
    }
    // No point makes an integer, one point a float. "1.2.3" has two and "1e5" holds a letter, so
    // both are symbols.
    if (numeric && points == 0) {
        out.a_type = A_LONG;
        out.a_w.w_long = parse_long_token(std::string_view(token + i, len - i), hex, negative);
        return;
    }
    // The length test keeps a lone "." a symbol. The whole token is passed on, sign and prefix
    // included, because parse_float_token strips them itself.
    if (numeric && points == 1 && len > 1) {
        out.a_type = A_FLOAT;
        out.a_w.w_float = parse_float_token(std::string_view(token, len), hex);
        return;
    }
    out.a_type = A_SYM;
    out.a_w.w_sym = gensym(token);
}

} // namespace

// Takes the digits without sign or prefix, already checked by the caller. The sign is ignored for
// hex, where 0x100000001 wraps to 1.
t_atom_long parse_long_token(std::string_view digits, bool hex, bool negative)
{
    if (hex) {
        std::uint32_t v = 0; // wraps modulo 2^32 by design
        for (unsigned char c : digits)
            v = v * 16u + static_cast<std::uint32_t>(hex_value(c));
        return static_cast<t_atom_long>(v);
    }
    // Decimal saturates at the 32-bit limits of message integers.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    // Stopping at the limit also keeps the 64-bit accumulator from overflowing on a long run of
    // digits: "3000000000" gives 2147483647, "-3000000000" gives -2147483648.
    std::uint64_t v = 0;
    for (unsigned char c : digits) {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > limit) {
            v = limit;
            break;
        }
    }
    if (negative)
        return static_cast<t_atom_long>(-static_cast<std::int64_t>(v));
    return static_cast<t_atom_long>(v);
}

float parse_float_token(std::string_view token, bool hex)
{
    const char *first = token.data();
    const char *last = first + token.size();
    bool negative = false;
    if (first < last && *first == '-') {
        negative = true;
        ++first;
    }
    // from_chars takes hex digits without a prefix, so "0x1.8" is read from the 1 and gives 1.5.
    if (hex)
        first += 2; // past "0x"
    float f = 0.0f;
    auto [ptr, ec] = std::from_chars(first, last, f, hex ? std::chars_format::hex : std::chars_format::fixed);
    // from_chars reports too large and too small with the same code and leaves f unchanged, so the
    // digits have to decide.
    if (ec == std::errc::result_out_of_range) {
        // Overflow when a nonzero digit stands before the point, otherwise underflow.
        bool big = false;
        for (const char *p = first; p < last && *p != '.'; ++p)
            if (*p != '0')
                big = true;
        f = big ? FLT_MAX : 0.0f;
    } else if (ec != std::errc()) {
        return 0.0f; // "-." and the like: no digit at all
    }
    if (std::isinf(f))
        f = FLT_MAX;
    return negative ? -f : f;
}

// Reads the atom at pos and moves pos past what it used; false means only whitespace or dropped
// characters were left. The token buffer needs room for kTokenMax characters and the closing zero.
bool read_atom(std::string_view text, std::size_t &pos, t_atom &out, char *token)
{
    const std::size_t n = text.size();
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    for (;;) {
        while (pos < n && is_lex_space(at(pos)))
            ++pos;
        token[0] = 0;
        if (pos >= n) {
            pos = n;
            out.a_type = A_NOTHING;
            out.a_w.w_long = 0;
            return false;
        }
        const unsigned char first = at(pos);
        if (first == ';' || first == ',') {
            out.a_type = first == ';' ? A_SEMI : A_COMMA;
            out.a_w.w_long = 0;
            token[0] = static_cast<char>(first);
            token[1] = 0;
            ++pos;
            return true;
        }
        const bool dollar = first == '$';
        std::size_t len = 0;
        bool quote_open = false;
        bool closed_any = false;
        bool blank_seen = false;
        unsigned char open_char = 0;
        std::size_t open_at = 0;
        Stop stop = Stop::End;
        while (pos < n) {
            const unsigned char c = at(pos);
            if (c == 0) { // a name cannot hold a zero byte: it is dropped, not allowed to cut the name
                ++pos;
                continue;
            }
            // The next character is taken literally, so "\;" puts a semicolon inside a name. The
            // room test comes before either character is consumed, which keeps the pair whole for
            // the next token.
            if (c == '\\') {
                if (pos + 1 >= n) { // a backslash that ends the text is dropped
                    ++pos;
                    break;
                }
                if (len >= kTokenMax) {
                    stop = Stop::Full;
                    break;
                }
                if (text[pos + 1] != 0)
                    token[len++] = text[pos + 1];
                pos += 2;
                continue;
            }
            if (!quote_open && (c == kQuote || c == kOpenCurly)) {
                quote_open = true;
                open_char = c;
                open_at = len;
                blank_seen = false;
                ++pos;
                continue;
            }
            // Either kind of closing mark ends a quote, whichever kind opened it.
            if (quote_open && (c == kQuote || c == kCloseCurly)) {
                quote_open = false;
                closed_any = true;
                // A quoted word without a blank keeps its quotes; when they do not both fit,
                // both are dropped rather than overrunning the token.
                if (!blank_seen && len + 2 <= kTokenMax) {
                    // The opening quote was not stored when met, so the word shifts up by one to
                    // make room. For a"bc", open_at is 1 and len 3: bc moves to index 2 and the
                    // quotes land at 1 and 4. Kept quotes also make a quoted 12 a symbol, not a
                    // number.
                    std::memmove(token + open_at + 1, token + open_at, len - open_at);
                    token[open_at] = static_cast<char>(open_char);
                    ++len;
                    token[len++] = static_cast<char>(c);
                }
                ++pos;
                continue;
            }
            if (c == kCloseCurly) { // a closing curly quote with nothing open
                ++pos;
                continue;
            }
            // The separator is not consumed, so the next call returns it as an atom of its own. An
            // open quote does not protect it; a backslash does.
            if (c == ';' || c == ',') {
                stop = Stop::Separator;
                break;
            }
            if (is_lex_space(c) && !quote_open) {
                stop = Stop::Space;
                break;
            }
            // A full token ends without consuming c, and the rest of the word is read as the next
            // token.
            if (len >= kTokenMax) {
                stop = Stop::Full;
                break;
            }
            // Only an open quote lets a blank get this far. Once seen, it makes the closing quote
            // drop both marks, so "a b" becomes the symbol a b.
            if (is_lex_space(c))
                blank_seen = true;
            token[len++] = static_cast<char>(c);
            ++pos;
        }
        // A straight quote opened right before a separator leaves a space, so that quote followed
        // by a semicolon gives a one-space symbol and then the semicolon, where the token would
        // otherwise be empty and skipped.
        if ((stop == Stop::Separator || stop == Stop::Full) && quote_open && open_char == kQuote &&
            !closed_any && pos > 0 && at(pos - 1) == kQuote && len < kTokenMax)
            token[len++] = ' ';
        token[len] = 0;
        if (len == 0)
            continue; // nothing but dropped characters: go on with the next token
        classify(token, len, dollar, out);
        return true;
    }
}

// Appends to out without clearing it. Separators are stored as atoms; the A_NOTHING that marks the
// end is not.
void lex_text(std::string_view text, std::vector<t_atom> &out)
{
    char token[QIB_TOKEN_BUFFER];
    std::size_t pos = 0;
    t_atom a;
    while (read_atom(text, pos, a, token))
        out.push_back(a);
}

} // namespace qib

using namespace qib;

extern "C" {

// Returns 1 with an atom or 0 at the end, storing the new position for the next call. Null text or
// no length puts the position at the end and sets A_NOTHING.
short readatom_sized(char *outstr, const char *text, long *position, long length, t_atom *ap)
{
    if (!outstr || !position || !ap)
        return 0;
    if (!text || length <= 0) {
        outstr[0] = 0;
        ap->a_type = A_NOTHING;
        ap->a_w.w_long = 0;
        if (position)
            *position = length > 0 ? length : 0;
        return 0;
    }
    // A position outside the text is clamped, so a negative one starts at 0 and one past the end
    // finds nothing.
    std::size_t pos = *position < 0 ? 0 : static_cast<std::size_t>(*position);
    if (pos > static_cast<std::size_t>(length))
        pos = static_cast<std::size_t>(length);
    bool got = read_atom(std::string_view(text, static_cast<std::size_t>(length)), pos, *ap, outstr);
    *position = static_cast<long>(pos);
    return got ? 1 : 0;
}

short readatom(char *outstr, char **text, long *position, long length, t_atom *ap)
{
    return readatom_sized(outstr, text ? *text : nullptr, position, length, ap);
}

// Counts every atom but stores no more than maxatoms: "a b c" with room for 2 fills two and
// returns 3. A null argv makes it a pure count.
long strtoatoms_sized(const char *s, long length, t_atom *argv, long maxatoms)
{
    if (!s || length <= 0)
        return 0;
    char token[QIB_TOKEN_BUFFER];
    std::string_view text(s, static_cast<std::size_t>(length));
    std::size_t pos = 0;
    long count = 0;
    t_atom a;
    while (read_atom(text, pos, a, token)) {
        if (argv && count < maxatoms)
            argv[count] = a;
        ++count;
    }
    return count;
}

// No capacity is passed, so argv needs room for all the atoms of s, up to 32767, the most a short
// count can report. A null s gives a count of 0.
void strtoatoms(const char *s, short *argc, t_atom *argv)
{
    if (!argc)
        return;
    *argc = 0;
    if (!s)
        return;
    long n = strtoatoms_sized(s, static_cast<long>(std::strlen(s)), argv, 32767);
    *argc = static_cast<short>(n > 32767 ? 32767 : n);
}

void text_toatoms(const char *s, short *argc, t_atom *argv) { strtoatoms(s, argc, argv); }
void textToAtoms(const char *s, short *argc, t_atom *argv) { strtoatoms(s, argc, argv); }

} // extern "C"
