// A bangbang fired the way the running program fires it (from a clock, inside the scheduler's
// recovery scope, where it calls its receivers from its table) must deliver exactly what the
// plain outlet walk delivers (the same bangbang sent a bang outside any scope), also when a
// receiver rewires, frees or re-enters during the loop.
#include "objects_test.h"

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "flow/recovery.h"

namespace qib::test {
namespace {

// A receiver that logs its name and may act once, the first time it is banged.
struct Actor {
    // Must stay the first member: code here passes an Actor pointer where an object is expected,
    // as freeobject(b) does, and casts the result of c_newobject straight to Actor.
    t_object ob;
    // Borrowed, not copied, so the string must outlive the actor. The tests pass string literals.
    const char *name;
};

std::vector<std::string> s_log;
// Pending actions keyed by the actor's address. An entry is gone once its action has run or its
// actor is freed.
std::map<const Actor *, std::function<void()>> s_actions;

// Called by each of the message methods after it has logged, so whatever the action sends is
// logged behind the message that set it off.
void act_once(Actor *x)
{
    if (auto it = s_actions.find(x); it != s_actions.end()) {
        // The action is moved out and its entry erased before the call. An action that fires the
        // sender again comes back here for the same actor and finds nothing, which ends the
        // recursion. The local copy also keeps the closure alive whatever happens to the map
        // meanwhile.
        std::function<void()> act = std::move(it->second);
        s_actions.erase(it);
        act();
    }
}

void *actor_bang(Actor *x)
{
    s_log.emplace_back(x->name);
    act_once(x);
    return nullptr;
}

void *actor_int(Actor *x, long n)
{
    s_log.push_back(std::string(x->name) + " " + std::to_string(n));
    act_once(x);
    return nullptr;
}

void *actor_float(Actor *x, double f)
{
    // std::to_string prints six decimals, so a float 7 is logged as "7.000000" while an int 7 is
    // logged as "7". The expected logs use this to check the type as well as the value.
    s_log.push_back(std::string(x->name) + " " + std::to_string(f));
    act_once(x);
    return nullptr;
}

// Writes the name, the word list and then the elements, an int without decimals and a float with
// six, as in "c list 5 5.000000". An atom that is not A_LONG is read as a float, so this suits
// lists of numbers alone. The message symbol is ignored.
void *actor_list(Actor *x, t_symbol *, long argc, t_atom *argv)
{
    std::string line = std::string(x->name) + " list";
    for (long i = 0; i < argc; ++i) {
        line += ' ';
        line += argv[i].a_type == A_LONG ? std::to_string(argv[i].a_w.w_long)
                                         : std::to_string(argv[i].a_w.w_float);
    }
    s_log.push_back(line);
    act_once(x);
    return nullptr;
}

// Drops an action that never ran, so that a later actor given the same address does not inherit
// it.
void actor_free(Actor *x) { s_actions.erase(x); }

// Registers the class on the first call and hands out the same pointer afterwards. The add calls
// name no class, so they depend on standing between c_new and c_install.
t_messlist *actor_class()
{
    static t_messlist *cls = nullptr;
    if (!cls) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("fanactor"), reinterpret_cast<method>(actor_free), sizeof(Actor), 0, 0);
        addbang(reinterpret_cast<method>(actor_bang));
        addint(reinterpret_cast<method>(actor_int));
        addfloat(reinterpret_cast<method>(actor_float));
        // A_GIMME passes the message as symbol, count and atom array, which is the signature of
        // actor_list.
        addmess(reinterpret_cast<method>(actor_list), "list", A_GIMME, 0);
        c_install(&cls);
    }
    return cls;
}

// Fixture that builds small patches from boxes and actors, fires them and compares the logs.
// Objects listed in made_ are freed by free_all, so a test that frees one itself has to take it
// off that list first.
class fanout_cache : public ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        // The log and the actions are globals of this file and would otherwise carry over from the
        // test before.
        s_log.clear();
        s_actions.clear();
    }

    Actor *actor(const char *name)
    {
        auto *x = static_cast<Actor *>(c_newobject(actor_class()));
        x->name = name;
        // Hands the actor to the fixture for freeing. An action that calls freeobject on it must
        // erase this entry first, or it would be freed twice.
        made_.push_back(&x->ob);
        return x;
    }
    static void wire(t_object *bb, long outlet, void *to)
    {
        // outlet_add answers 0 on success. A failed ASSERT leaves only this helper, not the test
        // that called it.
        ASSERT_EQ(outlet_add(outlet_nth(bb, outlet), to), 0);
    }

    // Fires bb once on the road asked for and answers what the receivers logged.
    std::vector<std::string> fire(t_object *bb, bool from_clock)
    {
        s_log.clear();
        if (from_clock) {
            // Each clock fire adds a delay box of its own and leaves it wired to bb. Earlier ones
            // have already run out and stay silent, so repeated fires in one test still bang bb
            // once each.
            t_object *d = box("delay 1");
            connect(d, 0, bb, 0);
            send(d, "bang");
            // The delay is 1 ms, so running 3 ms ahead is enough for its clock to fire and the
            // whole fan-out to finish before the log is read.
            run_until(time_now_ms() + 3);
        } else {
            send(bb, "bang");
        }
        return s_log;
    }

    // Builds the same patch twice with `build`, fires it on each road and checks both logs.
    void both_roads(const std::function<t_object *()> &build, const std::vector<std::string> &want)
    {
        for (bool from_clock : {false, true}) {
            SCOPED_TRACE(from_clock ? "from a clock" : "plain walk");
            // Frees the patch of the previous pass. The second road needs a fresh one, since the
            // actions have rewired or freed parts of the first and are used up.
            made_.free_all();
            s_actions.clear();
            t_object *bb = build();
            // Leaves both_roads if nothing was built, so that fire is not given a null object.
            ASSERT_NE(bb, nullptr);
            EXPECT_EQ(fire(bb, from_clock), want);
        }
    }
};

using Log = std::vector<std::string>;

// Rightmost outlet first; within an outlet the newest cord first; an outlet with no cords is
// skipped; a plain inlet and a bang inlet of another object are both reached.
TEST_F(fanout_cache, order_is_the_outlet_walks)
{
    // Outlet 3 gives e, whose cord is newer, then d. Outlet 2 has no cords, outlet 1 gives c then
    // b, and outlet 0 gives a last.
    both_roads(
        [&] {
            t_object *bb = box("bangbang 4");
            Actor *a = actor("a"), *b = actor("b"), *c = actor("c"), *d = actor("d");
            Actor *e = actor("e");
            // The cord made to this inlet ends at the inlet rather than at e itself, while the
            // other cords end directly at their actors.
            void *e_in = inlet_new(e, "bang");
            wire(bb, 0, a);
            wire(bb, 1, b);
            wire(bb, 1, c);
            wire(bb, 3, d);
            wire(bb, 3, e_in);
            return bb;
        },
        Log{"e", "d", "c", "b", "a"});
}

// A trigger's int outlet into a float inlet goes through the inlet, which converts.
TEST_F(fanout_cache, an_int_into_a_float_inlet_is_converted)
{
    // The trigger sends right to left: int 7 reaches the right inlet of the + box first and
    // becomes 7.0, then the bang on the left adds it to the initial 0. The result 7.000000
    // replaces the operand 0.5, which would have given 0.500000.
    both_roads(
        [&] {
            t_object *i = box("int 7"), *t = box("trigger b i"), *plus = box("+ 0.5");
            connect(i, 0, t, 0);
            connect(t, 1, plus, 1);
            connect(t, 0, plus, 0);
            wire(plus, 0, actor("a"));
            return i;
        },
        Log{"a 7.000000"});
}

TEST_F(fanout_cache, many_outlets_into_one_receiver_and_the_table_refreshed)
{
    t_object *bb = box("bangbang 40");
    Actor *a = actor("a");
    for (long k = 0; k < 40; ++k)
        wire(bb, k, a);
    EXPECT_EQ(fire(bb, true).size(), 40u);
    EXPECT_EQ(fire(bb, true).size(), 40u); // the table made on the first fire
    // Takes one of the 40 cords away after the table has been used, so the next fire must deliver
    // 39. A stale table would still give 40.
    outlet_rm(outlet_nth(bb, 7), a);
    EXPECT_EQ(fire(bb, true).size(), 39u);
    Actor *z = actor("z");
    wire(bb, 39, z); // rightmost outlet, newest cord: first of all
    Log log = fire(bb, true);
    // Fatal on a mismatch, because front() on an empty log is undefined.
    ASSERT_EQ(log.size(), 40u);
    EXPECT_EQ(log.front(), "z");
}

// A receiver rewires or frees during the loop: each case on both roads gives the same log.
TEST_F(fanout_cache, receivers_changing_the_patch_during_the_loop)
{
    // One patch with the log it must give. The build function runs once for each road, so it has
    // to create its objects and set its actions anew every time.
    struct Case {
        const char *what;
        std::function<t_object *()> build;
        Log want;
    };
    const std::vector<Case> cases = {
        {"disconnects a later outlet",
         [&] {
             t_object *bb = box("bangbang 3");
             Actor *a = actor("a"), *b = actor("b"), *c = actor("c");
             wire(bb, 0, a), wire(bb, 1, b), wire(bb, 2, c);
             // Actions capture their pointers by copy: they run after the build function has
             // returned, when its local variables no longer exist.
             s_actions[c] = [bb, a] { outlet_rm(outlet_nth(bb, 0), a); };
             return bb;
         },
         {"c", "b"}},
        {"disconnects the next cord of its own outlet",
         [&] {
             t_object *bb = box("bangbang 2");
             Actor *a = actor("a"), *b1 = actor("b1"), *b2 = actor("b2");
             wire(bb, 0, a), wire(bb, 1, b1), wire(bb, 1, b2);
             // b2 is the newer cord and is reached first, so b1 is the one still to come. It must
             // be skipped, while the loop still goes on to outlet 0.
             s_actions[b2] = [bb, b1] { outlet_rm(outlet_nth(bb, 1), b1); };
             return bb;
         },
         {"b2", "a"}},
        {"disconnects its own cord",
         [&] {
             t_object *bb = box("bangbang 2");
             Actor *a = actor("a"), *b1 = actor("b1"), *b2 = actor("b2");
             wire(bb, 0, a), wire(bb, 1, b1), wire(bb, 1, b2);
             // The cord being served disappears under the loop, which must still find b1 behind it
             // and then outlet 0.
             s_actions[b2] = [bb, b2] { outlet_rm(outlet_nth(bb, 1), b2); };
             return bb;
         },
         {"b2", "b1", "a"}},
        {"connects a new cord to a later outlet",
         [&] {
             t_object *bb = box("bangbang 3");
             Actor *a = actor("a"), *b = actor("b"), *c = actor("c"), *n = actor("new");
             wire(bb, 0, a), wire(bb, 1, b), wire(bb, 2, c);
             // Outlet 0 has not been reached yet, so the new cord counts in this same fire, and as
             // the newest it comes before a.
             s_actions[c] = [bb, n] { outlet_add(outlet_nth(bb, 0), n); };
             return bb;
         },
         {"c", "b", "new", "a"}},
        {"connects a new cord to its own outlet (already passed)",
         [&] {
             t_object *bb = box("bangbang 2");
             Actor *a = actor("a"), *c = actor("c"), *n = actor("new");
             wire(bb, 0, a), wire(bb, 1, c);
             // The new cord goes in front of the one being served, a place the loop has passed, so
             // it stays silent until the next fire.
             s_actions[c] = [bb, n] { outlet_add(outlet_nth(bb, 1), n); };
             return bb;
         },
         {"c", "a"}},
        {"frees the sender",
         [&] {
             t_object *bb = box("bangbang 3");
             Actor *a = actor("a"), *b = actor("b"), *c = actor("c");
             wire(bb, 0, a), wire(bb, 1, b), wire(bb, 2, c);
             // The sender is gone when this returns, so the loop must stop without reading it
             // again. Neither b nor a is reached.
             s_actions[c] = [this, bb] {
                 made_.erase(bb);
                 freeobject(bb);
             };
             return bb;
         },
         {"c"}},
        {"frees a later receiver",
         [&] {
             t_object *bb = box("bangbang 3");
             Actor *a = actor("a"), *b = actor("b"), *c = actor("c");
             wire(bb, 0, a), wire(bb, 1, b), wire(bb, 2, c);
             // Freeing b takes its cord with it. The loop must not call the freed object, yet must
             // still reach a.
             s_actions[c] = [this, b] {
                 made_.erase(&b->ob);
                 freeobject(b);
             };
             return bb;
         },
         {"c", "a"}},
        {"sends the inlet of a later cord elsewhere",
         [&] {
             t_object *bb = box("bangbang 2");
             Actor *a = actor("a"), *c = actor("c"), *other = actor("other");
             t_inlet *in = inlet_new(a, "bang");
             wire(bb, 0, in), wire(bb, 1, c);
             // The cord is untouched and still ends at the same inlet, but the inlet now leads to
             // another object. A target worked out before c ran would wrongly give a.
             s_actions[c] = [in, other] { inlet_to(in, other); };
             return bb;
         },
         {"c", "other"}},
        {"an int's first receiver disconnects its next",
         [&] {
             t_object *i = box("int 5");
             Actor *a = actor("a"), *b = actor("b"), *c = actor("c");
             wire(i, 0, a), wire(i, 0, b), wire(i, 0, c);
             s_actions[c] = [i, b] { outlet_rm(outlet_nth(i, 0), b); };
             return i;
         },
         {"c 5", "a 5"}},
        {"an int's first receiver frees it",
         [&] {
             t_object *i = box("int 5");
             Actor *a = actor("a"), *b = actor("b");
             wire(i, 0, a), wire(i, 0, b);
             s_actions[b] = [this, i] {
                 made_.erase(i);
                 freeobject(i);
             };
             return i;
         },
         {"b 5"}},
        {"a trigger's first receiver disconnects a later outlet",
         [&] {
             // The float outlet on the right goes first and logs c. Its action cuts the int outlet
             // in the middle, which leaves the bang to a.
             t_object *i = box("int 7"), *t = box("trigger b i f");
             Actor *a = actor("a"), *b = actor("b"), *c = actor("c");
             connect(i, 0, t, 0);
             wire(t, 0, a), wire(t, 1, b), wire(t, 2, c);
             s_actions[c] = [t, b] { outlet_rm(outlet_nth(t, 1), b); };
             return i;
         },
         {"c 7.000000", "a"}},
        {"a trigger's receivers in order, one freeing it",
         [&] {
             t_object *i = box("int 7"), *t = box("trigger i b f f");
             Actor *a = actor("a"), *b = actor("b"), *c = actor("c"), *d = actor("d");
             connect(i, 0, t, 0);
             wire(t, 0, a), wire(t, 1, b), wire(t, 2, c), wire(t, 3, d);
             // Two sends are already done when b frees the trigger, so this checks a stop in
             // mid-loop rather than after the first send. The int outlet to a stays silent.
             s_actions[b] = [this, t] {
                 made_.erase(t);
                 freeobject(t);
             };
             return i;
         },
         {"d 7.000000", "c 7.000000", "b"}},
        {"a trigger with a constant outlet, freed by its first receiver",
         [&] {
             // The argument 5 makes an outlet that sends that constant whatever comes in, so c
             // logs 5 and not the incoming 7.
             t_object *i = box("int 7"), *t = box("trigger i b 5");
             Actor *a = actor("a"), *b = actor("b"), *c = actor("c");
             connect(i, 0, t, 0);
             wire(t, 0, a), wire(t, 1, b), wire(t, 2, c);
             s_actions[c] = [this, t] {
                 made_.erase(t);
                 freeobject(t);
             };
             return i;
         },
         {"c 5"}},
        {"fires the sender again after rewiring it",
         [&] {
             t_object *bb = box("bangbang 2");
             Actor *a = actor("a"), *c = actor("c"), *n = actor("new");
             wire(bb, 0, a), wire(bb, 1, c);
             // The outer fire logs c, and then the action adds the new cord and fires again. The
             // inner fire logs c, new, a, its c having no action left. Back in the outer loop,
             // outlet 0 has the new cord too and logs new, a.
             s_actions[c] = [bb, n] {
                 outlet_add(outlet_nth(bb, 0), n);
                 typedmess(bb, ps_bang, 0, nullptr);
             };
             return bb;
         },
         {"c", "c", "new", "a", "new", "a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        both_roads(c.build, c.want);
    }
}

// Lists through pack, route and unpack, and a trigger of one outlet, take their quick roads
// from a clock: each case gives what the plain walks give, also when a receiver rewires or
// frees things during the send.
TEST_F(fanout_cache, lists_through_pack_route_and_unpack_and_a_trigger_of_one_outlet)
{
    struct Case {
        const char *what;
        std::function<t_object *()> build;
        Log want;
    };
    // int 5 -> t i i i -> pack (spec) -> route (targets): the first element out of the left inlet.
    auto packed = [this](const char *spec, const char *targets, t_object **rt) {
        t_object *i = box("int 5"), *t = box("t i i i"), *pk = box(spec);
        *rt = box(targets);
        connect(i, 0, t, 0);
        connect(t, 2, pk, 2), connect(t, 1, pk, 1), connect(t, 0, pk, 0);
        connect(pk, 0, *rt, 0);
        return i;
    };
    const std::vector<Case> cases = {
        {"pack, route and unpack, in order and typed",
         [&] {
             // Route matches the first 5 and sends the rest, 5 5.0, from outlet 0. Unpack then
             // sends the float on the right before the int on the left. The actors on the other
             // route outlets would show a wrong match.
             t_object *rt, *i = packed("pack 0 0 0.", "route 5 1", &rt), *u = box("unpack 0 0.");
             connect(rt, 0, u, 0);
             wire(u, 1, actor("b")), wire(u, 0, actor("a"));
             wire(rt, 1, actor("one")), wire(rt, 2, actor("reject"));
             return i;
         },
         {"b 5.000000", "a 5"}},
        {"route's rest to a list method over one cord, none matching to the reject outlet",
         [&] {
             // rt2 has the newer cord and gets 5 5.0 first. Neither 1 nor 2 matches, so the whole
             // list leaves by its last outlet before c gets its own copy of the message.
             t_object *rt, *i = packed("pack 0 0 0.", "route 5 1", &rt), *rt2 = box("route 1 2");
             wire(rt, 0, actor("c"));
             connect(rt, 0, rt2, 0);
             wire(rt2, 2, actor("reject"));
             return i;
         },
         {"reject list 5 5.000000", "c list 5 5.000000"}},
        {"a float first element matches an int target",
         [&] {
             t_object *rt, *i = packed("pack 0. 0 0", "route 4 5", &rt);
             wire(rt, 1, actor("c")), wire(rt, 0, actor("no"));
             return i;
         },
         {"c list 5 5"}},
        {"targets one float matches both, or the same target twice, send twice",
         [&] {
             // A single-precision float cannot hold 16777217 and rounds it to 16777216, so the
             // float element matches both targets. The second element stays an int and keeps
             // 16777217. Matching outlets send left to right here, a before b, and a rest of one
             // element arrives as a plain int. The trigger's bang then sends 3 9 through route 3 3
             // for the same check on equal targets.
             t_object *i = box("int 16777217"), *t = box("t b i i"), *pk = box("pack 0. 0");
             t_object *rt = box("route 16777216 16777217"), *rt2 = box("route 3 3");
             connect(i, 0, t, 0), connect(t, 2, pk, 1), connect(t, 1, pk, 0), connect(pk, 0, rt, 0);
             wire(rt, 0, actor("a")), wire(rt, 1, actor("b"));
             t_object *three = box("pack 3 9");
             connect(t, 0, three, 0), connect(three, 0, rt2, 0);
             wire(rt2, 0, actor("c")), wire(rt2, 1, actor("d"));
             return i;
         },
         {"a 16777217", "b 16777217", "c 9", "d 9"}},
        {"unpack freed by its right outlet's receiver",
         [&] {
             t_object *rt, *i = packed("pack 0 0 0.", "route 5", &rt), *u = box("unpack 0 0.");
             connect(rt, 0, u, 0);
             Actor *b = actor("b");
             wire(u, 1, b), wire(u, 0, actor("a"));
             s_actions[b] = [this, u] {
                 made_.erase(u);
                 freeobject(u);
             };
             return i;
         },
         {"b 5.000000"}},
        {"route's first list receiver takes the second's cord away and frees pack",
         [&] {
             t_object *i = box("int 5"), *pk = box("pack 0 7 8"), *rt = box("route 5");
             connect(i, 0, pk, 0), connect(pk, 0, rt, 0);
             Actor *a = actor("a"), *b = actor("b");
             wire(rt, 0, a), wire(rt, 0, b);
             // The list 7 8 started in pack, which is freed while the send is still under way. The
             // cord to a is cut as well, so nothing may follow b.
             s_actions[b] = [this, rt, a, pk] {
                 outlet_rm(outlet_nth(rt, 0), a);
                 made_.erase(pk);
                 freeobject(pk);
             };
             return i;
         },
         {"b list 7 8"}},
        {"route freed by the receiver of its first matching target",
         [&] {
             t_object *i = box("int 1"), *rt = box("route 1 1"), *rl = box("route 1 1");
             t_object *pk = box("pack 0 2");
             // Newest cord first, so rt gets the int 1, then pack, then rl directly. The lone 1
             // leaves nothing after the match and goes out as a bang to a, who frees rt. Pack
             // sends 1 2 to rl, so c gets 2 and frees rl. The last cord, from the int to rl, is
             // gone by then.
             connect(i, 0, rl, 0), connect(i, 0, pk, 0), connect(i, 0, rt, 0);
             connect(pk, 0, rl, 0);
             Actor *a = actor("a"), *c = actor("c");
             wire(rt, 0, a), wire(rt, 1, actor("b"));
             wire(rl, 0, c), wire(rl, 1, actor("d"));
             s_actions[a] = [this, rt] {
                 made_.erase(rt);
                 freeobject(rt);
             };
             s_actions[c] = [this, rl] {
                 made_.erase(rl);
                 freeobject(rl);
             };
             return i;
         },
         {"a", "c 2"}},
        {"a trigger of one outlet: its first receiver takes the next cord away",
         [&] {
             t_object *i = box("int 7"), *t = box("t b");
             Actor *a = actor("a"), *b = actor("b");
             connect(i, 0, t, 0);
             wire(t, 0, a), wire(t, 0, b);
             s_actions[b] = [t, a] { outlet_rm(outlet_nth(t, 0), a); };
             return i;
         },
         {"b"}},
        {"triggers of one int or float outlet, one freed by its receiver",
         [&] {
             t_object *i = box("int 7"), *ti = box("t i"), *tf = box("t f");
             Actor *a = actor("a");
             // ti has the newer cord and runs first. It is freed during its own send, and the int
             // box must still go on to tf.
             connect(i, 0, tf, 0), connect(i, 0, ti, 0);
             wire(ti, 0, a), wire(tf, 0, actor("f"));
             s_actions[a] = [this, ti] {
                 made_.erase(ti);
                 freeobject(ti);
             };
             return i;
         },
         {"a 7", "f 7.000000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        both_roads(c.build, c.want);
    }
}

// An unpack of ints alone sends each element with one stack check for all; pack's cold inlets take
// numbers straight from their proxies. Both deliver what the general loops deliver.
TEST_F(fanout_cache, an_unpack_of_ints_and_numbers_into_pack_s_cold_inlets)
{
    struct Case {
        const char *what;
        std::function<t_object *()> build;
        Log want;
    };
    // int 5 -> the pack box `text`: a list of 5 and the box's other elements.
    auto list_of = [this](const char *text) {
        t_object *i = box("int 5"), *pk = box(text);
        connect(i, 0, pk, 0);
        return std::pair{i, pk};
    };
    const std::vector<Case> cases = {
        {"right to left, a float element truncated, an outlet's newest cord first",
         [&] {
             // The list is 5 2.7 9. The int outlet cuts 2.7 down to 2, and both cords of the
             // middle outlet get that value.
             auto [i, pk] = list_of("pack 0 2.7 9");
             t_object *u = box("unpack 0 0 0");
             connect(pk, 0, u, 0);
             wire(u, 2, actor("c")), wire(u, 1, actor("b1")), wire(u, 1, actor("b2")), wire(u, 0, actor("a"));
             return i;
         },
         {"c 9", "b2 2", "b1 2", "a 5"}},
        {"a shorter list sends the elements it has, a longer one its first ones",
         [&] {
             auto [i, pk] = list_of("pack 0 7");
             t_object *u = box("unpack 0 0 0"), *u2 = box("unpack 0");
             // u has the newer cord and goes first. With two elements for three outlets its
             // rightmost one, to c, sends nothing. u2 has one outlet and takes just the leading 5.
             connect(pk, 0, u2, 0), connect(pk, 0, u, 0);
             wire(u, 2, actor("c")), wire(u, 1, actor("b")), wire(u, 0, actor("a"));
             wire(u2, 0, actor("only"));
             return i;
         },
         {"b 7", "a 5", "only 5"}},
        {"freed by its right outlet's receiver",
         [&] {
             auto [i, pk] = list_of("pack 0 3");
             t_object *u = box("unpack 0 0");
             connect(pk, 0, u, 0);
             Actor *b = actor("b");
             wire(u, 1, b), wire(u, 0, actor("a"));
             s_actions[b] = [this, u] {
                 made_.erase(u);
                 freeobject(u);
             };
             return i;
         },
         {"b 3"}},
        {"its last values go out again on a bang from the right receiver, and left alone by a short list",
         [&] {
             auto [i, pk] = list_of("pack 0 3");
             t_object *u = box("unpack 0 0");
             connect(pk, 0, u, 0);
             Actor *b = actor("b");
             wire(u, 1, b), wire(u, 0, actor("a"));
             // The list is 5 3. When the bang comes, 3 has been stored but 5 has not, so the inner
             // send gives b 3 and a 0, and then the outer one goes on with a 5. An element is
             // therefore stored only when its turn to be sent comes.
             s_actions[b] = [u] { send(u, "bang"); };
             return i;
         },
         {"b 3", "b 3", "a 0", "a 5"}},
        {"pack's cold inlets keep each element's type: a float truncated, an int made a float",
         [&] {
             // 7.9 reaches the right int inlet and is cut to 7. The trigger's int outlet sends 7,
             // which the middle float inlet keeps as 7.0. Last, 7.9 enters the left int inlet as 7
             // and sends the list.
             t_object *f = box("float 7.9"), *t = box("t f i f"), *pk = box("pack 0 0. 0");
             connect(f, 0, t, 0);
             connect(t, 2, pk, 2), connect(t, 1, pk, 1), connect(t, 0, pk, 0);
             wire(pk, 0, actor("p"));
             return f;
         },
         {"p list 7 7.000000 7"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        both_roads(c.build, c.want);
    }
}

// A bangbang wired back into itself runs away: the chain stops, the alert comes, and the next
// fire delivers again from its table.
TEST_F(fanout_cache, stack_overflow_stops_the_loop_and_recovers)
{
    t_object *bb = box("bangbang 2");
    Actor *a = actor("a");
    wire(bb, 1, a);
    // Outlet 1 goes first, so each level logs one a before outlet 0 bangs the box again. The
    // length of the log thus shows how deep the chain went.
    wire(bb, 0, bb);
    Log log = fire(bb, true);
    sched_dequeue();
    EXPECT_GT(log.size(), 100u);
    EXPECT_EQ(alerts(), std::vector<std::string>{"Stack overflow. Choose Resume to restart the scheduler"});
    // The abort must not outlast the runaway chain, or later sends would be stopped too.
    EXPECT_FALSE(send_aborted());
    // Cuts the loop, so the next fire must log exactly one a.
    outlet_rm(outlet_nth(bb, 0), bb);
    EXPECT_EQ(fire(bb, true), Log{"a"});
}

// Another thread with a recovery scope of its own (as the timer thread in overdrive) fires the
// same fan-out while the main thread does: it walks the outlets and leaves the main thread's
// tables alone (the thread sanitizer build checks this).
TEST_F(fanout_cache, another_thread_walks_while_the_main_thread_uses_its_table)
{
    t_object *bb = box("bangbang 8");
    // The shared log has no lock, so no actor may be wired while both threads fire. This box takes
    // the bangs and logs nothing.
    t_object *leaf = box("bangbang 2"); // no cords out of it
    for (long k = 0; k < 8; ++k)
        wire(bb, k, leaf);
    std::atomic<bool> go{false};
    std::thread other([&] {
        RecoveryScope scope;
        // Waits until the main thread is inside its own scope, so that the two loops run at the
        // same time.
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)
            typedmess(bb, ps_bang, 0, nullptr);
    });
    {
        RecoveryScope scope;
        go.store(true);
        for (int i = 0; i < 2000; ++i)
            typedmess(bb, ps_bang, 0, nullptr);
    }
    // The wiring and the log may be touched again only once the other thread has ended.
    other.join();
    Actor *a = actor("a");
    // Outlet 0 now leads to a and to the silent leaf, so a single a shows that the main thread's
    // fan-out still follows a change in the wiring.
    wire(bb, 0, a);
    EXPECT_EQ(fire(bb, true), Log{"a"});
}

} // namespace
} // namespace qib::test
