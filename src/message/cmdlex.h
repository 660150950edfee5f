// The message-text lexer: bytes of Mac Roman text become atoms one token at a time.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <qib/qib_message.h>

namespace qib {

constexpr std::size_t kTokenMax = QIB_TOKEN_BUFFER - 1; // bytes of one token

// The straight double quote and the Mac Roman curly quotes that the lexer treats as quotes.
constexpr unsigned char kQuote = 0x22;
constexpr unsigned char kOpenCurly = 0xD4;
constexpr unsigned char kCloseCurly = 0xD5;

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Space, tab, line feed, vertical tab, form feed and carriage return. Bytes 0x80-0xFF never are.
constexpr bool is_lex_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads the next atom of text from pos (advanced past what was used). token receives the
// token's bytes, zero-terminated; it must hold QIB_TOKEN_BUFFER bytes. Returns false when only
// whitespace remained (pos is then at the end).
bool read_atom(std::string_view text, std::size_t &pos, t_atom &out, char *token);

// Lexes the whole text, appending its atoms.
void lex_text(std::string_view text, std::vector<t_atom> &out);

// The value of a numeric token. Decimal integers saturate at 32 bits, hexadecimal ones wrap
// modulo 2^32; floats beyond the float range clamp to the largest finite float.
t_atom_long parse_long_token(std::string_view digits, bool hex, bool negative);
float parse_float_token(std::string_view token, bool hex);

} // namespace qib
