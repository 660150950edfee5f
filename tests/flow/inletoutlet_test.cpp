// Connections, typed and untyped sends, inlet translation, list distribution, and what
// freeing either end of a cord does.
#include "flow_test.h"

namespace qib::test {
namespace {

class inlets_outlets : public FlowTest {};

t_atom L(long v)
{
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = static_cast<t_atom_long>(v);
    return a;
}
t_atom F(double v)
{
    t_atom a;
    a.a_type = A_FLOAT;
    a.a_w.w_float = static_cast<float>(v);
    return a;
}
t_atom S(const char *s)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = gensym(s);
    return a;
}

// An "intrec" with inlet 1 (int, calls in1) and inlet 2 (float, calls ft2), made right to left.
Recorder *with_two_inlets(const char *name)
{
    Recorder *x = recorder(name, "intrec");
    floatin(x, 2);
    intin(x, 1);
    return x;
}

TEST_F(inlets_outlets, typed_and_untyped_sends_reach_their_methods)
{
    Recorder *src = recorder("src");
    Recorder *r = recorder("r");
    t_outlet *ints = intout(src), *floats = floatout(src), *bangs = bangout(src),
             *any = outlet_new(src, nullptr);
    for (t_outlet *o : {ints, floats, bangs, any})
        ASSERT_EQ(outlet_add(o, r), 0);
    EXPECT_NE(outlet_int(ints, -7), nullptr);
    outlet_float(floats, 1.5);
    outlet_bang(bangs);
    outlet_int(any, 3);
    outlet_float(any, 2.5);
    outlet_bang(any);
    t_atom av[] = {L(1), F(2.5), S("x")};
    outlet_list(any, nullptr, 3, av);
    outlet_anything(any, gensym("set"), 2, av);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"r int -7", "r float 1.500000", "r bang", "r int 3",
                                                    "r float 2.500000", "r bang", "r list 1 2.500000 x",
                                                    "r set 1 2.500000"}));
    EXPECT_EQ(outlet_count(src), 4);
    EXPECT_EQ(outlet_nth(src, 0), any); // made last, so first in the chain
    EXPECT_EQ(outlet_nth(src, 3), ints);
    EXPECT_EQ(outlet_nth(src, 4), nullptr);
    EXPECT_EQ(outlet_ordinal(ints), 3);
    freeobject(src);
    freeobject(r);
}

TEST_F(inlets_outlets, untyped_int_to_float_only_object_is_not_understood)
{
    Recorder *src = recorder("src");
    Recorder *f = recorder("f", "floatrec");
    t_outlet *o = outlet_new(src, nullptr);
    outlet_add(o, f);
    outlet_int(o, 4);
    EXPECT_EQ(lines(), std::vector<std::string>{"• error: floatrec: doesn't understand \"int\""});
    EXPECT_TRUE(take_log().empty());
    freeobject(src);
    freeobject(f);
}

TEST_F(inlets_outlets, inlets_translate_int_and_float)
{
    Recorder *src = recorder("src");
    Recorder *x = with_two_inlets("x");
    EXPECT_EQ(inlet_count(x), 3);
    EXPECT_EQ(inlet_nth(x, 0), x);
    EXPECT_EQ(inlet_nth(x, 3), nullptr);
    EXPECT_EQ(inlet_ordinal(inlet_nth(x, 2)), 1);
    t_outlet *o = outlet_new(src, nullptr);
    outlet_add(o, inlet_nth(x, 1)); // int inlet
    outlet_add(o, inlet_nth(x, 2)); // float inlet
    outlet_float(o, 2.9);
    outlet_float(o, -2.9);
    outlet_int(o, 5);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"x ft2 2.900000", "x in1 2", "x ft2 -2.900000",
                                                    "x in1 -2", "x ft2 5.000000", "x in1 5"}));
    freeobject(src);
    freeobject(x);
}

TEST_F(inlets_outlets, out_of_range_inlet_number_is_refused)
{
    Recorder *x = recorder("x");
    EXPECT_EQ(intin(x, 10), nullptr);
    EXPECT_EQ(floatin(x, 0), nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{"• external object error:", "inlet 10 out of range",
                                                 "• external object error:", "inlet 0 out of range"}));
    freeobject(x);
}

TEST_F(inlets_outlets, lists_are_distributed_to_inlets_then_the_object)
{
    struct Case {
        std::vector<t_atom> atoms;
        std::vector<std::string> want;
    };
    std::vector<Case> cases = {
        {{L(1), L(2), L(3)}, {"x in1 2", "x ft2 3.000000", "x int 1"}},
        {{S("foo"), L(2), L(3)}, {"x in1 2", "x ft2 3.000000"}},
        {{L(1), S("skip"), F(3.5)}, {"x ft2 3.500000", "x int 1"}},
        {{L(1), L(2), L(3), L(4)}, {"x in1 2", "x ft2 3.000000", "x int 1"}},
        {{}, {}},
    };
    Recorder *src = recorder("src");
    Recorder *x = with_two_inlets("x");
    t_outlet *o = listout(src);
    outlet_add(o, x);
    for (auto &k : cases) {
        outlet_list(o, nullptr, static_cast<short>(k.atoms.size()), k.atoms.data());
        EXPECT_EQ(take_log(), k.want);
    }
    freeobject(src);
    freeobject(x);
}

TEST_F(inlets_outlets, connecting_twice_warns_and_connects_twice)
{
    Recorder *src = recorder("src");
    Recorder *r = recorder("r");
    t_outlet *o = intout(src);
    EXPECT_EQ(outlet_canadd(o, r), 1);
    outlet_add(o, r);
    EXPECT_EQ(outlet_canadd(o, r), 0);
    EXPECT_EQ(outlet_add(o, r), 0);
    EXPECT_EQ(lines(), std::vector<std::string>{"• warning: outlet_add: already in table"});
    outlet_int(o, 1);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"r int 1", "r int 1"}));
    freeobject(src);
    freeobject(r);
}

TEST_F(inlets_outlets, typed_outlet_refused_by_mismatched_inlet)
{
    Recorder *src = recorder("src");
    Recorder *r = recorder("r");
    t_inlet *bangonly = inlet_new(r, "bang");
    t_outlet *o = intout(src);
    EXPECT_EQ(outlet_canadd(o, bangonly), 0);
    EXPECT_EQ(outlet_add(o, bangonly), 1);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"• error: can't connect (rec) to (rec)", "(doesn't match 'int)"}));
    EXPECT_EQ(outlet_get(o), nullptr);
    // A list outlet may feed an int inlet; a float outlet an int inlet.
    Recorder *x = with_two_inlets("x");
    EXPECT_EQ(outlet_add(listout(src), inlet_nth(x, 1)), 0);
    EXPECT_EQ(outlet_add(floatout(src), inlet_nth(x, 1)), 0);
    freeobject(src);
    freeobject(r);
    freeobject(x);
}

TEST_F(inlets_outlets, freeing_a_receiver_removes_every_cord_into_it)
{
    Recorder *src = recorder("src");
    Recorder *x = with_two_inlets("x");
    Recorder *keep = recorder("keep");
    t_outlet *o = intout(src), *u = outlet_new(src, nullptr);
    outlet_add(o, keep);
    outlet_add(o, x);
    outlet_add(o, inlet_nth(x, 1));
    outlet_add(u, inlet_nth(x, 2));
    outlet_add(u, x);
    freeobject(x);
    outlet_int(o, 9);
    outlet_int(u, 9);
    EXPECT_EQ(take_log(), std::vector<std::string>{"keep int 9"});
    EXPECT_EQ(outlet_get(u), nullptr);
    EXPECT_TRUE(lines().empty()) << text();
    // Freeing the sender takes its cords with it; the receiver stays usable.
    freeobject(src);
    outlet_int(outlet_new(keep, nullptr), 1);
    freeobject(keep);
}

// Thousands of receivers, each reached by its own sender and all of them by one fan-in outlet,
// taken away in a scattered order by every road (a cord removed, a receiver freed, a sender
// freed): what remains still delivers, and nothing is reported missing.
TEST_F(inlets_outlets, many_receivers_keep_their_cords_through_scattered_removals)
{
    constexpr int kN = 3000;
    Recorder *hub = recorder("hub");
    t_outlet *fan = intout(hub);
    std::vector<Recorder *> srcs, recs;
    std::vector<t_outlet *> outs;
    for (int k = 0; k < kN; ++k) {
        srcs.push_back(recorder("s"));
        outs.push_back(intout(srcs.back()));
        recs.push_back(with_two_inlets(k % 2 ? "odd" : "even"));
        // Every receiver is reached at its object and at an inlet; both from its own sender.
        ASSERT_EQ(outlet_add(outs.back(), recs.back()), 0);
        ASSERT_EQ(outlet_add(outs.back(), inlet_nth(recs.back(), 1)), 0);
        ASSERT_EQ(outlet_add(fan, recs.back()), 0);
    }
    // A fixed scatter: a stride through the indexes coprime with kN.
    std::vector<int> order;
    for (int k = 0; k < kN; ++k)
        order.push_back(static_cast<int>((static_cast<long>(k) * 1667) % kN));
    std::vector<bool> gone(kN, false);
    std::vector<int> how(kN, -1);
    auto order_case = [&how](int k) { return how[static_cast<std::size_t>(k)]; };
    for (int n = 0; n < kN / 2; ++n) {
        const int k = order[static_cast<std::size_t>(n)];
        how[static_cast<std::size_t>(k)] = n % 3;
        switch (n % 3) {
        case 0: // the receiver freed: every cord into it goes
            freeobject(recs[static_cast<std::size_t>(k)]);
            gone[static_cast<std::size_t>(k)] = true;
            break;
        case 1: // its cords taken away one by one
            outlet_rm(fan, recs[static_cast<std::size_t>(k)]);
            outlet_rm(outs[static_cast<std::size_t>(k)], inlet_nth(recs[static_cast<std::size_t>(k)], 1));
            outlet_rm(outs[static_cast<std::size_t>(k)], recs[static_cast<std::size_t>(k)]);
            gone[static_cast<std::size_t>(k)] = true;
            break;
        default: // its sender freed, then the fan-in cord removed
            freeobject(srcs[static_cast<std::size_t>(k)]);
            srcs[static_cast<std::size_t>(k)] = nullptr;
            outlet_rm(fan, recs[static_cast<std::size_t>(k)]);
            gone[static_cast<std::size_t>(k)] = true;
            break;
        }
    }
    EXPECT_TRUE(lines().empty()) << text();
    take_log();
    outlet_int(fan, 5);
    const auto log = take_log();
    EXPECT_EQ(log.size(), static_cast<std::size_t>(kN - kN / 2));
    for (int k = 0; k < kN; ++k) {
        if (gone[static_cast<std::size_t>(k)])
            continue;
        outlet_int(outs[static_cast<std::size_t>(k)], k);
        const std::string who = k % 2 ? "odd" : "even";
        ASSERT_EQ(take_log(), (std::vector<std::string>{who + " in1 " + std::to_string(k),
                                                        who + " int " + std::to_string(k)}))
            << k;
    }
    // Whatever is left goes with its senders and receivers.
    freeobject(hub);
    for (int k = 0; k < kN; ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (srcs[i])
            freeobject(srcs[i]);
        if (!(gone[i] && order_case(k) == 0))
            freeobject(recs[i]);
    }
    EXPECT_TRUE(lines().empty()) << text();
}

// Three senders reach one receiver; whichever of them goes, by its cord removed or by the sender
// freed, the other two still deliver, and freeing the receiver then takes their cords.
TEST_F(inlets_outlets, a_receiver_keeps_its_other_senders_whichever_one_goes)
{
    for (int gone = 0; gone < 3; ++gone)
        for (bool free_sender : {false, true}) {
            SCOPED_TRACE(std::to_string(gone) + (free_sender ? " freed" : " removed"));
            Recorder *r = recorder("r");
            std::vector<Recorder *> srcs;
            std::vector<t_outlet *> outs;
            for (int k = 0; k < 3; ++k) {
                srcs.push_back(recorder("s"));
                outs.push_back(intout(srcs.back()));
                ASSERT_EQ(outlet_add(outs.back(), r), 0);
            }
            const auto g = static_cast<std::size_t>(gone);
            if (free_sender) {
                freeobject(srcs[g]);
                srcs[g] = nullptr;
            } else {
                outlet_rm(outs[g], r);
            }
            for (std::size_t k = 0; k < 3; ++k)
                if (srcs[k])
                    outlet_int(outs[k], static_cast<t_atom_long>(k));
            std::vector<std::string> want;
            for (std::size_t k = 0; k < 3; ++k)
                if (k != g)
                    want.push_back("r int " + std::to_string(k));
            EXPECT_EQ(take_log(), want);
            freeobject(r);
            for (std::size_t k = 0; k < 3; ++k)
                if (srcs[k]) {
                    EXPECT_EQ(outlet_get(outs[k]), nullptr);
                    freeobject(srcs[k]);
                }
            EXPECT_TRUE(lines().empty()) << text();
        }
}

// An inlet whose receiver is not its owner: its owner is still found (its number, the owner's
// count), through a change of receiver too, and freeing the owner takes it. An inlet leading out
// through an outlet is seen from that outlet while it lives, and no longer once it is freed.
TEST_F(inlets_outlets, inlets_for_another_receiver_keep_their_owner_and_chain)
{
    Recorder *owner = recorder("owner");
    Recorder *a = recorder("a");
    Recorder *b = recorder("b");
    intin(owner, 1);
    t_inlet *in = inlet_append(owner, a, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(inlet_count(owner), 3);
    EXPECT_EQ(inlet_ordinal(in), 1);
    Recorder *src = recorder("src");
    t_outlet *o = intout(src);
    ASSERT_EQ(outlet_add(o, in), 0);
    outlet_int(o, 4);
    inlet_to(in, b);
    EXPECT_EQ(inlet_ordinal(in), 1);
    outlet_int(o, 5);
    inlet_to(in, owner); // the receiver is now the owner itself
    EXPECT_EQ(inlet_ordinal(in), 1);
    outlet_int(o, 6);
    inlet_to(in, a);
    EXPECT_EQ(inlet_ordinal(in), 1);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"a int 4", "b int 5", "owner int 6"}));
    freeobject(owner);
    outlet_int(o, 7);
    EXPECT_TRUE(take_log().empty());
    EXPECT_EQ(outlet_get(o), nullptr);

    // A chained inlet: what reaches it leaves through the outlet, whose type it passes on.
    Recorder *box = recorder("box");
    t_outlet *down = outlet_new(box, nullptr);
    t_inlet *ch = inlet_append(box, down, nullptr, nullptr);
    inlet_chain(ch);
    ASSERT_EQ(outlet_add(o, ch), 0);
    ASSERT_EQ(outlet_add(down, a), 0);
    EXPECT_EQ(outlet_s2(down, ps_int), 1);
    outlet_int(o, 8);
    EXPECT_EQ(take_log(), std::vector<std::string>{"a int 8"});
    freeobject(ch);
    EXPECT_EQ(outlet_s2(down, ps_int), 0);
    EXPECT_EQ(outlet_get(o), nullptr);
    EXPECT_TRUE(lines().empty()) << text();
    for (Recorder *x : {box, src, a, b})
        freeobject(x);
}

TEST_F(inlets_outlets, removing_a_missing_cord_is_a_check_failure)
{
    Recorder *src = recorder("src");
    Recorder *r = recorder("r");
    t_outlet *o = intout(src);
    outlet_rm(o, r);
    EXPECT_EQ(lines(), std::vector<std::string>{"• check failed: outlet_rm: wasn't in table"});
    outlet_add(o, r);
    outlet_rm(o, r);
    outlet_int(o, 1);
    EXPECT_TRUE(take_log().empty());
    freeobject(src);
    freeobject(r);
}

TEST_F(inlets_outlets, a_typed_outlet_falls_back_to_dispatch_when_the_receiver_has_no_such_method)
{
    // Accepted by outlet_canadd through "anything"; delivered through it too.
    Recorder *src = recorder("src");
    Recorder *f = recorder("f", "floatrec");
    Recorder *r = recorder("r");
    t_outlet *o = bangout(src);
    outlet_add(o, f);
    outlet_bang(o);
    EXPECT_EQ(lines(), std::vector<std::string>{"• error: floatrec: doesn't understand \"bang\""});
    t_inlet *any = inlet_new(r, nullptr);
    outlet_add(o, any);
    console_clear();
    outlet_rm(o, f);
    outlet_bang(o);
    EXPECT_EQ(take_log(), std::vector<std::string>{"r bang"});
    freeobject(src);
    freeobject(f);
    freeobject(r);
}

TEST_F(inlets_outlets, stdfloat_truncates_toward_zero)
{
    Recorder *x = recorder("x", "intrec");
    stdfloat(x, 2.9);
    stdfloat(x, -2.9);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"x int 2", "x int -2"}));
    freeobject(x);
}

TEST_F(inlets_outlets, printobject_lists_outlets_and_inlets)
{
    Recorder *x = with_two_inlets("x");
    intout(x);
    outlet_new(x, nullptr);
    printobject(x);
    EXPECT_EQ(lines(), (std::vector<std::string>{"outlet (nil)", "outlet int", "inlet int", "inlet float"}));
    freeobject(x);
}

// ---- Proxies ----

struct Owner {
    t_object ob;
    long inletnum;
    void *p1, *p2;
    std::vector<long> seen;
    bool nest;
};

t_messlist *s_owner_class = nullptr;

void *owner_int(Owner *x, long n)
{
    x->seen.push_back(x->inletnum * 100 + proxy_getinlet(&x->ob));
    if (x->nest && n == 1) {
        x->nest = false;
        typedmess(x->p2, ps_int, 0, nullptr); // goes through the int method below
        t_atom a = L(2);
        typedmess(x->p2, ps_int, 1, &a);
        x->seen.push_back(x->inletnum * 100 + proxy_getinlet(&x->ob));
    }
    return nullptr;
}

Owner *owner_new(bool with_int = true)
{
    static t_messlist *noint = nullptr;
    t_messlist **slot = with_int ? &s_owner_class : &noint;
    if (!*slot) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym(with_int ? "owner" : "ownernoint"), nullptr, sizeof(Owner), 0, 0);
        if (with_int)
            addint(reinterpret_cast<method>(owner_int));
        c_install(slot);
    }
    auto *x = static_cast<Owner *>(c_newobject(*slot));
    new (&x->seen) std::vector<long>();
    x->inletnum = 77;
    x->p2 = proxy_new(x, 2, &x->inletnum);
    x->p1 = proxy_new(x, 1, &x->inletnum);
    return x;
}

void owner_free(Owner *x)
{
    freeobject(x->p1);
    freeobject(x->p2);
    x->seen.~vector();
    freeobject(x);
}

class proxy : public FlowTest {};

TEST_F(proxy, inlet_number_is_set_during_the_call_and_restored)
{
    Owner *x = owner_new();
    EXPECT_EQ(x->inletnum, 0);
    x->inletnum = 5;
    EXPECT_EQ(proxy_getinlet(&x->ob), 0);
    t_atom a = L(9);
    typedmess(x->p2, ps_int, 1, &a);
    EXPECT_EQ(x->seen, std::vector<long>{202});
    EXPECT_EQ(x->inletnum, 5);
    owner_free(x);
}

TEST_F(proxy, nested_pass_sees_its_own_number_then_the_outer_one)
{
    Owner *x = owner_new();
    x->nest = true;
    t_atom a = L(1);
    typedmess(x->p1, ps_int, 1, &a);
    // outer (1), inner through proxy 2, outer again after the inner returned.
    ASSERT_EQ(x->seen.size(), 3u);
    EXPECT_EQ(x->seen[0], 101);
    EXPECT_EQ(x->seen[1] / 100, 2);
    EXPECT_EQ(x->seen[2], 101);
    EXPECT_EQ(x->inletnum, 0);
    owner_free(x);
}

TEST_F(proxy, missing_owner_method_is_reported_and_field_restored)
{
    Owner *x = owner_new(false);
    x->inletnum = 3;
    t_atom a = L(1);
    typedmess(x->p1, ps_int, 1, &a);
    EXPECT_EQ(lines(), std::vector<std::string>{"• error: ownernoint doesn't understand \"int\""});
    EXPECT_EQ(x->inletnum, 3);
    owner_free(x);
}

TEST_F(proxy, thread_stack_grows_and_pops_the_callers_newest_entry)
{
    t_threadstack *ts = threadstack_new(2);
    for (int i = 0; i < 20; ++i)
        threadstack_push(ts);
    void **base = nullptr;
    EXPECT_EQ(threadstack_stack(ts, &base), 20);
    for (int i = 0; i < 20; ++i)
        threadstack_pop(ts);
    void *top = nullptr;
    EXPECT_EQ(threadstack_top(ts, &top), 0);
    threadstack_pop(ts); // empty: nothing happens
    threadstack_free(ts);
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

class outlet_walks : public FlowTest {};

struct CallWalk {
    t_outlet *o;
    std::vector<void *> seen;
    void *drop; // the receiver whose cord the first call takes away
};

void *call_and_drop(CallWalk *w, void *receiver)
{
    w->seen.push_back(receiver);
    if (w->drop) {
        outlet_rm(w->o, w->drop);
        w->drop = nullptr;
    }
    return nullptr;
}

// A function called for each receiver of an outlet, outside any send, that takes away the cord
// the walk would visit next: the walk steps over it to the one after.
TEST_F(outlet_walks, a_call_over_the_receivers_steps_over_a_cord_it_took_away)
{
    Recorder *src = recorder("src"), *a = recorder("a"), *b = recorder("b"), *c = recorder("c");
    t_outlet *o = outlet_new(src, nullptr);
    for (Recorder *r : {a, b, c})
        outlet_add(o, r);
    std::vector<void *> order;
    outlet_call(o, reinterpret_cast<method>(+[](std::vector<void *> *v, void *r) -> void * {
                    v->push_back(r);
                    return nullptr;
                }),
                &order);
    ASSERT_EQ(order.size(), 3u);
    CallWalk w{o, {}, order[1]};
    outlet_call(o, reinterpret_cast<method>(call_and_drop), &w);
    EXPECT_EQ(w.seen, (std::vector<void *>{order[0], order[2]}));
    EXPECT_EQ(outlet_connected(o, order[1]), 0);
    outlet_int(o, 3); // what remains still delivers
    EXPECT_EQ(take_log().size(), 2u);
    for (Recorder *r : {src, a, b, c})
        freeobject(r);
}

} // namespace
} // namespace qib::test
