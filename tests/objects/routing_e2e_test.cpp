// Routing, list and ordering and named objects: a loaded patcher that passes a named message
// through route, unpack and pack, then tables of cases per class, each box made from its text
// with a print on every outlet ("o0" the leftmost).
#include "objects_test.h"

#include <utility>

#include "app/qibobject.h"
#include "files/loader.h"
#include "files/paths.h"
#include "patcher/patcher.h"

namespace qib {
// Sends message text into single boxes or small wired groups and compares everything the attached
// prints write, so both the values and the order in which outlets fire are checked. Most classes
// are covered by tables that one runner works through. Objects that depend on bound names, on
// other boxes or on a popup are wired by hand or loaded from fixture files. The console is cleared
// after building and before sending, since the comparisons take in its full text.
void patcher_init();
}

namespace {

// Holds at most one loaded patcher, freed at teardown if it is still live. A test that loads one
// stores it in patcher_ for that purpose.
class routing_e2e : public qib::test::ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        qib::patcher_init();
        qib::loader_init();
        qib::qibobject_init();
        folder_ = qib::path_register(std::string(QIB_FIXTURES) + "/objects");
        qib::console_clear();
    }
    void TearDown() override
    {
        if (patcher_ && is_live_object(patcher_))
            freeobject(patcher_);
        ObjectsTest::TearDown();
    }

    // One box with a print named oK on each outlet K.
    t_object *probe(const char *text)
    {
        t_object *x = box(text);
        if (!x)
            return nullptr;
        // The number of prints follows the box's real outlet count, so an outlet that fires
        // unexpectedly shows up in the text.
        for (long k = 0; k < outlet_count(x); ++k) {
            std::string name = "print o" + std::to_string(k);
            connect(x, k, box(name.c_str()), 0);
        }
        return x;
    }

    // One message and the inlet it goes to, counted from 0 at the left.
    struct Step {
        long inlet;
        const char *message;
    };
    // The steps all go to the same box in order, so later ones see the state left by earlier ones;
    // out is the joined output of the whole sequence.
    struct Case {
        const char *box;
        std::vector<Step> steps;
        const char *out;
    };
    // A box that cannot be made ends the whole table, because the assertion returns from this
    // function. A wrong output only marks its own case, named by the trace, and the next case
    // still runs.
    void run_cases(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.box);
            t_object *x = probe(c.box);
            ASSERT_NE(x, nullptr) << text();
            qib::console_clear();
            for (const Step &s : c.steps)
                send(x, s.message, s.inlet);
            EXPECT_EQ(text(), c.out);
            qib::console_clear();
        }
    }

    short folder_ = 0;
    void *patcher_ = nullptr;
};

TEST_F(routing_e2e, named_message_through_route_unpack_and_pack)
{
    patcher_ = fileload("routing.pat", folder_);
    ASSERT_NE(patcher_, nullptr) << text();
    // No message is sent by the test: the output has to come from loading the patcher itself.
    EXPECT_EQ(lines(), std::vector<std::string>{"out: 1 2.500000 "});
}

TEST_F(routing_e2e, route_cases)
{
    // A lone float does not match an int argument, so "1." leaves route 1 by the last outlet, but
    // "1. 2" does match by its first item and sends 2. A match with nothing after it sends a bang.
    // Without arguments route behaves as route 0, and equal arguments each fire.
    run_cases({
        {"route 1 1", {{0, "1"}}, "o0: bang\no1: bang\n"},
        {"route 1", {{0, "1."}, {0, "1. 2"}}, "o1: 1.000000\no0: 2\n"},
        {"route foo",
         {{0, "foo 1 2"}, {0, "foo bar 3"}, {0, "foo"}, {0, "bar 1"}},
         "o0: 1 2 \no0: bar 3 \no0: bang\no1: bar 1 \n"},
        {"route", {{0, "0"}, {0, "1"}}, "o0: bang\no1: 1\n"},
        {"route int float list", {{0, "5"}, {0, "2.5"}, {0, "1 2"}}, "o0: 5\no1: 2.500000\no2: 1 2 \n"},
        {"route 2.5 bang",
         {{0, "2.5"}, {0, "2.5 foo 4"}, {0, "2 7."}, {0, "bang"}},
         "o0: bang\no0: foo 4 \no2: 2 7.000000 \no1: bang\n"},
    });
}

TEST_F(routing_e2e, messfilt_cases)
{
    // Outlets fire from right to left, so "messfilt int int" gives o1 before o0. A matched name
    // such as foo is stripped and its arguments go on. The argument 3 does not catch the int 3,
    // which leaves by the last outlet.
    run_cases({
        {"messfilt int int", {{0, "5"}}, "o1: 5\no0: 5\n"},
        {"messfilt foo list 3",
         {{0, "foo 1 2"}, {0, "1 2"}, {0, "3"}, {0, "foo 7"}},
         "o0: 1 2 \no1: 1 2 \no3: 3\no0: 7\n"},
        {"messfilt bang float", {{0, "bang"}, {0, "1.5"}, {0, "baz"}}, "o0: bang\no1: 1.500000\no2: baz \n"},
    });
}

TEST_F(routing_e2e, select_cases)
{
    // A match sends only a bang, and the rest leave unchanged by the last outlet, apart from a
    // bang, which becomes "symbol bang". Without arguments sel starts at 0, and its right inlet
    // changes the value. Int arguments compare with the truncated input: 4.7 matches 4 and 3.9
    // matches 3, while 2.5 matches the float argument 2.5.
    run_cases({
        {"select 1 2.5",
         {{0, "2.5"}, {0, "1"}, {0, "bang"}, {0, "3"}},
         "o1: bang\no0: bang\no2: symbol bang \no2: 3\n"},
        {"sel",
         {{0, "0"}, {1, "4"}, {0, "4"}, {0, "4.7"}, {0, "5"}, {0, "foo"}},
         "o0: bang\no0: bang\no0: bang\no1: 5\no1: foo \n"},
        {"sel foo bar 3",
         {{0, "symbol bar"}, {0, "foo 1"}, {0, "3.9"}, {0, "baz 1"}, {0, "symbol x"}},
         "o1: bang\no0: bang\no2: bang\no3: baz 1 \no3: symbol x \n"},
    });
}

TEST_F(routing_e2e, gate_and_switch_cases)
{
    // Out of range choices differ between the two. For gate 3, -2 opens outlet 1 and 7 opens
    // outlet 3; for switch 3, -2 selects input 2, so the 6 passes and the 5 does not. Zero closes
    // the gate, 1.9 counts as 1, and a bang reports the current choice. A second argument sets the
    // starting choice.
    run_cases({
        {"gate 3",
         {{0, "-2"}, {1, "9"}, {0, "7"}, {1, "foo 8"}, {0, "bang"}, {0, "0"}, {1, "5"}},
         "o0: 9\no2: foo 8 \no0: 3\n"},
        {"gate", {{1, "4"}, {0, "1.9"}, {1, "4"}}, "o0: 4\n"},
        {"gate 2 2", {{1, "6"}}, "o1: 6\n"},
        {"switch 3",
         {{0, "-2"}, {2, "6"}, {1, "5"}, {0, "bang"}, {0, "3"}, {2, "1"}, {3, "2"}},
         "o0: 6\no0: 2\no0: 2\n"},
        {"switch 1 1", {{1, "1 2"}, {2, "3"}}, "o0: 1 2 \n"},
    });
}

TEST_F(routing_e2e, trigger_pack_unpack_swap_cases)
{
    // trigger and unpack fire from right to left. Values are converted to the type of their slot:
    // 2.9 sent to the int slot of "pack foo 1" is stored as 2, and a symbol in a number slot
    // becomes 0. Items beyond the last slot are ignored, as with the 7 in "9 8 7". For list, nth
    // counts from 1, so nth 0 and nth 4 of three items print nothing.
    run_cases({
        {"t b i f", {{0, "2.7"}}, "o2: 2.700000\no1: 2\no0: bang\n"},
        // "int" is a constant symbol: the message int without arguments, which print refuses.
        {"trigger int", {{0, "5"}}, "\u2022 error: print: missing arguments for message \"int\"\n"},
        {"t foo 3 2.5", {{0, "bang"}}, "o2: 2.500000\no1: 3\no0: foo \n"},
        {"t l s 9 #1",
         {{0, "foo 1"}, {0, "4"}, {0, "1.5 2"}},
         "o3: foo 1 \no2: 9\no1: foo 1 \no0: foo 1 \no3: 4\no2: 9\no1:  \no0: 4 \no3: 1.500000\no2: 9\no1:  "
         "1.500000 2 \no0: 1.500000 2 \n"},
        {"t", {{0, "3.5"}}, "o1: 3\no0: 3\n"},
        {"pack", {{1, "3"}, {0, "4"}}, "o0: 4 3 \n"},
        {"pack foo 1", {{0, "bang"}, {1, "2.9"}, {0, "bar"}}, "o0: foo 1 \no0: bar 2 \n"},
        {"list 1 2.5 x",
         {{0, "nth 0"}, {0, "nth 4"}, {0, "nth 2"}, {0, "nth 3"}, {1, "set 7 y"}, {0, "9"}},
         "o0: 2.500000\no0: x \no0: 9 7.000000 y \n"},
        {"pack i f", {{1, "symbol z"}, {0, "2.5"}, {0, "9 8 7"}}, "o0: 2 0.000000 \no0: 9 8.000000 \n"},
        {"unpack 0 0.5 foo",
         {{0, "7 8 9"}, {0, "bang"}, {0, "bar 1"}},
         "o2: 9\no1: 8.000000\no0: 7\no2: 9\no1: 8.000000\no0: 7\no1: 1.000000\no0: 0\n"},
        {"swap 5", {{0, "3"}, {1, "7"}, {0, "1.9"}}, "o1: 3\no0: 5\no1: 1\no0: 7\n"},
        {"fswap 1.5", {{0, "3"}}, "o1: 3.000000\no0: 1.500000\n"},
    });
}

TEST_F(routing_e2e, bag_cases)
{
    // The right inlet decides whether a number is added (nonzero) or removed (zero), and it starts
    // at zero, so the first 7 adds nothing. Duplicates are kept only with an argument. In the last
    // case cut sends and removes the oldest, 1; the bang then gives 3 and 2, newest first.
    run_cases({
        {"bag", {{0, "7"}, {0, "length"}, {1, "1"}, {0, "7"}, {0, "7"}, {0, "length"}}, "o0: 0\no0: 1\n"},
        {"bag x", {{1, "1"}, {0, "7"}, {0, "7"}, {0, "bang"}}, "o0: 7\no0: 7\n"},
        {"bag",
         {{1, "1"}, {0, "1"}, {0, "2"}, {0, "3"}, {0, "cut"}, {0, "bang"}, {1, "0"}, {0, "3"}, {0, "bang"}},
         "o0: 1\no0: 3\no0: 2\no0: 2\n"},
    });
}

TEST_F(routing_e2e, grab_takes_the_output_of_what_it_sends_to)
{
    t_object *g = box("grab");
    connect(g, 0, box("print o0"), 0);
    t_object *f = box("float 7");
    t_object *own = box("print own");
    // The right outlet leads to the object whose output is taken; the result comes back on outlet
    // 0. The cord from f to own is there to show that it is bypassed during the grab.
    connect(g, 1, f, 0);
    connect(f, 0, own, 0);
    qib::console_clear();
    send(g, "bang");
    EXPECT_EQ(text(), "o0: 7.000000\n");
    qib::console_clear();
    send(f, "bang");
    EXPECT_EQ(text(), "own: 7.000000\n"); // its own cords are back

    // A negative count: no result outlets, and the receiver's output goes nowhere meanwhile.
    t_object *none = box("grab -1");
    // The only outlet left is the one that sends to the receiver, so outlet 0 here is not a result
    // outlet.
    ASSERT_EQ(outlet_count(none), 1);
    connect(none, 0, f, 0);
    qib::console_clear();
    send(none, "3");
    EXPECT_EQ(text(), "");

    // By name: through the receivers of the name, or straight to another bound object.
    t_object *r = box("r gfoo");
    t_object *i = box("int 4");
    connect(r, 0, i, 0);
    connect(i, 0, box("print i"), 0);
    t_object *named = probe("grab 1 gfoo");
    // With a name given there is no sending outlet, only the one result outlet.
    ASSERT_EQ(outlet_count(named), 1);
    qib::console_clear();
    send(named, "bang");
    // The bang passes through r gfoo into int 4, whose 4 is taken before it can reach "print i".
    EXPECT_EQ(text(), "o0: 4\n");
    qib::console_clear();
    send(named, "set nobody");
    send(named, "bang");
    EXPECT_EQ(text(), "");
}

TEST_F(routing_e2e, send_receive_and_value_by_name)
{
    t_object *s = box("s foo");
    t_object *r1 = box("r foo");
    t_object *r2 = box("receive foo");
    connect(r1, 0, box("print a"), 0);
    connect(r2, 0, box("print b"), 0);
    qib::console_clear();
    send(s, "1 2");
    // The receive made last hears the message first.
    EXPECT_EQ(lines(), (std::vector<std::string>{"b: 1 2 ", "a: 1 2 "}));
    t_object *carrier = symbol_thing(gensym("foo"));
    ASSERT_NE(carrier, nullptr);
    freeobject(s);
    // Freeing the send must not unbind the name while receives still use it; only after both
    // receives are gone is it free.
    EXPECT_EQ(symbol_thing(gensym("foo")), carrier);
    qib::console_clear();
    typedmess(carrier, gensym("hello"), 0, nullptr); // as "; foo hello" does
    EXPECT_EQ(lines().size(), 2u);
    freeobject(r1);
    freeobject(r2);
    EXPECT_EQ(symbol_thing(gensym("foo")), nullptr);

    // A name bound to something else: the boxes become placeholders.
    qib::console_clear();
    // Bound by hand below, so foo now belongs to an object that is neither a send nor a receive.
    t_object *other = box("int");
    symbol_setthing(gensym("foo"), other);
    patcher_ = fileload("taken.pat", folder_);
    ASSERT_NE(patcher_, nullptr);
    EXPECT_EQ(text(),
              "\u2022 error: send: foo: already exists\n\u2022 error: receive: foo: already exists\n");
    for (t_box *b = static_cast<t_patcher *>(patcher_)->p_box; b; b = b->b_next)
        EXPECT_TRUE(b->b_bogus);
    qib::console_clear();
    EXPECT_EQ(box("v foo"), nullptr);
    EXPECT_EQ(text(), "\u2022 error: value: foo: already exists\n");
    // The refused boxes must not have touched the existing binding. It is cleared next by hand.
    EXPECT_EQ(symbol_thing(gensym("foo")), other);
    symbol_setthing(gensym("foo"), nullptr);

    // Values share one stored value; a later value with atoms replaces it.
    qib::console_clear();
    t_object *v1 = probe("v val 5");
    t_object *v2 = box("value val 1 2");
    connect(v2, 0, box("print v2"), 0);
    // Both bangs print 1 2, as the atoms of the second box replaced the 5 of the first. Storing
    // prints nothing, so each later line comes from a bang, sent to the other box except after
    // 2.5.
    send(v1, "bang");
    send(v2, "bang");
    send(v2, "symbol bar");
    send(v1, "bang");
    send(v1, "foo 3");
    send(v2, "bang");
    send(v1, "2.5");
    send(v1, "bang");
    EXPECT_EQ(text(), "o0: 1 2 \nv2: 1 2 \no0: symbol bar \nv2: foo 3 \no0: 2.500000\n");
    qib::console_clear();
    // A name is required, and a number does not serve as one.
    EXPECT_EQ(box("value"), nullptr);
    EXPECT_EQ(box("value 3"), nullptr);
    EXPECT_EQ(text(), "\u2022 error: value: new: missing or bad arguments\n"
                      "\u2022 error: value: new: missing or bad arguments\n");

    // An unnamed receive hears nothing until "set"; "set" with the empty symbol detaches it.
    t_object *sx = box("s bar");
    t_object *open = box("r");
    // A receive made without a name belongs to a class with an inlet, which it needs to be told
    // "set"; one made with a name has no inlet.
    EXPECT_FALSE(qib::class_of(open)->c_noinlet);
    EXPECT_TRUE(qib::class_of(box("r bar"))->c_noinlet);
    connect(open, 0, box("print open"), 0);
    qib::console_clear();
    send(sx, "1");
    EXPECT_EQ(text(), "");
    send(open, "set bar");
    send(sx, "2");
    t_atom empty;
    empty.a_type = A_SYM;
    empty.a_w.w_sym = gensym("");
    typedmess(open, ps_set, 1, &empty);
    send(sx, "3");
    EXPECT_EQ(text(), "open: 2\n");

    // "preset" outside a preset's storing does nothing.
    qib::console_clear();
    send(sx, "preset");
    EXPECT_EQ(text(), "");
}

TEST_F(routing_e2e, assist_texts_of_trigger_and_receive)
{
    // Fetches the assist method and lets it write into a local buffer. Here m is 1 for an inlet
    // and 2 for an outlet, and a is its index from the left.
    auto assist = [](t_object *x, long m, long a) {
        char s[256] = "";
        method f = zgetfn(x, ps_assist);
        EXPECT_NE(f, nullptr);
        if (f)
            qib::call_method<void *(void *, void *, long, long, char *)>(f, x, nullptr, m, a, s);
        return std::string(s);
    };
    t_object *t = box("t b 5 foo #1 l");
    EXPECT_EQ(assist(t, 1, 0), "Message to be Fanned to Multiple Outputs");
    std::vector<std::string> outs;
    for (long a = 0; a < 5; ++a)
        outs.push_back(assist(t, 2, a));
    // The order number is the outlet count minus the index: of five outlets, index 0 is "Output
    // Order 5", as the leftmost fires last. The constants 5 and foo are described by their type.
    EXPECT_EQ(outs, (std::vector<std::string>{"Output Order 5 (bang)", "Output Order 4 (int)",
                                              "Output Order 3 (symbol)", "Output Order 2 (anything)",
                                              "Output Order 1 (list)"}));
    EXPECT_EQ(assist(box("r"), 1, 0), "set Changes Receive Source (currently not assigned)");
    EXPECT_EQ(assist(box("r here"), 1, 0), "set Changes Receive Source (currently here)");
}

TEST_F(routing_e2e, preset_lines_of_pack_and_send)
{
    t_object *p = box("pack 1 2");
    t_object *s = box("s pre");
    t_object *r = box("r pre");
    t_object *q = box("pack 5 x");
    connect(r, 0, q, 0);
    t_binbuf *buf = binbuf_new();
    // While _preset is bound to a binbuf, a "preset" message makes an object store its state
    // there. It is unbound before the buffer is read and freed.
    symbol_setthing(gensym("_preset"), reinterpret_cast<t_object *>(buf));
    send(p, "preset");
    send(s, "preset");
    symbol_setthing(gensym("_preset"), nullptr);
    std::vector<t_atom> atoms;
    qib::binbuf_decode(buf, atoms);
    // Two records of six atoms, pack's at 0 to 5 and send's at 6 to 11.
    ASSERT_EQ(atoms.size(), 12u);
    EXPECT_EQ(atoms[0].a_w.w_obj, p);
    EXPECT_EQ(atoms[1].a_w.w_sym, gensym("pack"));
    EXPECT_EQ(atoms[2].a_w.w_sym, ps_list);
    EXPECT_EQ(atoms[4].a_w.w_long, 2);
    // The send stores itself as the target but the contents of the pack behind its receive: atom
    // 10 is the x of "pack 5 x". Its class is stored as "send", though the box was made as "s".
    EXPECT_EQ(atoms[6].a_w.w_obj, s);
    EXPECT_EQ(atoms[7].a_w.w_sym, gensym("send"));
    EXPECT_EQ(atoms[8].a_w.w_sym, ps_list);
    EXPECT_EQ(atoms[10].a_w.w_sym, gensym("x"));
    freeobject(buf);
}

TEST_F(routing_e2e, dblclick_pops_up_every_user_of_the_name)
{
    patcher_ = fileload("names.pat", folder_);
    ASSERT_NE(patcher_, nullptr) << text();
    auto *top = static_cast<t_patcher *>(patcher_);
    t_object *receive = nullptr;
    t_patcher *sub = nullptr;
    // Picks out the subpatcher and the receive in one pass. Boxes without an object are skipped.
    for (t_box *b = top->p_box; b; b = b->b_next) {
        if (b->b_firstin && ispatcher(b->b_firstin))
            sub = reinterpret_cast<t_patcher *>(b->b_firstin);
        else if (b->b_firstin && std::string(qib::class_of(b->b_firstin)->c_sym->s_name) == "receive")
            receive = b->b_firstin;
    }
    ASSERT_NE(receive, nullptr);
    ASSERT_NE(sub, nullptr);
    // The window has to start hidden, or the final check would prove nothing.
    ASSERT_FALSE(sub->p_wind->w_vis);
    qib::host::HeadlessHost *h = qib::host::headless();
    ASSERT_NE(h, nullptr);
    // The answer is set before the double click, because the popup is answered within that call.
    // Items count from 1, so 3 picks the send inside the subpatcher, and choosing it must show
    // that window.
    h->answer_popup(3);
    method m = zgetfn(receive, ps_dblclick);
    ASSERT_NE(m, nullptr);
    qib::call_method<void *(void *)>(m, receive);
    EXPECT_EQ(
        h->last_popup_items(),
        (std::vector<std::string>{"receive foo (names.pat)", "value foo (names.pat)", "send foo (sender)"}));
    EXPECT_TRUE(sub->p_wind->w_vis);
}

} // namespace
