/*
 * Checks small runtime calls through what they return and what they leave in the console. A
 * receiver object posts each message it gets, so the lines in the console show which message an
 * outlet sent. The other cases cover a flag, event counters, error reports and object creation
 * through the registry. Those counters and the flag outlive a single call, so the tests compare
 * against earlier values or put the old value back.
 */
#include "qib_test.h"

#include <thread>

#include "app/splash.h"
#include "kernel/compat.h"
#include "kernel/trunc_long.h"
#include "kernel/registry.h"

namespace {

class compat : public qib::test::KernelTest {};

// A receiver that posts every message it gets, and a sender with one outlet wired to it.
t_messlist *s_rx_class;
void *rx_int(t_object *, long n)
{
    post("int %ld", n);
    return nullptr;
}
void *rx_float(t_object *, double f)
{
    post("float %g", f);
    return nullptr;
}
// Serves both lists and other messages. post opens a line with the selector and postatoms extends
// that line without a space between, so the list 1 2 reads "list1 2 ".
void *rx_any(t_object *, t_symbol *s, long argc, t_atom *argv)
{
    post("%s", s->s_name);
    postatoms(static_cast<short>(argc), argv);
    return nullptr;
}
void rx_setup(long)
{
    c_new(gensym("compat.rx"), nullptr, sizeof(t_object), 0, 0);
    addint(reinterpret_cast<method>(rx_int));
    addfloat(reinterpret_cast<method>(rx_float));
    addlist(reinterpret_cast<method>(rx_any));
    addanything(reinterpret_cast<method>(rx_any));
}

TEST_F(compat, outlet_atoms_picks_the_message)
{
    auto *rx = static_cast<t_object *>(obj_new(&s_rx_class, reinterpret_cast<method>(rx_setup)));
    // The sender reuses the receiver's class, whose pointer obj_new has just filled in; it is here
    // only to own an outlet.
    auto *tx = static_cast<t_object *>(newobject(s_rx_class));
    t_outlet *out = outlet_new(tx, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(outlet_add(out, rx), 0);

    auto L = [](t_atom_long n) {
        t_atom a{};
        a.a_type = A_LONG;
        a.a_w.w_long = n;
        return a;
    };
    auto F = [](float f) {
        t_atom a{};
        a.a_type = A_FLOAT;
        a.a_w.w_float = f;
        return a;
    };
    auto S = [](const char *s) {
        t_atom a{};
        a.a_type = A_SYM;
        a.a_w.w_sym = gensym(s);
        return a;
    };
    auto O = [] {
        t_atom a{};
        a.a_type = A_OBJ;
        return a;
    };
    struct Case {
        std::vector<t_atom> atoms;
        std::vector<std::string> want;
    };
    // The first atom decides: a lone number goes out as int or float, a number with more atoms
    // after it as a list, and a symbol becomes the selector with the rest as its arguments. An
    // object atom in front, or no atoms, sends nothing.
    const Case cases[] = {
        {{L(3)}, {"int 3"}},
        {{F(1.5f)}, {"float 1.5"}},
        {{S("bang")}, {"bang"}},
        {{L(1), L(2)}, {"list1 2 "}},
        {{F(1.5f), S("x")}, {"list1.500000 x "}},
        {{S("set"), L(3)}, {"set3 "}},
        {{O()}, {}},
        {{O(), L(1)}, {}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        qib::console_clear();
        std::vector<t_atom> a = c.atoms;
        outlet_atoms(out, static_cast<short>(a.size()), a.data());
        EXPECT_EQ(lines(), c.want) << (c.want.empty() ? "nothing" : c.want[0]);
    }
    freeobject(tx);
    freeobject(rx);
}

TEST_F(compat, lockout_flag)
{
    // Each set answers the value it replaces, so the answers run 0, 1, 1. The last call also
    // leaves the flag at 0 for later tests.
    EXPECT_EQ(lockout_set(1), 0);
    EXPECT_EQ(lockout_set(1), 1);
    EXPECT_EQ(lockout_get(), 1);
    EXPECT_EQ(lockout_set(0), 1);
}

TEST_F(compat, event_serial_numbers_per_thread_kind)
{
    // The dummy lives on the stack, so the binding must be gone before the test returns;
    // evnum_incr clears it.
    t_object dummy{};
    symbol_setthing(ps_, &dummy);
    long main_before = evnum_get();
    evnum_incr();
    EXPECT_EQ(evnum_get(), main_before + 1);
    EXPECT_EQ(symbol_thing(ps_), nullptr); // an event clears the empty symbol's binding
    long other_before = 0, other_after = 0;
    std::thread([&] {
        other_before = evnum_get();
        evnum_incr();
        evnum_incr();
        other_after = evnum_get();
    }).join();
    EXPECT_EQ(other_after, other_before + 2);
    EXPECT_EQ(evnum_get(), main_before + 1);
}

TEST_F(compat, reports_and_forwards)
{
    exterror("bad %s %d", "thing", 3);
    c_notyet();
    EXPECT_EQ(text(), "\u2022 external object error:\nbad thing 3\n"
                      "\u2022 external object error:\nfunction not yet implemented\n");
    // No external time source yet: the time is 0. Its conversion truncates toward zero and
    // saturates.
    EXPECT_EQ(getexttime(), 0);
    EXPECT_EQ(qib::trunc_long(-12.9), -12);
    // The limit is that of 32 bits, 2147483647, even where long is wider.
    EXPECT_EQ(qib::trunc_long(1e12), 2147483647L);
    EXPECT_EQ(callback_new(), nullptr);
    // The program's packed version, as the application shell read it.
    EXPECT_EQ(qibversion(), static_cast<short>(qib::g_qib_version));
    SIOUXclrscr();
}

void *make_thing(t_symbol *, long argc, t_atom *)
{
    // Static, because the caller compares the pointer after this function has returned.
    static t_object made{};
    return reinterpret_cast<void *>(&made);
}

TEST_F(compat, newinstance_goes_through_the_registry)
{
    const char gimme[] = {ARG_GIMME, 0};
    qib::registry_add("compat.thing", reinterpret_cast<method>(make_thing), gimme);
    void *x = newinstance(gensym("compat.thing"), 0, nullptr);
    EXPECT_NE(x, nullptr);
    EXPECT_EQ(x, g_qib_newest);
    // Unknown names reach the registry's "anything" entry, which makes nothing yet.
    EXPECT_EQ(newinstance(gensym("compat.unknown"), 0, nullptr), nullptr);
}

} // namespace
