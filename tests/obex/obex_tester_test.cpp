// The object model's sample class as the program makes it at start-up, driven through
// object_method and the attribute calls.
#include "obex_test.h"

namespace {

// Fixture for the tests below: objects are made through the typed constructor from atoms, so
// arguments arrive as they would from a message.
class obex_tester : public qib::test::ObexTest {
protected:
    // An empty vector gives a count of 0, so data() is then never read from; args must outlive the
    // call only, as it is a by-value copy.
    void *make(std::vector<t_atom> args)
    {
        return object_new_typed(gensym("nobox"), gensym("obex_tester"), static_cast<long>(args.size()),
                                args.data());
    }
    static t_atom l(t_atom_long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        return a;
    }
    static t_atom s(const char *v)
    {
        t_atom a;
        atom_setsym(&a, gensym(v));
        return a;
    }
};

TEST_F(obex_tester, arguments_and_attributes)
{
    // The word before the first @ name is a plain argument and ends up in attrsym, while 5 goes to
    // attrint.
    void *x = make({s("foo"), s("@attrint"), l(5)});
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getsym(x, gensym("attrsym")), gensym("foo"));
    EXPECT_EQ(object_attr_getlong(x, gensym("attrint")), 5);
    EXPECT_EQ(object_attr_getfloat(x, gensym("attrfloat")), 0.0f);
    // Starts as zeros, so 10, 20 and 30 below can only come from the object.
    t_atom_long arr[4] = {};
    EXPECT_EQ(object_attr_getlong_array(x, gensym("attrintarray"), 4, arr), 4);
    EXPECT_EQ(std::vector<t_atom_long>(arr, arr + 4), (std::vector<t_atom_long>{0, 10, 20, 30}));

    // The char attribute goes through its own getter and setter.
    EXPECT_EQ(object_attr_setlong(x, gensym("attrchar"), 65), 0);
    EXPECT_EQ(object_attr_getlong(x, gensym("attrchar")), 65);
    // text() is compared whole, so nothing before this point may post, and the set's line must
    // precede the get's.
    EXPECT_EQ(text(), "attrchar custom setter\nattrchar custom getter\n");

    object_attr_setfloat(x, gensym("attrfloat"), 0.25);
    // 0.25 has an exact binary form, so equality holds after the double is narrowed to float.
    EXPECT_EQ(object_attr_getfloat(x, gensym("attrfloat")), 0.25f);
    object_attr_setsym(x, gensym("attrsym"), gensym("bar"));
    EXPECT_EQ(object_attr_getsym(x, gensym("attrsym")), gensym("bar"));
    const t_atom_long two[2] = {7, 8};
    // Setting two of four values still leaves four to read: the tail becomes 0, not the earlier 20
    // and 30.
    object_attr_setlong_array(x, gensym("attrintarray"), 2, two);
    EXPECT_EQ(object_attr_getlong_array(x, gensym("attrintarray"), 4, arr), 4);
    EXPECT_EQ(std::vector<t_atom_long>(arr, arr + 4), (std::vector<t_atom_long>{7, 8, 0, 0}));
    object_free(x);

    // Without a plain first argument the symbol is the empty one.
    x = make({l(3)});
    // A leading integer is accepted without error but does not become attrsym.
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getsym(x, gensym("attrsym")), gensym(""));
    object_free(x);
}

TEST_F(obex_tester, every_calling_form)
{
    void *x = make({});
    ASSERT_NE(x, nullptr);
    object_method(x, gensym("cant"));
    object_method(x, gensym("bang"));
    t_atom a[3] = {l(7), l(2), l(3)}, rv;
    EXPECT_EQ(object_method_typed(x, gensym("gimmeback"), 1, a, &rv), 0);
    EXPECT_EQ(atom_getlong(&rv), 49);
    EXPECT_EQ(object_method_typed(x, gensym("gimmeback"), 0, nullptr, &rv), 0);
    // Without arguments the answer is -1, although the posted line shows av = 0; with 7 the answer
    // is 49.
    EXPECT_EQ(atom_getlong(&rv), -1);
    EXPECT_EQ(object_method_typed(x, gensym("gimme"), 3, a, nullptr), 0);
    EXPECT_EQ(object_method_typed(x, gensym("int"), 1, a, nullptr), 0);
    EXPECT_EQ(object_method_typed(x, gensym("int"), 0, nullptr, nullptr), 0); // the default
    t_atom f;
    atom_setfloat(&f, 1.5);
    EXPECT_EQ(object_method_typed(x, gensym("float"), 1, &f, nullptr), 0);
    t_atom sy = s("hi");
    EXPECT_EQ(object_method_typed(x, gensym("symbol"), 1, &sy, nullptr), 0);
    // The class has no message of this name, so its catch-all takes it and posts the name.
    EXPECT_EQ(object_method_typed(x, gensym("zap"), 1, a, nullptr), 0);
    // Each call above posts one line, in call order, so a new call needs its line at the same
    // place here.
    EXPECT_EQ(text(), "obex tester CANT\n"
                      "obex tester bang\n"
                      "obex tester gimmeback av = 7\n"
                      "obex tester gimmeback av = 0\n"
                      "obex tester gimme: ac 3\n"
                      "obex tester int 7\n"
                      "obex tester int 0\n"
                      "obex tester float 1.500000\n"
                      "obex tester symbol hi\n"
                      "obex tester anything: zap\n");
    object_free(x);
}

} // namespace
