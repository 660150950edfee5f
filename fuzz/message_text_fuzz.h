// One fuzz input for the message-text lexer and the text round trip. Shared by the libFuzzer
// target (fuzz/message_text_fuzz.cpp) and the corpus replay test (tests/message).
//
// Checks: the lexer never writes past its token buffer and always ends; text read into a
// binbuf, written out and read again gives the same atoms (the lexer never makes the symbols
// that have no text form: empty ones and ones that look like numbers).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <qib/qib.h>

#include "message/binbuf.h"

namespace qib::fuzz {

inline bool same_atoms(const std::vector<t_atom> &a, const std::vector<t_atom> &b, std::size_t &where)
{
    for (where = 0; where < a.size() && where < b.size(); ++where) {
        const t_atom &x = a[where], &y = b[where];
        if (x.a_type != y.a_type)
            return false;
        switch (x.a_type) {
        case A_LONG:
        case A_DOLLAR:
            if (x.a_w.w_long != y.a_w.w_long)
                return false;
            break;
        case A_FLOAT:
            if (std::memcmp(&x.a_w.w_float, &y.a_w.w_float, sizeof(float)) != 0)
                return false;
            break;
        case A_SYM:
        case A_DOLLSYM:
            if (x.a_w.w_sym != y.a_w.w_sym)
                return false;
            break;
        default:
            break;
        }
    }
    return a.size() == b.size();
}

// Returns an empty string, or what went wrong.
inline std::string message_text_one(const std::uint8_t *data, std::size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    const long len = static_cast<long>(size);

    // The token buffer with a guard zone behind it.
    constexpr std::size_t kGuard = 64;
    std::vector<char> token(QIB_TOKEN_BUFFER + kGuard, '\x5A');
    long pos = 0;
    t_atom a;
    long count = 0;
    while (readatom_sized(token.data(), text, &pos, len, &a)) {
        if (pos < 0 || pos > len)
            return "position outside the text";
        if (++count > len + 1)
            return "the lexer does not advance";
    }
    for (std::size_t i = QIB_TOKEN_BUFFER; i < token.size(); ++i)
        if (token[i] != '\x5A')
            return "token buffer overrun";
    if (strtoatoms_sized(text, len, nullptr, 0) != count)
        return "strtoatoms_sized counts differently";

    t_binbuf *first = binbuf_new();
    t_binbuf *second = binbuf_new();
    std::string result;
    std::vector<char> copy(text, text + size);
    char *p = copy.data();
    if (binbuf_text(first, &p, len) == 0) {
        char **h = sysmem_newhandle(0);
        long n = 0;
        if (h && binbuf_totext(first, h, &n) == 0) {
            std::string written(*h, static_cast<std::size_t>(n));
            char *q = written.data();
            binbuf_text(second, &q, n);
            std::vector<t_atom> x, y;
            binbuf_decode(first, x);
            binbuf_decode(second, y);
            std::size_t where = 0;
            if (!same_atoms(x, y, where))
                result = "round trip differs at atom " + std::to_string(where) + " of text: " + written;
        }
        if (h)
            sysmem_freehandle(h);
    }
    freeobject(first);
    freeobject(second);
    return result;
}

} // namespace qib::fuzz
