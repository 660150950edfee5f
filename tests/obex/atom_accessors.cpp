/*
 * Checks how float, long and symbol atoms are read as numbers, symbols and objects, and what the
 * readers answer for null atoms and bad argument positions. The numeric cases run from one table,
 * after which the console text shows which reads warn. The argument readers are then tried inside
 * and outside the given count, to see that a failed read leaves its output alone.
 */
#include "obex_test.h"
#include "qib_atoms.h"

namespace {

class atom_accessors : public qib::test::KernelTest {};

using qib::test::flt;
using qib::test::lng;
using qib::test::sym;

TEST_F(atom_accessors, numbers_from_every_type)
{
    struct Case {
        t_atom a;
        t_atom_long l;
        float f;
        long charfix;
    };
    // A symbol is read by its leading number, and the readers differ: 0x10 gives long 0, which
    // stops at the x, but float 16. Long results stay within 32 bits, and charfix scales floats,
    // so 0.5 * 255 = 127.5 becomes 127.
    const Case cases[] = {
        {flt(-2.7), -2, -2.7f, 0},
        {flt(0.5), 0, 0.5f, 127},
        {lng(300), 300, 300.0f, 255},
        {lng(-4), -4, -4.0f, 0},
        {sym("12abc"), 12, 12.0f, 0},
        {sym("  +7"), 7, 7.0f, 0},
        {sym("-3.5e1x"), -3, -35.0f, 0},
        {sym("99999999999"), INT32_MAX, 99999999999.0f, 0},
        {sym("-99999999999"), INT32_MIN, -99999999999.0f, 0},
        {sym("1e999"), 1, 3.40282347e38f, 0},
        {sym("0x10"), 0, 16.0f, 0},
        {flt(3e9), INT32_MAX, 3e9f, 255},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(atom_getlong(&c.a), c.l) << (c.a.a_type == A_SYM ? c.a.a_w.w_sym->s_name : "");
        EXPECT_FLOAT_EQ(atom_getfloat(&c.a), c.f) << (c.a.a_type == A_SYM ? c.a.a_w.w_sym->s_name : "");
        EXPECT_EQ(atom_getcharfix(&c.a), c.charfix);
    }
    // Trailing text and overflow in the table must stay silent; a symbol with no number at all
    // warns, once per read.
    EXPECT_EQ(text(), "");
    t_atom bad = sym("abc");
    EXPECT_EQ(atom_getlong(&bad), 0);
    EXPECT_EQ(atom_getfloat(&bad), 0.0f);
    EXPECT_EQ(text(), "\u2022 warning: abc: bad number\n\u2022 warning: abc: bad number\n");
    EXPECT_EQ(atom_getlong(nullptr), 0);
    EXPECT_EQ(atom_getfloat(nullptr), 0.0f);
    EXPECT_EQ(atom_getsym(nullptr), gensym(""));
    EXPECT_EQ(atom_getobj(nullptr), nullptr);
    EXPECT_EQ(atom_getcharfix(nullptr), 0);
    EXPECT_EQ(atom_setlong(nullptr, 1), QIB_ERR_INVALID_PTR);
}

TEST_F(atom_accessors, argument_readers)
{
    t_atom av[2] = {lng(5), sym("x")};
    t_symbol *s = gensym("untouched");
    EXPECT_EQ(atom_arg_getsym(&s, 2, 2, av), -1);
    EXPECT_EQ(s, gensym("untouched"));
    EXPECT_EQ(atom_arg_getsym(&s, 1, 2, av), 0);
    EXPECT_EQ(s, gensym("x"));
    double d = 0;
    EXPECT_EQ(atom_arg_getdouble(&d, 0, 2, av), 0);
    EXPECT_EQ(d, 5.0);
    t_atom_long l = 9;
    // The count decides, not the array: with a count of 0, index 0 is refused although av holds
    // two atoms.
    EXPECT_EQ(atom_arg_getlong(&l, 0, 0, av), -1);
    EXPECT_EQ(atom_arg_getlong(&l, -1, 2, av), -1);
    EXPECT_EQ(atom_arg_getlong(nullptr, 0, 2, av), -1);
    EXPECT_EQ(l, 9);
}

} // namespace
