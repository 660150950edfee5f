// Atoms and binbufs made in one line, for the message tests.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <qib/qib_kernel.h>
#include <qib/qib_message.h>

namespace qib::test {

inline t_atom sym(const char *s)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = gensym(s);
    return a;
}

inline t_atom lng(t_atom_long n)
{
    t_atom a;
    a.a_w.w_ptr = nullptr;
    a.a_type = A_LONG;
    a.a_w.w_long = n;
    return a;
}

inline t_atom flt(float f)
{
    t_atom a;
    a.a_w.w_ptr = nullptr;
    a.a_type = A_FLOAT;
    a.a_w.w_float = f;
    return a;
}

// An atom of any type with a whole-number word (separators, dollar arguments).
inline t_atom typ(short t, long v = 0)
{
    t_atom a;
    a.a_w.w_ptr = nullptr;
    a.a_type = t;
    a.a_w.w_long = static_cast<t_atom_long>(v);
    return a;
}

inline t_atom dsym(const char *s)
{
    t_atom a;
    a.a_type = A_DOLLSYM;
    a.a_w.w_sym = gensym(s);
    return a;
}

// A binbuf made from message text; the text must read without error.
inline t_binbuf *from_text(std::string text)
{
    t_binbuf *b = binbuf_new();
    char *p = text.data();
    EXPECT_EQ(binbuf_text(b, &p, static_cast<long>(text.size())), 0);
    return b;
}

} // namespace qib::test
