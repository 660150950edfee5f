// A class built the way plug-ins build theirs receives a table of typed messages; the console
// must read exactly as the golden text says, errors on their documented channels.
#include "qib_test.h"

#include <cstring>
#include <sstream>

#include "kernel/registry.h"

namespace {

// ob comes first so that a pointer to the struct also serves as a t_object pointer. serial is
// written only by the two constructors below, to show what arguments they were given.
struct E2e {
    t_object ob;
    long serial;
};

t_messlist *s_e2e_class;

// Reached by "int 9" and also by "fix 4", as the class has no fix method of its own.
void *e2e_int(E2e *, long n)
{
    post("int %ld", n);
    return nullptr;
}
// A float atom is cut toward zero for a long (3.7 gives 3, -3.7 gives -3), and "#1" arrives as 0.
void *e2e_long(E2e *, long n)
{
    post("long %ld", n);
    return nullptr;
}
void *e2e_float(E2e *, double f)
{
    post("float %g", f);
    return nullptr;
}
void *e2e_sym(E2e *, t_symbol *s)
{
    post("sym %s", s->s_name);
    return nullptr;
}
// A symbol atom is resolved to the object bound to it, so "obj target" and "obj obj:target" both
// arrive here; an unbound name or a freed object is refused before the call.
void *e2e_obj(E2e *, t_object *o)
{
    post("obj %s", ob_name(o)->s_name);
    return nullptr;
}
// Each omitted optional argument arrives as a default: 0, 0 and the empty symbol, so s can be read
// without a null test.
void *e2e_opt(E2e *, long n, double f, t_symbol *s)
{
    post("opt %ld %g '%s'", n, f, s->s_name);
    return nullptr;
}
void *e2e_longs(E2e *, long a, long b)
{
    post("longs %ld %ld", a, b);
    return nullptr;
}
void *e2e_mix(E2e *, double a, long b)
{
    post("mix %g %ld", a, b);
    return nullptr;
}
void *e2e_six(E2e *, double a, double b, double c, double d, double e, double f)
{
    post("six %g", a + b + c + d + e + f);
    return nullptr;
}
// Seven doubles make 14 words, so the message is refused and this post must not appear in the
// golden text.
void *e2e_seven(E2e *, double, double, double, double, double, double, double)
{
    post("seven called");
    return nullptr;
}
void *e2e_gimme(E2e *, t_symbol *sel, long argc, t_atom *argv)
{
    post("gimme %s %ld:", sel->s_name, argc);
    postatoms(static_cast<short>(argc), argv);
    return nullptr;
}
// ARG_DIRECT keeps the method out of reach of typedmess, which answers that the message is not
// understood; this post would reveal a wrong call.
void *e2e_direct(E2e *, long)
{
    post("direct called");
    return nullptr;
}

// The add calls name no class, so c_new has to come first. Each type list given to addmess ends
// with 0.
void e2e_setup(long)
{
    c_new(gensym("e2e"), nullptr, sizeof(E2e), 0, 0);
    addint(reinterpret_cast<method>(e2e_int));
    addmess(reinterpret_cast<method>(e2e_long), "long", ARG_LONG, 0);
    addmess(reinterpret_cast<method>(e2e_float), "float", ARG_FLOAT, 0);
    addmess(reinterpret_cast<method>(e2e_sym), "sym", ARG_SYM, 0);
    addmess(reinterpret_cast<method>(e2e_obj), "obj", ARG_OBJ, 0);
    addmess(reinterpret_cast<method>(e2e_opt), "opt", ARG_LONG_OPT, ARG_FLOAT_OPT, ARG_SYM_OPT, 0);
    addmess(reinterpret_cast<method>(e2e_longs), "longs", ARG_LONG, ARG_LONG_OPT, 0);
    addmess(reinterpret_cast<method>(e2e_mix), "mix", ARG_FLOAT, ARG_LONG, 0);
    addmess(reinterpret_cast<method>(e2e_six), "six", ARG_FLOAT, ARG_FLOAT, ARG_FLOAT, ARG_FLOAT, ARG_FLOAT,
            ARG_FLOAT, 0);
    addmess(reinterpret_cast<method>(e2e_seven), "seven", ARG_FLOAT, ARG_FLOAT, ARG_FLOAT, ARG_FLOAT,
            ARG_FLOAT, ARG_FLOAT, ARG_FLOAT, 0);
    addmess(reinterpret_cast<method>(e2e_gimme), "gimme", ARG_GIMME, 0);
    addmess(reinterpret_cast<method>(e2e_direct), "direct", ARG_DIRECT, 0);
}

// Atoms from words: integers, floats (with a '.'), otherwise symbols; "obj:NAME" is an object atom
// of the object bound to NAME.
std::vector<t_atom> atoms_of(const std::string &words)
{
    std::vector<t_atom> out;
    std::istringstream in(words);
    std::string w;
    while (in >> w) {
        t_atom a{};
        char *end = nullptr;
        // The word is an integer only if strtol consumes it whole. It stops at the dot of "3.7",
        // which then passes the float test, while "#1" meets neither and becomes a symbol.
        long n = std::strtol(w.c_str(), &end, 10);
        if (!w.empty() && *end == 0) {
            a.a_type = A_LONG;
            a.a_w.w_long = static_cast<t_atom_long>(n);
        } else if (w.find('.') != std::string::npos &&
                   (std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-')) {
            a.a_type = A_FLOAT;
            a.a_w.w_float = std::strtof(w.c_str(), nullptr);
        } else if (w.rfind("obj:", 0) == 0) {
            a.a_type = A_OBJ;
            a.a_w.w_obj = symbol_thing(gensym(w.c_str() + 4));
        } else {
            a.a_type = A_SYM;
            a.a_w.w_sym = gensym(w.c_str());
        }
        out.push_back(a);
    }
    return out;
}

void *send(void *x, const std::string &message)
{
    auto at = atoms_of(message);
    // The message must hold at least one word and the first must read as a symbol, since neither
    // is checked here. "long 1 2" becomes selector long with 2 atoms.
    t_symbol *sel = at.front().a_w.w_sym;
    return typedmess(x, sel, static_cast<short>(at.size() - 1), at.data() + 1);
}

class kernel_e2e : public qib::test::KernelTest {};

TEST_F(kernel_e2e, typed_messages)
{
    // Has to come before newobject, which takes the class this call fills in.
    auto *x = static_cast<E2e *>(obj_new(&s_e2e_class, reinterpret_cast<method>(e2e_setup)));
    ASSERT_NE(x, nullptr);
    auto *dead = static_cast<E2e *>(newobject(s_e2e_class));
    symbol_setthing(gensym("target"), &x->ob);
    symbol_setthing(gensym("dead"), &dead->ob);
    freeobject(dead); // "dead" still names it: a garbage object now
    qib::console_clear();

    const char *messages[] = {
        "long 5",
        "long 3.7",
        "long -3.7",
        "long #1",
        "long foo",
        "long",
        "long 1 2",
        "float 2",
        "float 2.5",
        "float bar",
        "float #2",
        "sym foo",
        "sym 1",
        "sym",
        "obj target",
        "obj obj:target",
        "obj nobody",
        "obj dead",
        "obj 1",
        "opt",
        "opt 1 2.5 x",
        "opt 1",
        "opt x",
        "longs 7",
        "longs",
        "mix 1.5 2",
        "mix 1 2",
        "six 1 2 3 4 5 6",
        "seven 1 2 3 4 5 6 7",
        "gimme a 1 2.5",
        "gimme",
        "direct 1",
        "direct",
        "nothing 1",
        "fix 4",
        "int 9",
        "list 1 2",
    };
    for (const char *m : messages)
        send(x, m);

    // Lines follow the order of messages. "long 1 2" yields two, since extra arguments draw a
    // warning and the method still runs. A bad atom for a float or symbol gives a plain line,
    // while one for a long or object gives an error.
    const char *golden = R"(long 5
long 3
long -3
long 0
• error: e2e: bad arguments for message "long"
• error: e2e: missing arguments for message "long"
• warning: e2e: extra arguments for message "long"
long 1
float 2
float 2.5
e2e: bad arguments for message "float"
float 0
sym foo
e2e: bad arguments for message "sym"
• error: e2e: missing arguments for message "sym"
obj e2e
obj e2e
• error: nobody: no such object
• check failed: dead: garbage object
• error: e2e: bad arguments for message "obj"
opt 0 0 ''
opt 1 2.5 'x'
opt 1 0 ''
• error: e2e: bad arguments for message "opt"
longs 7 0
• error: e2e: missing arguments for message "longs"
mix 1.5 2
mix 1 2
six 21
• error: e2e: message too long ("seven")
gimme gimme 3:a 1 2.500000 
gimme gimme 0:
• error: e2e: doesn't understand "direct"
• error: e2e: doesn't understand "direct"
• error: e2e: doesn't understand "nothing"
int 4
int 9
• error: e2e: doesn't understand "list"
)";
    EXPECT_EQ(text(), golden);

    // A freed receiver is refused before any lookup.
    freeobject(x);
    qib::console_clear();
    send(x, "long 1");
    freeobject(x);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(x)));
    EXPECT_EQ(text(), std::string("• check failed: typedmess: long: corrupt object\nfreeobject: ") + hex +
                          ": bad object\n");
    // Both names still point at freed objects; unbinding them keeps later tests from finding
    // those.
    symbol_setthing(gensym("target"), nullptr);
    symbol_setthing(gensym("dead"), nullptr);
}

TEST_F(kernel_e2e, direct_lookups)
{
    auto *x = static_cast<E2e *>(obj_new(&s_e2e_class, reinterpret_cast<method>(e2e_setup)));
    // The three lookups agree on a known method. For an absent one, zgetfn gives null and egetfn
    // gives nullfn, both silently, while getfn gives nullfn and posts an error.
    EXPECT_EQ(zgetfn(x, gensym("long")), reinterpret_cast<method>(e2e_long));
    EXPECT_EQ(egetfn(x, gensym("long")), reinterpret_cast<method>(e2e_long));
    EXPECT_EQ(getfn(x, gensym("long")), reinterpret_cast<method>(e2e_long));
    EXPECT_EQ(zgetfn(x, gensym("absent")), nullptr);
    EXPECT_EQ(egetfn(x, gensym("absent")), reinterpret_cast<method>(nullfn));
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(getfn(x, gensym("absent")), reinterpret_cast<method>(nullfn));
    EXPECT_EQ(getml(x, gensym("sym"))->m_type[0], ARG_SYM);
    freeobject(x);
    // Dead objects get the do-nothing method, so a caller that tests zgetfn and calls it is safe.
    EXPECT_EQ(zgetfn(x, gensym("long")), reinterpret_cast<method>(nullfn));
    EXPECT_EQ(egetfn(x, gensym("long")), reinterpret_cast<method>(nullfn));
    EXPECT_EQ(getfn(x, gensym("long")), reinterpret_cast<method>(nullfn));
    EXPECT_EQ(text(), "• error: e2e: doesn't understand \"absent\"\n"
                      "• check failed: zgetfn (long): corrupt object\n"
                      "• check failed: egetfn (long): corrupt object\n"
                      "• check failed: getfn (long): corrupt object\n");
}

E2e *s_made;
// Registered functions take no receiver. argc is kept in serial so the test can see how many atoms
// came.
void *make_e2e(t_symbol *sel, long argc, t_atom *argv)
{
    s_made = static_cast<E2e *>(newobject(s_e2e_class));
    s_made->serial = argc;
    return s_made;
}
void *make_typed(long n, double f)
{
    s_made = static_cast<E2e *>(newobject(s_e2e_class));
    // 4 and 2.5 give 4 + 2 = 6, because the cast drops the fraction.
    s_made->serial = n + static_cast<long>(f);
    return s_made;
}

TEST_F(kernel_e2e, constructors_through_the_registry)
{
    // Run alone, this test finds no class yet. The object is made only to get e2e_setup run, so it
    // is freed at once.
    if (!s_e2e_class)
        freeobject(obj_new(&s_e2e_class, reinterpret_cast<method>(e2e_setup)));
    const char gimme[] = {ARG_GIMME, 0};
    const char typed[] = {ARG_LONG, ARG_FLOAT, 0};
    qib::registry_add("e2e.gimme", reinterpret_cast<method>(make_e2e), gimme);
    qib::registry_add("e2e.typed", reinterpret_cast<method>(make_typed), typed);
    ASSERT_EQ(symbol_thing(gensym("#N")), g_qib_qnewobj);

    // The selector names the registered function, and the message goes to the object bound to #N.
    // Three atoms follow it, hence serial 3 below.
    void *a = send(g_qib_qnewobj, "e2e.gimme 1 2 3");
    EXPECT_EQ(a, s_made);
    EXPECT_EQ(g_qib_newest, &s_made->ob);
    EXPECT_EQ(s_made->serial, 3);
    void *b = send(g_qib_qnewobj, "e2e.typed 4 2.5");
    EXPECT_EQ(b, s_made);
    EXPECT_EQ(g_qib_newest, &s_made->ob);
    EXPECT_EQ(s_made->serial, 6);
    // A refused message leaves the newest object as it was.
    EXPECT_EQ(send(g_qib_qnewobj, "e2e.typed 4"), nullptr);
    // The float is missing, so make_typed did not run and s_made is still b.
    EXPECT_EQ(g_qib_newest, &s_made->ob);
    EXPECT_EQ(text(), "• error: #N: missing arguments for message \"e2e.typed\"\n");
    freeobject(a);
    freeobject(b);
}

} // namespace
