// Attributes end to end: set and read by message, typed "get" through the dump outlet, creation
// arguments, filters, registration with attached clients, and the quick reference.
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "obex_test.h"
#include "qib_atoms.h"

namespace {

using qib::test::lng;
using qib::test::ObexTest;
using qib::test::sym;

// What clients and the capturing receiver saw.
std::vector<std::string> g_log;
// The raw pointer behind the newest logged notification. Fixture setup leaves it alone, so it
// means something only right after a notification that the test itself caused.
void *g_last_data;

// Instance layout of both notify_client and capture. Neither class has a constructor, so the tests
// create these objects with object_alloc.
struct Client {
    t_object ob;
    void *obex;
};

// Logs a notification as "name message sender-class data-class". The free of an object registered
// as buf, for instance, gives "buf free obex_tester null".
void *client_notify(Client *, t_symbol *name, t_symbol *msg, void *sender, void *data)
{
    // The data pointer need not be an object: a hashtab passes the key symbol. It is tested with
    // is_live_object before its class name is read, and other pointers are logged as plain "data".
    g_log.push_back(std::string(name ? name->s_name : "(null)") + " " + msg->s_name + " " +
                    (sender ? object_classname(sender)->s_name : "null") + " " +
                    (!data                  ? "null"
                     : is_live_object(data) ? object_classname(data)->s_name
                                            : "data"));
    g_last_data = data;
    return nullptr;
}

// Handles whatever selector arrives and logs it with its atoms as integers, so the selector level
// with the atom 1 becomes "level 1".
void *capture_anything(Client *, t_symbol *s, long ac, t_atom *av)
{
    std::string line = s->s_name;
    for (long i = 0; i < ac; ++i)
        line.append(" ").append(std::to_string(atom_getlong(av + i)));
    g_log.push_back(line);
    return nullptr;
}

struct Dumper {
    t_object ob;
    void *obex;
    t_atom_long level;
};

// Filled by make_classes during the first setup and then shared by all tests in the process;
// dumper_new relies on s_dumper being set.
t_class *s_client;
t_class *s_capture;
t_class *s_dumper;

// Follows the order a plug-in constructor needs: allocate, store the dump outlet, then apply the
// "@" arguments.
void *dumper_new(t_symbol *, long ac, t_atom *av)
{
    auto *x = static_cast<Dumper *>(object_alloc(s_dumper));
    // The outlet goes into the object's table under the dumpout symbol, and the test looks it up
    // under that same key to connect a receiver.
    object_obex_store(x, _sym_dumpout, outlet_new(x, nullptr));
    attr_args_process(x, ac, av);
    return x;
}

void make_classes()
{
    s_client = class_new("notify_client", nullptr, nullptr, sizeof(Client), nullptr, ARG_DIRECT, 0);
    class_addmethod(s_client, reinterpret_cast<method>(client_notify), "notify", ARG_DIRECT, 0);
    class_register(nullptr, s_client);
    s_capture = class_new("capture", nullptr, nullptr, sizeof(Client), nullptr, ARG_DIRECT, 0);
    class_addmethod(s_capture, reinterpret_cast<method>(capture_anything), "anything", ARG_GIMME, 0);
    class_register(nullptr, s_capture);
    s_dumper = class_new("dumper", reinterpret_cast<method>(dumper_new), nullptr, sizeof(Dumper), nullptr,
                         ARG_GIMME, 0);
    // Tells the class where the table pointer sits in an instance. It has to be set before
    // dumper_new stores an outlet through it.
    class_obexoffset_set(s_dumper, offsetof(Dumper, obex));
    class_addmethod(s_dumper, reinterpret_cast<method>(object_obex_dumpout), "dumpout", ARG_DIRECT, 0);
    t_attr *level = attr_offset_new("level", _sym_long, 0, nullptr, nullptr, offsetof(Dumper, level));
    class_addattr(s_dumper, level);
    // The filter is put on the attribute itself, so it acts both on the "level" message and on
    // object_attr_setlong. The last two arguments switch on the lower and the upper bound.
    attr_addfilterset_clip(level, 0, 1, 1, 1);
    class_register(nullptr, s_dumper);
}

class obex_attr_e2e : public ObexTest {
protected:
    void SetUp() override
    {
        // The object model must be running before make_classes can create and register classes.
        ObexTest::SetUp();
        // A static initialiser runs once per process, which keeps a later test from registering
        // the same class names again. The comma expression gives the void call a value to
        // initialise with.
        static bool once = (make_classes(), true);
        (void)once;
        g_log.clear();
    }
};

TEST_F(obex_attr_e2e, tester_dump_notify_filter_quickref)
{
    // The leading foo is an ordinary argument, which the constructor stores in attrsym; "@attrint"
    // and the 5 after it are applied as an attribute.
    t_atom args[] = {sym("foo"), sym("@attrint"), lng(5)};
    void *x = object_new_typed(gensym("nobox"), gensym("obex_tester"), 3, args);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getsym(x, gensym("attrsym")), gensym("foo"));
    EXPECT_EQ(object_attr_getlong(x, gensym("attrint")), 5);

    // "getlevel" answered out of the dump outlet into a capturing receiver.
    t_atom dargs[] = {sym("@level"), lng(1)};
    void *d = object_new_typed(nullptr, gensym("dumper"), 2, dargs);
    ASSERT_NE(d, nullptr);
    void *cap = object_alloc(s_capture);
    void *out = nullptr;
    object_obex_lookup(d, _sym_dumpout, &out);
    ASSERT_EQ(outlet_add(static_cast<t_outlet *>(out), cap), 0);
    typedmess(d, gensym("getlevel"), 0, nullptr);
    // The 1 can only come from the creation argument "@level 1", as nothing else has set the level
    // yet. Comparing the whole log also proves that the receiver was called exactly once.
    EXPECT_EQ(g_log, std::vector<std::string>{"level 1"});
    // The clip filter (0..1) on the setter: 5 reads back 1, -3 reads back 0.
    t_atom five = lng(5);
    // Sets the level by message, while the next write uses the C setter, so both routes are shown
    // to pass through the filter.
    typedmess(d, gensym("level"), 1, &five);
    EXPECT_EQ(object_attr_getlong(d, gensym("level")), 1);
    object_attr_setlong(d, gensym("level"), -3);
    EXPECT_EQ(object_attr_getlong(d, gensym("level")), 0);

    // Registered as buf with a client attached: an attribute change reaches the client.
    EXPECT_EQ(object_register(gensym("nobox"), gensym("buf"), x), x);
    void *c = object_alloc(s_client);
    // Attaching goes by name and answers the object registered under it, here x.
    EXPECT_EQ(object_attach(gensym("nobox"), gensym("buf"), c), x);
    g_log.clear();
    t_atom nine = lng(9);
    typedmess(x, gensym("attrint"), 1, &nine);
    EXPECT_EQ(object_attr_getlong(x, gensym("attrint")), 9);
    // The data of attr_modified is the attribute object, hence its class name attr_offset at the
    // end. A single line means one notification for one change.
    EXPECT_EQ(g_log, std::vector<std::string>{"buf attr_modified obex_tester attr_offset"});
    // args + 2 is the original 5. Putting it back makes the quick reference below show "val = 5",
    // and the log is cleared afterwards because this change notifies too.
    typedmess(x, gensym("attrint"), 1, args + 2);
    g_log.clear();

    // The quick reference, to the character.
    qib::console_clear();
    t_symbol *lines[256];
    long count = 0;
    // Fills the array with one symbol per line and sets the count. The expected text has 16 lines,
    // well within the 256 slots.
    object_obex_quickref(x, &count, lines);
    std::string ref;
    for (long i = 0; i < count; ++i)
        ref += std::string(lines[i]->s_name) + "|\n";
    // The bar marks where each line ends, so the trailing space after "bang" counts in the
    // comparison. Entries are in alphabetical order, and the method "cant", added as ARG_DIRECT,
    // is not listed.
    EXPECT_EQ(ref, "|\n"
                   "Attributes:|\n"
                   "    attrchar [int] (val = 0)|\n"
                   "    attrfloat [float] (val = 0.00)|\n"
                   "    attrint [int] (val = 5)|\n"
                   "    attrintarray [int array[4]] (val = 0 10 20 30)|\n"
                   "    attrsym [symbol] (val = foo)|\n"
                   "|\n"
                   "Messages:|\n"
                   "    anything [variable]|\n"
                   "    bang |\n"
                   "    float [float [0.]]|\n"
                   "    gimme [variable]|\n"
                   "    gimmeback []|\n"
                   "    int [int [0]]|\n"
                   "    symbol [symbol]|\n");
    // Reading attrchar for its "val" part runs the class's own getter, which posts. One line shows
    // that it was called once.
    EXPECT_EQ(text(), "attrchar custom getter\n");

    // The result-carrying method.
    qib::console_clear();
    t_atom seven = lng(7), rv;
    // The argument 7 is squared by the method and the 49 comes back through rv, while the return
    // value is only the error code.
    EXPECT_EQ(object_method_typed(x, gensym("gimmeback"), 1, &seven, &rv), 0);
    EXPECT_EQ(rv.a_w.w_long, 49);
    EXPECT_EQ(text(), "obex tester gimmeback av = 7\n");

    // Freeing x tells the client once, and the name is free again.
    object_free(x);
    // The log was last cleared after attrint was put back to 5, so this single line also shows
    // that neither the quick reference nor gimmeback notified the client. The client has to
    // outlive x to receive it.
    EXPECT_EQ(g_log, std::vector<std::string>{"buf free obex_tester null"});
    EXPECT_EQ(object_findregistered(nullptr, gensym("buf")), nullptr);
    object_free(c);
    // The dumper goes before the capture object, because its outlet is still connected to that
    // receiver.
    object_free(d);
    object_free(cap);
}

// One field for each attribute type under test, then three arrays: fixed length, with a stored
// count, and longer than the 256 values a setter receives. The position of big as the last field
// matters to the bounds checks.
struct Holder {
    t_object ob;
    void *obex;
    unsigned char c;
    t_atom_long l;
    float f32;
    double f64;
    t_symbol *s;
    void *o;
    t_atom atom;
    t_atom_long arr[4];
    t_atom_long counted[4];
    t_atom_long counted_n;
    t_atom_long big[300];
};

// Builds the class on the first call and returns the same pointer from then on, so tests may call
// it freely. The expectations inside run only during that first call.
t_class *holder_class()
{
    static t_class *c = [] {
        t_class *k = class_new("holder", nullptr, nullptr, sizeof(Holder), nullptr, ARG_DIRECT, 0);
        class_obexoffset_set(k, offsetof(Holder, obex));
        struct A {
            const char *name;
            t_symbol *type;
            long offset;
        };
        const A scalars[] = {
            {"c", _sym_char, offsetof(Holder, c)},        {"l", _sym_long, offsetof(Holder, l)},
            {"f32", _sym_float32, offsetof(Holder, f32)}, {"f64", _sym_float64, offsetof(Holder, f64)},
            {"s", _sym_symbol, offsetof(Holder, s)},      {"o", _sym_object, offsetof(Holder, o)},
            {"atom", _sym_atom, offsetof(Holder, atom)}};
        for (const A &a : scalars)
            EXPECT_EQ(class_addattr(k, attr_offset_new(a.name, a.type, 0, nullptr, nullptr, a.offset)), 0)
                << a.name;
        // Without a count offset, which is the 0 before the data offset, the array always reports
        // its full four elements.
        class_addattr(
            k, attr_offset_array_new("arr", _sym_long, 4, 0, nullptr, nullptr, 0, offsetof(Holder, arr)));
        // Here the count offset names counted_n, so a set records how many values were given and a
        // get returns just that many.
        class_addattr(k, attr_offset_array_new("counted", _sym_long, 4, 0, nullptr, nullptr,
                                               offsetof(Holder, counted_n), offsetof(Holder, counted)));
        class_addattr(
            k, attr_offset_array_new("big", _sym_long, 300, 0, nullptr, nullptr, 0, offsetof(Holder, big)));
        // Shares its storage with l, so a write that slipped past the opaque flags would show up
        // in x->l.
        class_addattr(k, attr_offset_new("hidden", _sym_long, ATTR_SET_OPAQUE_USER | ATTR_GET_OPAQUE_USER,
                                         nullptr, nullptr, offsetof(Holder, l)));
        class_register(nullptr, k);
        return k;
    }();
    return c;
}

TEST_F(obex_attr_e2e, types_arrays_and_arguments)
{
    auto *x = static_cast<Holder *>(object_alloc(holder_class()));
    // Offsets that do not fit the instance are refused; the caller keeps the attribute.
    t_attr *past = attr_offset_new("past", _sym_float64, 0, nullptr, nullptr, sizeof(Holder) - 4);
    // Asks for 400 longs starting at big, which has room for 300 and is the last field.
    t_attr *long_one =
        attr_offset_array_new("long_one", _sym_long, 400, 0, nullptr, nullptr, 0, offsetof(Holder, big));
    t_attr *neg = attr_offset_new("neg", _sym_long, 0, nullptr, nullptr, -8);
    EXPECT_EQ(class_addattr(holder_class(), past), -1);
    EXPECT_EQ(class_addattr(holder_class(), long_one), -1);
    EXPECT_EQ(object_addattr(x, neg), -1);
    for (t_attr *a : {past, long_one, neg})
        object_free(a);

    // Each case sends one atom and reads the attribute back both as a long and as a float, which
    // covers the conversions in both directions.
    struct Case {
        const char *name;
        t_atom in;
        t_atom_long as_long;
        float as_float;
    };
    t_atom atom_in;
    atom_setsym(&atom_in, gensym("stored"));
    // The unsigned char keeps the low eight bits, so 300 is stored as 300 - 256 = 44. The symbol
    // "12" is read as the number 12, whereas "stored" holds no number and reads as 0.
    const Case cases[] = {
        {"c", lng(200), 200, 200.0f},
        {"c", lng(300), 44, 44.0f},
        {"l", lng(-7), -7, -7.0f},
        {"f32", lng(3), 3, 3.0f},
        {"f64",
         [] {
             t_atom a;
             atom_setfloat(&a, 0.1);
             return a;
         }(),
         0, 0.1f},
        {"s", sym("12"), 12, 12.0f},
        {"atom", atom_in, 0, 0.0f},
    };
    for (const Case &c : cases) {
        // The cases are const and the call takes a pointer to a modifiable atom, so each one is
        // copied first.
        t_atom in = c.in;
        // Sending the attribute's name through object_method sets it, and the returned pointer
        // carries the error code, 0 on success.
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, gensym(c.name), 1, &in)), 0) << c.name;
        EXPECT_EQ(object_attr_getlong(x, gensym(c.name)), c.as_long) << c.name;
        EXPECT_FLOAT_EQ(object_attr_getfloat(x, gensym(c.name)), c.as_float) << c.name;
    }
    EXPECT_EQ(object_attr_getchar(x, gensym("c")), static_cast<char>(44));
    // 200 fits the unsigned field, but read back as a signed char it is 200 - 256 = -56.
    object_attr_setchar(x, gensym("c"), 200);
    EXPECT_EQ(object_attr_getchar(x, gensym("c")), static_cast<char>(-56));
    EXPECT_EQ(object_attr_getsym(x, gensym("atom")), gensym("stored"));
    object_attr_setobj(x, gensym("o"), x);
    EXPECT_EQ(object_attr_getobj(x, gensym("o")), x);
    // The 0.1 passed through a 32-bit float on its way, so the double field holds the widened 0.1f
    // and would not equal the double 0.1.
    EXPECT_EQ(x->f64, static_cast<double>(0.1f));

    // Arrays: without a count the rest is cleared, with one only the given values count.
    const t_atom_long two[] = {5, 6};
    t_atom_long got[4] = {9, 9, 9, 9};
    // Old values in the last two elements make the zeros expected below proof that the set cleared
    // them.
    x->arr[2] = x->arr[3] = 77;
    object_attr_setlong_array(x, gensym("arr"), 2, two);
    EXPECT_EQ(object_attr_getlong_array(x, gensym("arr"), 4, got), 4);
    EXPECT_EQ(std::vector<t_atom_long>(got, got + 4), (std::vector<t_atom_long>{5, 6, 0, 0}));
    object_attr_setlong_array(x, gensym("counted"), 2, two);
    // Only two elements are counted after setting two values, although the array has room for
    // four.
    EXPECT_EQ(object_attr_getlong_array(x, gensym("counted"), 4, got), 2);
    EXPECT_EQ(x->counted_n, 2);
    std::vector<t_atom_long> many(300);
    for (int i = 0; i < 300; ++i)
        many[i] = i + 1;
    object_attr_setlong_array(x, gensym("big"), 300, many.data());
    // The values run from 1 to 300, so index 255 holds 256, the last one delivered.
    EXPECT_EQ(x->big[255], 256);
    EXPECT_EQ(x->big[256], 0); // only the first 256 values reach the setter
    // A limit of 0 asks for the length alone: the answer is the full 300, although got has just
    // four elements.
    EXPECT_EQ(object_attr_getlong_array(x, gensym("big"), 0, got), 300);

    // "@" arguments: ordinary arguments first, a trailing name ignored, an unknown name reported.
    struct Args {
        std::vector<t_atom> atoms;
        long offset;
        t_atom_long l, arr0;
        std::string console;
    };
    // The runs share one object, so values carry over. The first run still sees arr[0] as 5 from
    // the array test, because the trailing "@arr" is ignored. In the second, "@arr" is followed by
    // another name, which sets it to no values and clears it. The l of 8 from the third run then
    // stays through the last two.
    const Args runs[] = {
        {{lng(1), lng(2), sym("@l"), lng(3), sym("@arr")}, 2, 3, 5, ""},
        {{sym("@arr"), sym("@l"), lng(4)}, 0, 4, 0, ""},
        {{sym("@nope"), lng(1), sym("@l"), lng(8)},
         0,
         8,
         0,
         "\u2022 error: holder: \"nope\" is not a valid attribute argument\n"},
        {{sym("@hidden"), lng(1)},
         0,
         8,
         0,
         "\u2022 error: holder: \"hidden\" is not a valid attribute argument\n"},
        {{lng(1)}, 1, 8, 0, ""},
    };
    for (const Args &r : runs) {
        qib::console_clear();
        std::vector<t_atom> atoms = r.atoms;
        // The offset is the number of atoms before the first "@" name: 2 for "1 2 @l 3 @arr", and
        // the whole count when there is no such name.
        EXPECT_EQ(attr_args_offset(static_cast<long>(atoms.size()), atoms.data()), r.offset);
        attr_args_process(x, static_cast<long>(atoms.size()), atoms.data());
        EXPECT_EQ(x->l, r.l);
        EXPECT_EQ(x->arr[0], r.arr0);
        EXPECT_EQ(text(), r.console);
    }
    EXPECT_EQ(attr_args_offset(0, nullptr), 0);

    // Users may not touch "hidden" by message, and the dump of "gethidden" is refused silently.
    qib::console_clear();
    t_atom one = lng(1);
    typedmess(x, gensym("hidden"), 1, &one);
    typedmess(x, gensym("gethidden"), 0, nullptr);
    // The 8 is left over from the argument runs; had the message got through, l would be 1.
    EXPECT_EQ(x->l, 8);
    EXPECT_EQ(text(), "");
    object_free(x);
}

TEST_F(obex_attr_e2e, filters_scale_and_procs)
{
    // A float32 attribute scaled by 100 on the way in and back on the way out.
    t_attr *a = attribute_new("gain", _sym_float32, 0, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    void *x = object_alloc(holder_class());
    ASSERT_EQ(object_addattr(x, a), 0);
    // Setting 0.5 stores 0.5 * 100 = 50 and reading divides it by 100 again. Removing the get
    // filter below exposes that stored 50.
    ASSERT_EQ(attr_addfilter_clip_scale(a, 100, 0, 100, 1, 1), 0);
    object_attr_setfloat(x, gensym("gain"), 0.5);
    EXPECT_FLOAT_EQ(object_attr_getfloat(x, gensym("gain")), 0.5f);
    EXPECT_EQ(attr_filterget(a, nullptr), 0); // without the get filter the stored value shows
    EXPECT_FLOAT_EQ(object_attr_getfloat(x, gensym("gain")), 50.0f);

    // A proc filter sees the object, the attribute and the atoms.
    t_attr *l = object_attr_get(x, gensym("l"));
    // Changes the atoms in place, and what it leaves in them is what gets stored. It captures
    // nothing, so it converts to the plain function pointer the filter call expects.
    auto doubler = [](void *, void *, long n, t_atom *v) -> t_qib_err {
        for (long i = 0; i < n; ++i)
            atom_setlong(v + i, atom_getlong(v + i) * 2);
        return 0;
    };
    // Lies over l, which has no filter of its own, so reading l shows what the doubler really
    // stored: 21 becomes 42.
    t_attr *own = attr_offset_new("twice", _sym_long, 0, nullptr, nullptr, offsetof(Holder, l));
    ASSERT_EQ(object_addattr(x, own), 0);
    ASSERT_EQ(attr_addfilterset_proc(own, doubler), 0);
    object_attr_setlong(x, gensym("twice"), 21);
    EXPECT_EQ(object_attr_getlong(x, gensym("l")), 42);
    EXPECT_NE(l, nullptr);
    EXPECT_EQ(attr_filterset(own, x), -1); // no "filter" method
    EXPECT_EQ(attr_filterset(nullptr, nullptr), -2);

    // A clip with scale 10 on a long: 0.05 stores 0.
    t_attr *tenth = attr_offset_new("tenth", _sym_long, 0, nullptr, nullptr, offsetof(Holder, l));
    object_addattr(x, tenth);
    attr_addfilterset_clip_scale(tenth, 10, 0, 100, 1, 1);
    // l holds 42 at this point, so reading 0 proves that the write took place. 0.05 * 10 is 0.5,
    // which is less than one whole.
    object_attr_setfloat(x, gensym("tenth"), 0.05);
    EXPECT_EQ(object_attr_getlong(x, gensym("l")), 0);

    long n = 0;
    t_symbol **names = nullptr;
    object_attr_getnames(x, &n, &names);
    EXPECT_EQ(n, 14); // the class's eleven and the object's three
    // The name array belongs to the caller and is released with its exact size; the symbols in it
    // are left alone.
    freebytes(names, static_cast<size_t>(n) * sizeof(t_symbol *));
    EXPECT_EQ(object_deleteattr(x, gensym("tenth")), 0);
    EXPECT_EQ(object_attr_get(x, gensym("tenth")), nullptr);
    EXPECT_STREQ(obex_messlist_argstring("\x01\x02"), "[int, float]");
    EXPECT_STREQ(obex_messlist_argstring(""), "");
    object_free(x);
}

TEST_F(obex_attr_e2e, registration_rules)
{
    void *a = object_alloc(holder_class());
    EXPECT_EQ(object_register(nullptr, gensym("buf"), a), a);
    // Registering the same object again under its own name succeeds and adds a reference, which is
    // why the first object_free below does not destroy it.
    EXPECT_EQ(object_register(nullptr, gensym("buf"), a), a);
    object_free(a);
    EXPECT_EQ(is_live_object(a), 1); // one reference left
    EXPECT_EQ(object_findregistered(nullptr, gensym("buf")), a);

    void *b = object_alloc(holder_class());
    // The name is taken by an object of the same class, so the call answers that one. Callers must
    // continue with the returned pointer, because their own object is gone.
    EXPECT_EQ(object_register(nullptr, gensym("buf"), b), a);
    EXPECT_EQ(is_live_object(b), 0); // the newcomer of the same class went
    void *other = object_alloc(s_client);
    // A different class cannot share the name: the answer is null, and the newcomer is freed in
    // this case too.
    EXPECT_EQ(object_register(nullptr, gensym("buf"), other), nullptr);
    EXPECT_EQ(is_live_object(other), 0);

    qib::console_clear();
    // A null namespace means nobox, where a already is. The refusal leaves a alive and registered,
    // as the lookup by pointer shows next.
    EXPECT_EQ(object_register(gensym("box"), gensym("buf"), a), nullptr);
    EXPECT_EQ(
        text(),
        "\u2022 error: object_register: object already registered in nobox, cannot reregister in box\n");

    t_symbol *ns = nullptr, *name = nullptr;
    EXPECT_EQ(object_findregisteredbyptr(&ns, &name, a), 0);
    EXPECT_EQ(name, gensym("buf"));
    EXPECT_EQ(object_findregistered(nullptr, _sym_nothing), nullptr);

    // Unique names in the "[n]" form.
    void *c = object_alloc(holder_class());
    void *d = object_alloc(holder_class());
    void *e = object_alloc(holder_class());
    EXPECT_EQ(object_register_unique(nullptr, gensym("buf"), c), gensym("buf[1]"));
    EXPECT_EQ(object_register_unique(nullptr, gensym("buf"), d), gensym("buf[2]"));
    object_free(a);
    // The suffix of the requested name is replaced, not extended: "buf[1]" and "buf[2]" are taken,
    // so this gives "buf[3]" and not "buf[1][1]".
    EXPECT_EQ(object_register_unique(nullptr, gensym("buf[1]"), e), gensym("buf[3]"));

    // A registered table tells its clients about entries; a client never attached detaches as 0.
    t_hashtab *h = hashtab_new(3);
    void *client = object_alloc(s_client);
    t_symbol *tname = object_register_unique(nullptr, gensym("table"), h);
    ASSERT_NE(tname, nullptr);
    EXPECT_EQ(object_attach(nullptr, tname, client), h);
    g_log.clear();
    hashtab_store(h, gensym("key"), nullptr);
    ASSERT_EQ(g_log.size(), 1u);
    // The new entry's key symbol is passed as the data. It is not an object, so the log says
    // "data" and the pointer is compared separately.
    EXPECT_EQ(g_log[0], std::string(tname->s_name) + " hashtab_entry_new hashtab data");
    EXPECT_EQ(g_last_data, gensym("key"));
    void *stranger = object_alloc(s_client);
    // The name exists but this client was not on its list, which counts as nothing to do. An
    // unknown name is an error instead.
    EXPECT_EQ(object_detach(nullptr, tname, stranger), 0);
    EXPECT_EQ(object_detach(nullptr, gensym("nobody"), stranger), -1);
    g_log.clear();
    // Unregistering tells the client "free" although the table itself lives on, so it still has to
    // be freed below.
    EXPECT_EQ(object_unregister(h), 0);
    EXPECT_EQ(g_log.size(), 1u); // "free", once
    object_free(h);
    for (void *o : {c, d, e, client, stranger})
        object_free(o);
}

TEST_F(obex_attr_e2e, unique_names)
{
    t_symbol *s = symbol_unique();
    EXPECT_TRUE(symbol_is_unique(s)) << s->s_name;
    // A unique name is "u042" followed by at least six digits. "u04200001" has only five, and
    // "u04200001x" has the right length but ends in a letter.
    EXPECT_EQ(std::string(s->s_name).size(), 10u);
    EXPECT_TRUE(symbol_is_unique(gensym("u0421234567"))); // the counter past 999,999
    EXPECT_FALSE(symbol_is_unique(gensym("u04200001")));
    EXPECT_FALSE(symbol_is_unique(gensym("u04200001x")));
    EXPECT_FALSE(symbol_is_unique(nullptr));
    void *x = object_alloc(holder_class());
    // A null name asks for a unique one to be made, which is then found through the object's
    // pointer.
    EXPECT_EQ(object_register(nullptr, nullptr, x), x);
    t_symbol *name = nullptr;
    object_findregisteredbyptr(nullptr, &name, x);
    EXPECT_TRUE(symbol_is_unique(name));
    // Freeing x here puts its name first in the queue of waiting names, ahead of all those freed
    // below.
    object_free(x);

    // Freed unique names are reused once more than 10,000 wait; the oldest goes first.
    std::vector<void *> objects;
    t_symbol *first = nullptr;
    // All 10,001 objects are alive together before any is freed. With x's name that makes 10,002
    // waiting: the first request takes the oldest, and the 10,001 left still exceed the limit, so
    // the next takes first's name.
    for (int i = 0; i < 10001; ++i) {
        void *y = object_alloc(holder_class());
        EXPECT_EQ(object_register(nullptr, nullptr, y), y);
        objects.push_back(y);
    }
    // The name has to be read while the object is registered, thus before the loop that frees
    // them.
    object_findregisteredbyptr(nullptr, &first, objects.front());
    for (void *y : objects)
        object_free(y);
    EXPECT_EQ(symbol_unique(), name); // freed before the others
    EXPECT_EQ(symbol_unique(), first);
}

// Another thread registers and unregisters while this one notifies.
TEST_F(obex_attr_e2e, register_while_notifying)
{
    void *x = object_alloc(holder_class());
    ASSERT_EQ(object_register(nullptr, gensym("shared"), x), x);
    void *client = object_alloc(s_client);
    object_attach(nullptr, gensym("shared"), client);
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (int i = 0; i < 300 && !stop; ++i) {
            void *y = object_alloc(holder_class());
            if (object_register(nullptr, gensym("other"), y) == y) {
                object_attach(nullptr, gensym("other"), client);
                // The client is detached before y is freed, so it is not told about y going away.
                object_detach(nullptr, gensym("other"), client);
            }
            object_free(y);
        }
    });
    std::vector<std::string> saved;
    for (int i = 0; i < 300; ++i)
        object_notify(x, gensym("ping"), nullptr);
    stop = true;
    // The other thread uses the client and may still be in its loop, so it must end before the log
    // is read and the client freed.
    other.join();
    // Each of the 300 pings must have reached the client, whatever the other thread was doing
    // meanwhile.
    EXPECT_GE(g_log.size(), 300u);
    object_free(x);
    object_free(client);
}

} // namespace
