/*
 * Takes one small class from registration to freeing. obj_new is handed thing_setup, which names
 * the class and binds its handlers; typedmess then picks a handler by symbol and passes it the
 * atoms as its declared argument types. The handlers store what they received in the Thing, so the
 * test reads those fields to see what was delivered.
 */
#include "qib_test.h"

#include <cstring>

namespace {

struct Thing {
    t_object ob;
    long last;
    double lastf;
};

t_messlist *s_thing_class;

void *thing_int(Thing *x, long n)
{
    x->last = n;
    return nullptr;
}
void *thing_float(Thing *x, double f)
{
    x->lastf = f;
    return nullptr;
}
void *thing_mix(Thing *x, double a, long b, double c)
{
    x->lastf = a + c;
    x->last = b;
    return nullptr;
}

void thing_setup(long)
{
    c_new(gensym("thing"), nullptr, sizeof(Thing), 0, 0);
    addint(reinterpret_cast<method>(thing_int));
    addfloat(reinterpret_cast<method>(thing_float));
    addmess(reinterpret_cast<method>(thing_mix), "mix", ARG_FLOAT, ARG_LONG, ARG_FLOAT, 0);
}

class Smoke : public qib::test::KernelTest {};

TEST_F(Smoke, symbols_and_dispatch)
{
    EXPECT_EQ(gensym("int"), ps_int);
    EXPECT_EQ(gensym(""), ps_);
    EXPECT_EQ(gensym("a new name"), gensym("a new name"));
    auto *x = static_cast<Thing *>(obj_new(&s_thing_class, reinterpret_cast<method>(thing_setup)));
    ASSERT_NE(x, nullptr);
    t_atom a[3];
    a[0].a_type = A_FLOAT;
    a[0].a_w.w_float = -3.7f;
    // The int handler takes a long, so the float atom is cut toward zero: -3.7 arrives as -3, not
    // -4.
    typedmess(x, ps_int, 1, a);
    EXPECT_EQ(x->last, -3);
    a[1].a_type = A_LONG;
    a[1].a_w.w_long = 7;
    a[2].a_type = A_FLOAT;
    a[2].a_w.w_float = 0.5f;
    typedmess(x, gensym("mix"), 3, a);
    EXPECT_EQ(x->last, 7);
    EXPECT_FLOAT_EQ(x->lastf, -3.2);
    typedmess(x, gensym("nope"), 0, nullptr);
    EXPECT_EQ(text(), "\u2022 error: thing: doesn't understand \"nope\"\n");
    freeobject(x);
    freeobject(x);
    EXPECT_EQ(lines().size(), 2u);
}

} // namespace
