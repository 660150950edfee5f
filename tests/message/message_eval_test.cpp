// Evaluation of binbufs and atom arrays: receivers, separators, dollar arguments and errors.
#include <cstdint>
#include <cstring>

#include "atoms.h"
#include "recorder.h"
#include "flow/upcalls.h"
#include "kernel/registry.h"

namespace {

using qib::test::from_text;
using qib::test::lng;
using qib::test::sym;

using qib::console_clear;
using qib::test::lex;
using qib::test::Recorder;
using qib::test::recorder_free;
using qib::test::recorder_log;
using qib::test::recorder_new;

// Evaluates messages and checks who received what. Two recorders, bound to r1 and r2, turn each
// message they get into a console line, so the order of the lines shows the order of dispatch,
// errors included. The fixture makes both recorders after the kernel is up and frees them at the
// end. Later tests add a receiver that alters the binbuf under evaluation and a constructor
// reached through the registry.
class message_eval : public qib::test::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        recorder_log().clear();
        qib::alerts_clear();
        r1 = recorder_new("r1");
        r2 = recorder_new("r2");
    }
    void TearDown() override
    {
        recorder_free(r1);
        recorder_free(r2);
    }
    Recorder *r1 = nullptr, *r2 = nullptr;
};

TEST_F(message_eval, receivers_and_selectors)
{
    // A semicolon makes the next word a receiver, while a comma starts a new message to the same
    // one. A lone number arrives as int or float, and a number followed by more atoms as a list.
    // The bare r1 sends nothing, and the unknown receiver costs only its own message.
    t_binbuf *b = from_text("; r1 foo 1 2.5, 5, 5 x, 1.5; r2 x 5; r1; nobody hi; r2 bang");
    binbuf_eval(b, 0, nullptr, &r2->ob);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"r1: foo 1 2.5", "r1: int 5", "r1: list 5 x", "r1: float 1.5",
                                        "r2: x 5", "• error: 'nobody: no such object", "r2: bang"}));
    freeobject(b);

    // Without a leading ";" the first message goes to the given receiver.
    console_clear();
    b = from_text("hello, there 1; r1 next");
    binbuf_eval(b, 0, nullptr, &r2->ob);
    EXPECT_EQ(lines(), (std::vector<std::string>{"r2: hello", "r2: there 1", "r1: next"}));
    freeobject(b);
}

TEST_F(message_eval, dollar_arguments)
{
    t_binbuf *b = from_text("r1 foo $1");
    // binbuf_int and binbuf_float supply their number as $1. binbuf_eval with no arguments reads
    // $1 as 0, whereas binbuf_bang reports it as out of range and leaves it as text.
    binbuf_int(b, 5);
    binbuf_eval(b, 0, nullptr, nullptr);
    binbuf_float(b, 1.5);
    binbuf_bang(b);
    EXPECT_EQ(lines(), (std::vector<std::string>{"r1: foo 5", "r1: foo 0", "r1: foo 1.5",
                                                 "• error: \"$\" variable out of range", "r1: foo \\$1"}));
    freeobject(b);

    console_clear();
    b = from_text("r1 $2 $3 $1-bar $1; $1 hi; $2 hi; $1-x hi");
    // eval takes $1 from av[1], and its count of 2 leaves out av[0]: $1 is r2, $2 is 7 and $3 is
    // missing. Replacement comes before dispatch, so the range error precedes the message it
    // belongs to, and a receiver can itself come from an argument.
    t_atom av[3] = {lng(0), sym("r2"), lng(7)};
    char *mem = *b->b_shit;
    eval(b->b_shit, b->b_onset, 2, av, nullptr);
    // Evaluation must leave the handle's memory block where it was.
    EXPECT_EQ(*b->b_shit, mem);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "• error: \"$\" variable out of range", "r1: list 7 \\$3 r2-bar r2", "r2: hi",
                           "• error: 7: not a symbol", "• error: r2-x: no such object"}));
    freeobject(b);
}

TEST_F(message_eval, dollar_atoms_beyond_the_arguments_read_nothing)
{
    // The binary form can hold dollar numbers above 9.
    t_binbuf *b = binbuf_new();
    t_atom atoms[4] = {sym("r1"), sym("x"), lng(0), lng(0)};
    atoms[2].a_type = A_DOLLAR;
    atoms[2].a_w.w_long = 12;
    atoms[3].a_type = A_DOLLAR;
    atoms[3].a_w.w_long = 9;
    binbuf_insq(b, 4, atoms, 0, 0);
    // binbuf_eval takes $1 from the first atom of the array, unlike eval and aeval, which start at
    // index 1. A missing $9 reads as 0, but $12 is out of range and stays as text.
    t_atom arg = lng(4);
    binbuf_eval(b, 1, &arg, nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{"• error: \"$\" variable out of range", "r1: x \\$12 0"}));
    freeobject(b);
}

TEST_F(message_eval, array_evaluation)
{
    // In an atom array #f1 becomes the float 0 and #i1 the long 0, while #x has no digit and stays
    // a symbol. The range error here also names the number of the missing argument.
    auto atoms = lex("r1 #f1 #i1 #x $2; r1 $1x; zzz 1");
    // aeval reads "$" arguments from argv[1..argc].
    t_atom args[2] = {lng(0), sym("arg")};
    aeval(static_cast<long>(atoms.size()), atoms.data(), 1, args, nullptr);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"• error: \"$\" variable out of range (2)", "r1: list 0. 0 #x \\$2",
                                        "r1: argx", "• error: zzz: no such object"}));
    // The packed form keeps "#" symbols as they are.
    console_clear();
    t_binbuf *b = from_text("r1 #f1 #i1");
    binbuf_bang(b);
    EXPECT_EQ(lines(), (std::vector<std::string>{"r1: #f1 #i1"}));
    freeobject(b);

    t_atom a;
    EXPECT_EQ(poundcheck("f1", &a), 1);
    EXPECT_EQ(a.a_type, A_FLOAT);
    EXPECT_EQ(poundcheck("f0", &a), 0);
    // A # counts only with a digit after it.
    t_atom p = sym("#3"), q = sym("#x");
    EXPECT_EQ(ispound(&p), 1);
    EXPECT_EQ(ispound(&q), 0);
}

TEST_F(message_eval, bad_messages_are_skipped_alone)
{
    // The first message has 601 atoms after its receiver and the second 600, which is the largest
    // that gets through. The longer one raises an alert and no console line, and the messages
    // after it still run.
    std::string big = "r1 x";
    for (int i = 0; i < 600; ++i)
        big += " 1";
    std::string ok = "r1 y";
    for (int i = 0; i < 599; ++i)
        ok += " 1";
    t_binbuf *b = from_text(big + "; " + ok + "; 5 hi; r1 after");
    binbuf_bang(b);
    auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].substr(0, 8), "r1: y 1 ");
    EXPECT_EQ(l[1], "• error: 5: not a symbol");
    EXPECT_EQ(l[2], "r1: after");
    EXPECT_EQ(alerts(), (std::vector<std::string>{"Message stack overflow"}));
    freeobject(b);

    // An object atom cannot be sent.
    console_clear();
    t_atom bad[3] = {sym("r1"), sym("x"), lng(0)};
    bad[2].a_type = A_OBJ;
    bad[2].a_w.w_obj = &r1->ob;
    aeval(3, bad, 0, nullptr, nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{"• error: bad argument (4)"}));
}

TEST_F(message_eval, getdollsym_bounds)
{
    // The name comes without its dollar sign. Its leading digit picks an atom of av, so 1-bar
    // gives foo-bar and 0x gives 1001x; a digit above the count gives null.
    t_atom av[2] = {lng(1001), sym("foo")};
    EXPECT_EQ(getdollsym(gensym("1-bar"), 1, av), gensym("foo-bar"));
    EXPECT_EQ(getdollsym(gensym("0x"), 1, av), gensym("1001x"));
    EXPECT_EQ(getdollsym(gensym("2x"), 1, av), nullptr);
    EXPECT_EQ(getdollsym(gensym("1x"), 0, av), nullptr);
}

// A receiver that changes the very binbuf being evaluated.
struct Meddler {
    t_object ob;
    t_binbuf *target;
};
t_messlist *s_meddler_class;

void *meddler_clear(Meddler *x)
{
    binbuf_clear(x->target);
    post("cleared");
    return nullptr;
}
// Leaves target dangling, so neither this object nor the test may use or free it afterwards.
void *meddler_free(Meddler *x)
{
    freeobject(x->target);
    post("freed");
    return nullptr;
}
// Adds messages in the middle of an evaluation. If the running evaluation picked them up, extra
// lines from r1 would appear.
void *meddler_grow(Meddler *x)
{
    for (int i = 0; i < 200; ++i)
        binbuf_vinsert(x->target, "ss", gensym("r1"), gensym("late"));
    return nullptr;
}
void meddler_setup(long)
{
    c_new(gensym("meddler"), nullptr, sizeof(Meddler), 0, 0);
    addmess(reinterpret_cast<method>(meddler_clear), "clear", 0);
    addmess(reinterpret_cast<method>(meddler_free), "free", 0);
    addmess(reinterpret_cast<method>(meddler_grow), "grow", 0);
}

TEST_F(message_eval, a_message_may_change_its_own_binbuf)
{
    auto *m = static_cast<Meddler *>(obj_new(&s_meddler_class, reinterpret_cast<method>(meddler_setup)));
    symbol_setthing(gensym("meddler"), &m->ob);
    for (const char *what : {"clear", "free", "grow"}) {
        console_clear();
        // Each variant changes or frees the binbuf in its first message. The two messages after it
        // must still arrive as they stood when evaluation began, and nothing added meanwhile may
        // be sent.
        m->target = from_text(std::string("meddler ") + what + "; r1 after 1 2 3 4 5 6 7 8; r2 last");
        binbuf_bang(m->target);
        std::vector<std::string> expect;
        if (std::strcmp(what, "grow"))
            expect.push_back(std::strcmp(what, "clear") == 0 ? "cleared" : "freed");
        expect.push_back("r1: after 1 2 3 4 5 6 7 8");
        expect.push_back("r2: last");
        EXPECT_EQ(lines(), expect) << what;
        // In the free case the receiver has already released the binbuf.
        if (std::strcmp(what, "free"))
            freeobject(m->target);
    }
    // The symbol is unbound first, so that it does not point to a freed object.
    symbol_setthing(gensym("meddler"), nullptr);
    freeobject(m);
}

// Box lines reach the "#N" object, whose methods are constructors called without a receiver.
void *s_made_with = nullptr;
void *maker_new(t_symbol *s, std::intptr_t argc, t_atom *argv)
{
    // The returned address must outlive the call, hence a static object.
    static t_object token;
    post("made %s with %d atoms", s->s_name, static_cast<int>(argc));
    // Reads the first atom as a symbol without looking at its type, so the message must begin with
    // one.
    s_made_with = argc > 0 ? argv[0].a_w.w_sym : nullptr;
    return &token;
}

TEST_F(message_eval, constructors_through_the_registry)
{
    // The list of argument types ends with a zero; ARG_GIMME hands the constructor its atoms as a
    // count and an array.
    const char gimme[] = {ARG_GIMME, 0};
    qib::registry_add("evalmaker", reinterpret_cast<method>(maker_new), gimme);
    t_binbuf *b = from_text("#N evalmaker $1 2;");
    t_atom arg = sym("first");
    binbuf_eval(b, 1, &arg, nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{"made evalmaker with 2 atoms"}));
    EXPECT_EQ(s_made_with, gensym("first"));
    EXPECT_NE(g_qib_newest, nullptr);
    freeobject(b);
}

} // namespace
