// Method entries registered through the typed helpers: the codes derived from a signature are
// those the hand-written registrations used, a signature the dispatch cannot call is refused at
// compile time, and a class built with the helpers gets every argument right through the real
// dispatch, the optional forms and their defaults included.
#include "qib_test.h"

#include <string>

#include "kernel/method_table.h"

namespace {

using qib::MethodCodes;
using qib::MethodForm;
using qib::opt;
using qib::SignatureFault;

// Receiver for the shapes below and for the live classes further down. t_object is the first
// member, so a Box pointer can stand wherever the kernel expects an object, and sizeof(Box) is the
// instance size passed to c_new and class_new.
struct Box {
    t_object ob;
};

// Shapes of the built-in classes' methods.
void *bang(Box *) { return nullptr; }
void to_int(Box *, t_atom_long) {}
void to_float(Box *, double) {}
void to_sym(Box *, t_symbol *) {}
// Selector, count and atom pointer fold into a single ARG_GIMME code; the count may be a long or,
// as in the next shape, a short.
void to_list(Box *, t_symbol *, long, t_atom *) {}
void to_list_short(Box *, t_symbol *, short, t_atom *) {}
void clock_name(Box *, opt<t_symbol *>) {}
void *pop(Box *, opt<t_atom_long>) { return nullptr; }
void debug(t_object *, opt<long>) {}
void connect(Box *, t_atom_long, t_atom_long, t_atom_long, t_atom_long) {}
void hook(Box *, t_object *, long, Box *, long) {}
void search(t_object *, t_atom_long, opt<t_symbol *>) {}
void floats5(t_object *, double, double, double, double, double) {}
// Eight words is the most the classic form takes: nine is refused further down. The object form
// stops one earlier, at seven.
void eight(Box *, long, long, long, long, long, long, long, long) {}
long word_result(Box *, long) { return 0; }
// void * and char * have no type code, so this shape can only be registered as a direct entry,
// whose single code is ARG_DIRECT whatever the parameters are.
void assist(Box *, void *, long, long, char *) {}
void *subpatcher(Box *, long, void *) { return nullptr; }
// The second atom pointer, after the usual list arguments, is where the method leaves its answer.
// It turns the code into ARG_GIMMEBACK, which needs the object form and an error code as result.
t_qib_err read_line(Box *, t_symbol *, long, t_atom *, t_atom *) { return 0; }

// Constructors have no receiver, so the first parameter already counts as an argument; their
// result must be a pointer.
void *new_gimme(t_symbol *, long, t_atom *) { return nullptr; }
void *new_float(opt<double>) { return nullptr; }
void *new_two(opt<t_atom_long>, opt<t_atom_long>) { return nullptr; }
void *new_none() { return nullptr; }
Box *new_sym(t_symbol *) { return nullptr; }

// Builds the expected codes in a fresh MethodCodes and compares both halves. {ARG_LONG,
// ARG_SYM_OPT} fills type[0] and type[1] and leaves count at 2. Since type is compared whole, a
// stray code left beyond count fails as well.
bool same(const MethodCodes &c, std::initializer_list<int> expected)
{
    MethodCodes want;
    for (int code : expected)
        want.type[static_cast<std::size_t>(want.count++)] = static_cast<char>(code);
    return c.type == want.type && c.count == want.count;
}

TEST(method_codes, derived_codes_match_the_hand_written_ones)
{
    using qib::method_codes;
    EXPECT_TRUE(same(method_codes<&bang>(), {}));
    EXPECT_TRUE(same(method_codes<&to_int>(), {ARG_LONG}));
    EXPECT_TRUE(same(method_codes<&to_float>(), {ARG_FLOAT}));
    EXPECT_TRUE(same(method_codes<&to_sym>(), {ARG_SYM}));
    EXPECT_TRUE(same(method_codes<&to_list>(), {ARG_GIMME}));
    EXPECT_TRUE(same(method_codes<&to_list_short>(), {ARG_GIMME}));
    EXPECT_TRUE(same(method_codes<&clock_name>(), {ARG_SYM_OPT}));
    EXPECT_TRUE(same(method_codes<&pop>(), {ARG_LONG_OPT}));
    EXPECT_TRUE(same(method_codes<&debug>(), {ARG_LONG_OPT}));
    EXPECT_TRUE(same(method_codes<&connect>(), {ARG_LONG, ARG_LONG, ARG_LONG, ARG_LONG}));
    EXPECT_TRUE(same(method_codes<&hook>(), {ARG_OBJ, ARG_LONG, ARG_OBJ, ARG_LONG}));
    EXPECT_TRUE(same(method_codes<&search>(), {ARG_LONG, ARG_SYM_OPT}));
    EXPECT_TRUE(same(method_codes<&floats5>(), {ARG_FLOAT, ARG_FLOAT, ARG_FLOAT, ARG_FLOAT, ARG_FLOAT}));
    // The bare 1 is the code named ARG_LONG on the next line: both come from plain long
    // parameters.
    EXPECT_TRUE(same(method_codes<&eight>(), {1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(same(method_codes<&word_result>(), {ARG_LONG}));
    EXPECT_TRUE(same(method_codes<&assist, MethodForm::direct>(), {ARG_DIRECT}));
    EXPECT_TRUE(same(method_codes<&subpatcher, MethodForm::direct>(), {ARG_DIRECT}));
    EXPECT_TRUE(same(method_codes<&read_line, MethodForm::object>(), {ARG_GIMMEBACK}));
    EXPECT_TRUE(same(method_codes<&to_list, MethodForm::object>(), {ARG_GIMME}));

    // The constructor's codes are read as a C string, so they must end in a zero; a constructor
    // without parameters gives a string of length 0.
    EXPECT_EQ(std::string(qib::constructor_types<&new_gimme>().data()), std::string{char(ARG_GIMME)});
    EXPECT_EQ(std::string(qib::constructor_types<&new_float>().data()), std::string{char(ARG_FLOAT_OPT)});
    EXPECT_EQ(std::string(qib::constructor_types<&new_two>().data()),
              (std::string{char(ARG_LONG_OPT), char(ARG_LONG_OPT)}));
    EXPECT_EQ(std::string(qib::constructor_types<&new_none>().data()), "");
    EXPECT_EQ(std::string(qib::constructor_types<&new_sym>().data()), std::string{char(ARG_SYM)});
}

// An optional argument travels exactly as its plain value.
static_assert(sizeof(opt<t_atom_long>) == sizeof(t_atom_long) && sizeof(opt<double>) == sizeof(double) &&
              sizeof(opt<t_symbol *>) == sizeof(t_symbol *));
// Equal size is not enough. Under the common calling conventions a class that is not trivially
// copyable is passed by hidden reference, so an opt<double> would no longer arrive where a double
// does.
static_assert(std::is_trivially_copyable_v<opt<double>> && std::is_standard_layout_v<opt<double>>);

// Signatures the dispatch cannot call are refused, each for its own reason.
void takes_float(Box *, float) {}
void takes_opt_float(Box *, opt<float>) {}
// A long result is accepted (word_result above) but this one is not; the direct form takes it only
// once qib::widen has wrapped the function.
t_atom_long narrow_result(Box *, t_atom_long) { return 0; }
double double_result(Box *) { return 0; }
void nine(Box *, long, long, long, long, long, long, long, long, long) {}
// Seven arguments are within the limit of eight, so this isolates the other limit: the fault is
// message_too_long, not too_many_arguments.
void seven_doubles(Box *, double, double, double, double, double, double, double) {}
void takes_chars(Box *, char *) {}
void takes_ref(Box *, t_atom_long &) {}
void takes_void_ptr(Box *, void *) {}
void takes_bool(Box *, bool) {}
void no_object(t_atom_long) {}
void variadic(Box *, ...) {}
void new_void(t_symbol *) {}
void direct_struct(Box *, t_atom) {}
void direct_double(Box *, double, void *) {}
void gimmeback_void(Box *, t_symbol *, long, t_atom *, t_atom *) {}
void seven(Box *, long, long, long, long, long, long, long) {}
void *back_in_classic(Box *, t_symbol *, long, t_atom *, t_atom *) { return nullptr; }

// The form defaults to classic, so an assertion names a form only where the verdict depends on it.
template <auto F, MethodForm Form = MethodForm::classic> constexpr SignatureFault fault_of()
{
    return qib::method_fault<F, Form>();
}

// The concepts give only yes or no; the fault_of assertions after them pin down which rule was
// broken, so a signature refused for the wrong reason is caught too.
static_assert(!qib::typed_method<&takes_float>);
static_assert(!qib::typed_method<&narrow_result>);
static_assert(!qib::typed_method<&nine>);
static_assert(!qib::typed_method<&takes_chars>);
static_assert(!qib::typed_object_method<&eight>);
static_assert(!qib::typed_constructor<&new_void>);
static_assert(!qib::direct_method<&direct_struct>);
// The accepting side: without it, concepts that refused everything would pass the lines above.
static_assert(qib::typed_method<&to_int> && qib::typed_object_method<&seven> && qib::direct_method<&assist> &&
              qib::typed_constructor<&new_gimme>);

static_assert(fault_of<&takes_float>() == SignatureFault::float_parameter);
static_assert(fault_of<&takes_opt_float>() == SignatureFault::float_parameter);
static_assert(fault_of<&narrow_result>() == SignatureFault::result_not_word);
static_assert(fault_of<&double_result>() == SignatureFault::result_not_word);
static_assert(fault_of<&nine>() == SignatureFault::too_many_arguments);
static_assert(fault_of<&eight, MethodForm::object>() == SignatureFault::too_many_arguments);
static_assert(fault_of<&seven_doubles>() == SignatureFault::message_too_long);
static_assert(fault_of<&takes_chars>() == SignatureFault::no_type_code);
static_assert(fault_of<&takes_ref>() == SignatureFault::no_type_code);
static_assert(fault_of<&takes_void_ptr>() == SignatureFault::no_type_code);
static_assert(fault_of<&takes_bool>() == SignatureFault::no_type_code);
static_assert(fault_of<&back_in_classic>() == SignatureFault::no_type_code); // gimmeback: object model only
static_assert(fault_of<&no_object>() == SignatureFault::no_receiver);
static_assert(fault_of<&variadic>() == SignatureFault::not_a_function);
static_assert(fault_of<&new_void, MethodForm::constructor>() == SignatureFault::result_not_pointer);
static_assert(fault_of<&direct_struct, MethodForm::direct>() == SignatureFault::parameter_not_word);
// A double is no fault in a direct entry, which is called through its prototype; what that form
// refuses is a parameter like the t_atom struct above.
static_assert(fault_of<&direct_double, MethodForm::direct>() == SignatureFault::none);
static_assert(fault_of<&gimmeback_void, MethodForm::object>() == SignatureFault::result_not_error);
static_assert(fault_of<&narrow_result, MethodForm::direct>() == SignatureFault::result_not_word);
static_assert(fault_of<qib::widen<&narrow_result>, MethodForm::direct>() == SignatureFault::none);

// ---- a class built with the helpers, reached through typedmess ----

std::string g_got;

// Appends to one shared log, so the tests see the order and number of calls as well as the
// arguments. Each test clears g_got before its first message.
void got(const std::string &s) { g_got += s + ";"; }
// %g drops trailing zeros, so 2.5 gives "2.5" and an integer 9 that was converted to double gives
// "9". Its six significant digits fit easily in 32 bytes.
std::string num(double d)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", d);
    return b;
}

void *rec_int(Box *, t_atom_long n)
{
    got("int " + std::to_string(n));
    return nullptr;
}
void rec_float(Box *, double f) { got("float " + num(f)); }
// Floating-point and integer parameters alternate on purpose: the two kinds usually travel in
// different registers, and an argument put in the wrong place shows up in the log.
void rec_mixed(Box *, double a, t_atom_long b, double c, t_symbol *s)
{
    got("mixed " + num(a) + " " + std::to_string(b) + " " + num(c) + " " + s->s_name);
}
// s_name is read without a check, so a left-out symbol has to arrive as a real symbol and not as
// null.
void rec_opts(Box *, opt<t_atom_long> n, opt<double> f, opt<t_symbol *> s)
{
    got("opts " + std::to_string(n.value) + " " + num(f.value) + " [" + s.value->s_name + "]");
}
void rec_list(Box *, t_symbol *sel, short argc, t_atom *)
{
    got(std::string(sel->s_name) + " " + std::to_string(argc));
}
// The result depends on both arguments: 41 with a non-null pointer gives 42, and losing either one
// changes it.
void *rec_direct(Box *, long a, void *b) { return reinterpret_cast<void *>(a + (b ? 1 : 0)); }
// These add_method and add_direct calls name no class, unlike the object-model ones below, so
// c_new must come first to give them one.
void rec_setup(long)
{
    c_new(gensym("method_table.rec"), nullptr, sizeof(Box), 0, 0);
    qib::add_method<&rec_int>(ps_int);
    qib::add_method<&rec_float>("float");
    qib::add_method<&rec_mixed>("mixed");
    qib::add_method<&rec_opts>("opts");
    qib::add_method<&rec_list>(ps_list);
    qib::add_direct<&rec_direct>("direct");
}
t_messlist *s_rec_class;

class method_table : public qib::test::KernelTest {};

TEST_F(method_table, a_class_built_with_the_helpers_takes_its_arguments)
{
    auto *x = static_cast<Box *>(obj_new(&s_rec_class, qib::to_method(&rec_setup)));
    ASSERT_NE(x, nullptr);
    t_atom a[4];
    g_got.clear();
    atom_setlong(a, 7);
    typedmess(x, ps_int, 1, a);
    atom_setfloat(a, 2.5f);
    typedmess(x, gensym("float"), 1, a);
    typedmess(x, ps_int, 1, a); // a float to an int method is truncated
    atom_setfloat(a, 0.25f);
    atom_setlong(a + 1, -3);
    atom_setlong(a + 2, 9);
    atom_setsym(a + 3, gensym("end"));
    // The third atom holds the integer 9 but the parameter is a double, so the dispatch has to
    // convert it.
    typedmess(x, gensym("mixed"), 4, a);
    // The atoms still hold 0.25, -3, 9 and "end" from the previous message. With a count of 0 none
    // of them may leak through: the log must show the defaults, "opts 0 0 []".
    typedmess(x, gensym("opts"), 0, a); // every optional argument left out
    atom_setlong(a, 4);
    atom_setfloat(a + 1, 1.5f);
    atom_setsym(a + 2, gensym("s"));
    typedmess(x, gensym("opts"), 3, a);
    typedmess(x, ps_list, 3, a);
    EXPECT_EQ(g_got, "int 7;float 2.5;int 2;mixed 0.25 -3 9 end;opts 0 0 [];opts 4 1.5 [s];list 3;");
    // Checked before the direct entry is messaged, so only the calls above must have posted
    // nothing.
    EXPECT_TRUE(lines().empty());

    // A direct entry is not dispatched from a message; it is called through its prototype.
    typedmess(x, gensym("direct"), 0, a);
    method d = getfn(x, gensym("direct"));
    EXPECT_EQ(qib::call_method<void *(void *, long, void *)>(d, x, 41L, x), reinterpret_cast<void *>(42));
    freeobject(x);
}

// Answers through rv with the number of atoms it received, while the return value carries only the
// error code.
t_qib_err rec_back(Box *, t_symbol *, long ac, t_atom *, t_atom *rv)
{
    atom_setlong(rv, static_cast<t_atom_long>(ac));
    return QIB_ERR_NONE;
}
void *rec_gimme(Box *, t_symbol *, long ac, t_atom *)
{
    got("gimme " + std::to_string(ac));
    return nullptr;
}
// Reports an error and still writes through its pointer, so the caller can check the result and
// the argument separately.
t_qib_err rec_size(Box *, long *n)
{
    *n = 5;
    return QIB_ERR_GENERIC;
}

TEST_F(method_table, object_model_entries)
{
    t_class *c = class_new("method_table.obex", nullptr, nullptr, sizeof(Box), nullptr, ARG_DIRECT, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(qib::add_method<&rec_back>(c, "back"), QIB_ERR_NONE);
    EXPECT_EQ(qib::add_method<&rec_gimme>(c, "gimme"), QIB_ERR_NONE);
    // A direct entry must answer with a full word, which the error code is not guaranteed to be;
    // widen supplies a function that does.
    EXPECT_EQ(qib::add_direct<qib::widen<&rec_size>>(c, "size"), QIB_ERR_NONE);
    EXPECT_EQ(qib::add_method<&rec_back>(nullptr, "back"), QIB_ERR_INVALID_PTR);
    EXPECT_EQ(class_mess(c, gensym("back"))->m_type[0], ARG_GIMMEBACK);
    EXPECT_EQ(class_mess(c, gensym("size"))->m_type[0], ARG_DIRECT);

    auto *o = static_cast<Box *>(object_alloc(c));
    ASSERT_NE(o, nullptr);
    t_atom av[2], rv;
    atom_setlong(av, 1);
    atom_setlong(av + 1, 2);
    g_got.clear();
    // Two atoms go in, so rec_back must leave a long 2 in rv; the type is checked before the union
    // member is read.
    EXPECT_EQ(object_method_typed(o, gensym("back"), 2, av, &rv), QIB_ERR_NONE);
    EXPECT_EQ(rv.a_type, A_LONG);
    EXPECT_EQ(rv.a_w.w_long, 2);
    EXPECT_EQ(object_method_typed(o, gensym("gimme"), 1, av, &rv), QIB_ERR_NONE);
    EXPECT_EQ(g_got, "gimme 1;");
    object_free(o);

    // The widened result keeps the error code's sign through the pointer-sized answer.
    long n = 0;
    method size = class_method(c, gensym("size"));
    // A null receiver is fine here because rec_size never touches it. The call must use the
    // widened, pointer-returning prototype, not that of rec_size itself.
    void *r = qib::call_method<void *(void *, long *)>(size, nullptr, &n);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), QIB_ERR_GENERIC);
    EXPECT_EQ(n, 5);
    // The class goes last: its instance is already freed and the function looked up from it has
    // been called.
    class_free(c);
}

TEST_F(method_table, hand_built_entries)
{
    // Entries can also be built by value, with no class involved. The three optional parameters
    // fill m_type[0] to m_type[2], and the zero in m_type[3] ends the list.
    t_messlist m = qib::method_entry<&rec_opts>(gensym("opts"));
    EXPECT_EQ(m.m_fun, qib::to_method(&rec_opts));
    EXPECT_EQ(std::string(m.m_type, 3),
              (std::string{char(ARG_LONG_OPT), char(ARG_FLOAT_OPT), char(ARG_SYM_OPT)}));
    EXPECT_EQ(m.m_type[3], 0);
    t_messlist d = qib::direct_entry<&assist>(ps_assist);
    EXPECT_EQ(d.m_sym, ps_assist);
    EXPECT_EQ(d.m_type[0], ARG_DIRECT);
    EXPECT_EQ(d.m_type[1], 0);
}

} // namespace
