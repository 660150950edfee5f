/*
 * Runs built-in objects end to end: box text makes an object, cords lead its outlets to print
 * objects, messages or steps of the manual clock drive it, and the console text is compared with
 * the expected lines. Because the whole text is compared in many places, the order of the lines
 * also pins the order in which outlets fire. Times given to run_until are absolute, so they keep
 * growing within a test.
 */
#include "objects_test.h"

#include <climits>

namespace {

using qib::test::ObjectsTest;

class objects_e2e : public ObjectsTest {};

TEST_F(objects_e2e, operator_cases)
{
    struct Case {
        const char *box;
        const char *right; // sent to the right inlet first, or null
        const char *left;
        const char *out; // console line of [print r]
    };
    // Int results wrap at 32 bits: 65536 * 65536 is 2^32, whose low 32 bits are 0. Dividing by 0
    // returns the left value, while a remainder by 0 is 0. Shift counts work modulo 32, so "<< 33"
    // shifts by 1. An int argument cuts float input (5.9 - 3 gives 2); a float argument such as
    // "4." keeps the fraction.
    const Case cases[] = {
        {"+ 5", nullptr, "3", "r: 8"},
        {"- 3", nullptr, "5.9", "r: 2"},
        {"* 3", nullptr, "-4", "r: -12"},
        {"+ 1", nullptr, "2147483647", "r: -2147483648"},
        {"* 65536", nullptr, "65536", "r: 0"},
        {"- 1", nullptr, "-2147483648", "r: 2147483647"},
        {"/ 0", nullptr, "7", "r: 7"},
        {"% 0", nullptr, "7", "r: 0"},
        {"/ 2", "-1", "-2147483648", "r: -2147483648"},
        {"% 2", "-1", "-2147483648", "r: 0"},
        {"/ 2", "0", "9", "r: 9"},
        {"/ 2", nullptr, "-7", "r: -3"},
        {"% 3", nullptr, "-7", "r: -1"},
        {"/ 4.", nullptr, "2", "r: 0.500000"},
        {"> 2.5", nullptr, "3", "r: 1"},
        {"<< 33", nullptr, "1", "r: 2"},
        {">> 1", nullptr, "-8", "r: -4"},
        {"& 6", nullptr, "3", "r: 2"},
        {"|| 0", nullptr, "0", "r: 0"},
        {"&& 2", nullptr, "3", "r: 1"},
        {"!= 1.", nullptr, "1", "r: 0"},
        {"+ foo", nullptr, "4", "r: 4"},
        {"% 2.5", nullptr, "bang", "r: 0.000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        qib::console_clear();
        t_object *op = box(c.box);
        t_object *pr = box("print r");
        ASSERT_NE(op, nullptr);
        connect(op, 0, pr, 0);
        // The right operand is stored without output, so it must arrive before the left one, which
        // triggers the result.
        if (c.right)
            send(op, c.right, 1);
        send(op, c.left);
        EXPECT_EQ(text(), std::string(c.out) + "\n");
    }
}

TEST_F(objects_e2e, integer_only_operators_refuse_floats)
{
    for (const char *t : {"& 1.5", "| 1.5", "&& 1.5", "|| 1.5", "<< 1.5", ">> 1.5"}) {
        qib::console_clear();
        EXPECT_EQ(box(t), nullptr) << t;
        // The error names just the operator, so "<< 1.5" is cut at its space to "<<".
        std::string name(t, std::strchr(t, ' '));
        EXPECT_EQ(text(), "\u2022 error: " + name + ": int only\n");
    }
}

TEST_F(objects_e2e, value_objects)
{
    t_object *i = box("int 5");
    t_object *p = box("print v");
    connect(i, 0, p, 0);
    send(i, "bang");
    send(i, "-2.7");
    send(i, "9", 1);
    send(i, "bang");
    EXPECT_EQ(text(), "v: 5\nv: -2\nv: 9\n");

    qib::console_clear();
    t_object *b = box("b");
    t_object *l = box("print left");
    t_object *r = box("print right");
    connect(b, 0, l, 0);
    connect(b, 1, r, 0);
    // A request for 100 outlets is capped at 40.
    EXPECT_EQ(outlet_count(box("bangbang 100")), 40);
    send(b, "bang");
    EXPECT_EQ(text(), "right: bang\nleft: bang\n");

    qib::console_clear();
    t_object *acc = box("accum 2");
    t_object *pa = box("print a");
    connect(acc, 0, pa, 0);
    // The third inlet multiplies the stored value: 2 * 1.5 = 3. The int accum later turns -2.5
    // into -3, where a cut toward zero would give -2.
    send(acc, "1.5", 2);
    send(acc, "bang");
    send(acc, "-2.5");
    t_object *facc = box("accum 0.");
    connect(facc, 0, pa, 0);
    send(facc, "-2.5");
    EXPECT_EQ(text(), "a: 3\na: -3\na: -2.500000\n");
}

TEST_F(objects_e2e, change_modes)
{
    // In "+" mode the left outlet reports a rise as 1 instead of passing the number. From 0, 5 is
    // a rise and also leaves zero (middle outlet); 3 is a fall and its repeat no change, so both
    // are silent; 0 fires the right outlet. "set 7" stores silently, so the 7 after it is no
    // change.
    t_object *c = box("change 0 +");
    t_object *l = box("print l");
    t_object *m = box("print m");
    t_object *r = box("print r");
    connect(c, 0, l, 0);
    connect(c, 1, m, 0);
    connect(c, 2, r, 0);
    send(c, "5");
    send(c, "3");
    send(c, "3");
    send(c, "0");
    send(c, "set 7");
    send(c, "7");
    EXPECT_EQ(text(), "m: 1\nl: 1\nr: 1\n");
}

TEST_F(objects_e2e, random_is_repeatable_from_a_seed)
{
    auto draw = [&](const char *t) {
        qib::console_clear();
        t_object *rnd = box(t);
        t_object *p = box("print n");
        connect(rnd, 0, p, 0);
        for (int k = 0; k < 5; ++k)
            send(rnd, "bang");
        return text();
    };
    std::string a = draw("random 100 7");
    EXPECT_EQ(a, draw("random 100 7"));
    // A range of 1 leaves 0 as the sole possible value, since draws lie below the range.
    EXPECT_EQ(draw("random 1"), "n: 0\nn: 0\nn: 0\nn: 0\nn: 0\n");
}

TEST_F(objects_e2e, print_formats)
{
    t_object *p = box("print 5");
    send(p, "1 2.5 foo");
    send(p, "hello 3");
    send(p, "1.5");
    EXPECT_EQ(lines(), (std::vector<std::string>{"5: 1 2.500000 foo ", "5: hello 3 ", "5: 1.500000"}));
}

TEST_F(objects_e2e, metro_delay_and_timer)
{
    t_object *m = box("metro 100");
    t_object *p = box("print tick");
    connect(m, 0, p, 0);
    send(m, "bang");
    // The first tick comes with the bang at 0 and the tenth at 900.
    run_until(950);
    EXPECT_EQ(lines().size(), 10u);
    send(m, "stop");
    run_until(1200);
    EXPECT_EQ(lines().size(), 10u);

    qib::console_clear();
    t_object *d = box("delay 100");
    t_object *pd = box("print d");
    connect(d, 0, pd, 0);
    send(d, "bang");
    run_until(1250);
    // The first bang was due at 1300 and this one is due at 1350, so silence at 1340 shows that
    // the earlier one was dropped.
    send(d, "bang"); // restarts: one bang, 100 ms after this one
    run_until(1340);
    EXPECT_TRUE(lines().empty());
    run_until(1360);
    EXPECT_EQ(text(), "d: bang\n");

    qib::console_clear();
    t_object *t = box("timer");
    t_object *pt = box("print t");
    connect(t, 0, pt, 0);
    send(t, "bang");
    run_until(1400);
    send(t, "bang", 1);
    EXPECT_EQ(text(), "t: 40.000000\n");
}

TEST_F(objects_e2e, line_ramps_in_grains)
{
    t_object *l = box("line");
    t_object *p = box("print v");
    t_object *e = box("print end");
    connect(l, 0, p, 0);
    connect(l, 1, e, 0);
    // Values come every 20 ms, starting at once, so the 1000 ms ramp has 50 steps of 0.2. By 979
    // the 49th, 9.8, has printed as 9; the 50th reaches 10 at 980, together with the end bang.
    send(l, "10 1000");
    EXPECT_EQ(text(), "v: 0\n");
    run_until(979);
    std::vector<std::string> got = lines();
    EXPECT_EQ(got.size(), 49u);
    EXPECT_EQ(got.back(), "v: 9");
    run_until(981);
    got = lines();
    ASSERT_EQ(got.size(), 51u);
    EXPECT_EQ(got[49], "v: 10");
    EXPECT_EQ(got[50], "end: bang");

    qib::console_clear();
    send(l, "5");
    run_until(1100);
    EXPECT_EQ(text(), "v: 5\n");
}

TEST_F(objects_e2e, pipe_delays_flushes_and_clears)
{
    t_object *pp = box("pipe 100");
    t_object *p = box("print p");
    connect(pp, 0, p, 0);
    send(pp, "1");
    run_until(10);
    send(pp, "2");
    send(pp, "3");
    run_until(105);
    EXPECT_EQ(text(), "p: 1\n");
    run_until(115);
    EXPECT_EQ(text(), "p: 1\np: 2\np: 3\n");

    qib::console_clear();
    send(pp, "1");
    send(pp, "2");
    send(pp, "3");
    send(pp, "flush");
    EXPECT_EQ(text(), "p: 3\np: 2\np: 1\n");
    send(pp, "4");
    send(pp, "clear");
    run_until(400);
    EXPECT_EQ(lines().size(), 3u);

    // The last argument is the delay; the three before it get an outlet each, and the delay adds a
    // fourth inlet.
    t_object *typed = box("pipe 1 2.5 x 100");
    EXPECT_EQ(outlet_count(typed), 3);
    EXPECT_EQ(inlet_count(typed), 4);
}

} // namespace

namespace {

class objects_e2e_events : public qib::test::ObjectsTest {};

TEST_F(objects_e2e_events, error_object_relays_console_errors)
{
    t_object *e = box("error 1");
    t_object *p = box("print err");
    connect(e, 0, p, 0);
    // The relay splits the line into typed atoms behind the word "error", which is why 2.5 prints
    // as 2.500000 in the next case.
    qib_error("foo: bad thing 3");
    qib_error("gain 2.5 -1");
    send(e, "0.5"); // truncated: off
    qib_error("not relayed");
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"\u2022 error: foo: bad thing 3", "err: error foo: bad thing 3 ",
                                        "\u2022 error: gain 2.5 -1", "err: error gain 2.500000 -1 ",
                                        "\u2022 error: not relayed"}));
}

TEST_F(objects_e2e_events, key_objects_send_modifiers_code_then_character)
{
    t_object *k = box("key");
    t_object *pk = box("print key");
    t_object *pc = box("print code");
    t_object *pm = box("print mod");
    connect(k, 0, pk, 0);
    connect(k, 1, pc, 0);
    connect(k, 2, pm, 0);
    box("keyup");
    qib::objects::key_event(true, 256, 12, 97);
    // A release must not reach the key object, so it adds no second set of lines.
    qib::objects::key_event(false, 0, 12, 97);
    EXPECT_EQ(text(), "mod: 256\ncode: 12\nkey: 97\n");
}

} // namespace
