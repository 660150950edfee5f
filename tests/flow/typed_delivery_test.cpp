// Typed cords that call the object behind an inlet directly, and the quick road of the sends
// (taken only inside a recovery scope): what arrives is the same on either road.
#include "flow_test.h"
#include "flow/send_inline.h"

namespace qib::test {
namespace {

class typed_delivery : public FlowTest {};

// An "intrec" with inlet 1 (int, calls in1), inlet 2 (float, calls ft2) and a plain inlet 3 that
// passes everything to the object.
Recorder *with_inlets(const char *name)
{
    Recorder *x = recorder(name);
    inlet_new(x, nullptr);
    floatin(x, 2);
    intin(x, 1);
    return x;
}

struct Case {
    const char *type; // the outlet's type
    long inlet;       // 1 in1, 2 ft2, 3 plain
    std::vector<std::string> log;
};

// Road 0 and 1: the outlet calls; 2: the inline sends; 3: the tail sends.
void send_all(t_outlet *o, const char *type, int road)
{
    std::string t = type;
    if (road == 3) {
        if (t == "bang")
            tail_send_bang(o);
        else if (t == "int")
            tail_send_int(o, -7);
        else
            tail_send_float(o, 2.5);
        return;
    }
    const bool inline_road = road == 2;
    if (t == "bang")
        inline_road ? send_bang(o) : outlet_bang(o);
    else if (t == "int")
        inline_road ? send_int(o, -7) : outlet_int(o, -7);
    else
        inline_road ? send_float(o, 2.5) : outlet_float(o, 2.5);
}

TEST_F(typed_delivery, each_typed_cord_delivers_what_its_inlet_would_on_both_roads)
{
    const Case cases[] = {
        {"int", 1, {"x in1 -7"}},  {"int", 2, {"x ft2 -7.000000"}},  {"int", 3, {"x int -7"}},
        {"float", 1, {"x in1 2"}}, {"float", 2, {"x ft2 2.500000"}}, {"float", 3, {"x float 2.500000"}},
        {"bang", 3, {"x bang"}},   {"int", 0, {"x int -7"}},
    };
    for (const Case &c : cases)
        for (int road = 0; road < 4; ++road) {
            SCOPED_TRACE(std::string(c.type) + " into inlet " + std::to_string(c.inlet) + " road " +
                         std::to_string(road));
            Recorder *src = recorder("src");
            Recorder *x = with_inlets("x");
            t_outlet *o = outlet_new(src, c.type);
            ASSERT_EQ(outlet_add(o, inlet_nth(x, c.inlet)), 0);
            if (road == 0) {
                send_all(o, c.type, 0); // no scope: the slow road
            } else {
                RecoveryScope scope;
                send_all(o, c.type, road);
            }
            EXPECT_EQ(take_log(), c.log);
            freeobject(src);
            freeobject(x);
        }
}

TEST_F(typed_delivery, several_cords_are_served_newest_first_on_every_road)
{
    Recorder *src = recorder("src");
    Recorder *a = recorder("a");
    Recorder *b = recorder("b");
    t_outlet *o = intout(src);
    outlet_add(o, a);
    outlet_add(o, inlet_nth(b, 0));
    const std::vector<std::string> want{"b int -7", "a int -7"};
    for (int road = 0; road < 4; ++road) {
        SCOPED_TRACE(road);
        if (road == 0) {
            send_all(o, "int", 0);
        } else {
            RecoveryScope scope;
            send_all(o, "int", road);
        }
        EXPECT_EQ(take_log(), want);
    }
    freeobject(src);
    freeobject(a);
    freeobject(b);
}

TEST_F(typed_delivery, an_inlet_sent_elsewhere_takes_its_cords_along)
{
    Recorder *src = recorder("src");
    Recorder *a = recorder("a");
    Recorder *b = recorder("b");
    t_inlet *in = c_inlet_new(a, a, ps_int, ps_in1);
    t_outlet *o = intout(src);
    outlet_add(o, in);
    RecoveryScope scope;
    outlet_int(o, 1);
    inlet_to(in, b);
    outlet_int(o, 2);
    send_int(o, 3);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"a in1 1", "b in1 2", "b in1 3"}));
    freeobject(src);
    freeobject(a);
    freeobject(b);
}

TEST_F(typed_delivery, the_quick_road_checks_the_stack_and_stops_an_abandoned_chain)
{
    Recorder *src = recorder("src");
    Recorder *r = recorder("r");
    t_outlet *o = intout(src);
    outlet_add(o, r);
    outlet_add(o, r); // twice: the second delivery must not happen once the chain is abandoned
    console_clear();
    {
        RecoveryScope scope;
        stack_limit_override(static_cast<std::uintptr_t>(-1) / 2); // every check reports low
        EXPECT_EQ(send_int(o, 1), nullptr);
        EXPECT_EQ(outlet_int(o, 2), nullptr);
        EXPECT_TRUE(send_aborted());
        stack_limit_override(0);
        EXPECT_EQ(send_int(o, 3), nullptr); // still abandoned until the scope closes
    }
    EXPECT_FALSE(send_aborted());
    EXPECT_TRUE(take_log().empty());
    {
        RecoveryScope scope;
        EXPECT_NE(send_int(o, 4), nullptr);
    }
    EXPECT_EQ(take_log(), (std::vector<std::string>{"r int 4", "r int 4"}));
    sched_restart();
    alerts_clear();
    freeobject(src);
    freeobject(r);
}

} // namespace
} // namespace qib::test
