#include "qib_test.h"

#include <thread>

#include "runtime/compat.h"
#include "runtime/registry.h"

namespace {

class compat : public qib::test::KernelTest {
  protected:
    void TearDown() override { qib::g_compat = {}; }
};

std::vector<std::string> *s_sent;

std::string atoms_text(short argc, t_atom *argv)
{
    std::string out;
    for (short i = 0; i < argc; ++i) {
        const t_atom &a = argv[i];
        out += ' ';
        if (a.a_type == A_LONG)
            out += std::to_string(a.a_w.w_long);
        else if (a.a_type == A_FLOAT)
            out += std::to_string(a.a_w.w_float);
        else if (a.a_type == A_SYM)
            out += a.a_w.w_sym->s_name;
    }
    return out;
}

TEST_F(compat, outlet_atoms_picks_the_message)
{
    std::vector<std::string> sent;
    s_sent = &sent;
    qib::g_compat.outlet_int = [](void *, t_atom_long n) -> void * {
        s_sent->push_back("int " + std::to_string(n));
        return nullptr;
    };
    qib::g_compat.outlet_float = [](void *, double f) -> void * {
        s_sent->push_back("float " + std::to_string(f));
        return nullptr;
    };
    qib::g_compat.outlet_list = [](void *, t_symbol *s, short argc, t_atom *argv) -> void * {
        s_sent->push_back(std::string(s->s_name) + atoms_text(argc, argv));
        return nullptr;
    };
    qib::g_compat.outlet_anything = qib::g_compat.outlet_list;

    auto L = [](t_atom_long n) { t_atom a{}; a.a_type = A_LONG; a.a_w.w_long = n; return a; };
    auto F = [](float f) { t_atom a{}; a.a_type = A_FLOAT; a.a_w.w_float = f; return a; };
    auto S = [](const char *s) { t_atom a{}; a.a_type = A_SYM; a.a_w.w_sym = gensym(s); return a; };
    auto O = [] { t_atom a{}; a.a_type = A_OBJ; return a; };
    struct Case {
        std::vector<t_atom> atoms;
        const char *want; // nullptr: nothing sent
    };
    const Case cases[] = {
        {{L(3)}, "int 3"},
        {{F(1.5f)}, "float 1.500000"},
        {{S("bang")}, "bang"},
        {{L(1), L(2)}, "list 1 2"},
        {{F(1.5f), S("x")}, "list 1.500000 x"},
        {{S("set"), L(3)}, "set 3"},
        {{O()}, nullptr},
        {{O(), L(1)}, nullptr},
        {{}, nullptr},
    };
    for (const Case &c : cases) {
        sent.clear();
        std::vector<t_atom> a = c.atoms;
        outlet_atoms(nullptr, static_cast<short>(a.size()), a.data());
        if (c.want)
            EXPECT_EQ(sent, std::vector<std::string>{c.want});
        else
            EXPECT_TRUE(sent.empty());
    }
}

TEST_F(compat, lockout_flag)
{
    EXPECT_EQ(lockout_set(1), 0);
    EXPECT_EQ(lockout_set(1), 1);
    EXPECT_EQ(lockout_get(), 1);
    EXPECT_EQ(lockout_set(0), 1);
}

TEST_F(compat, event_serial_numbers_per_thread_kind)
{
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
    // Forwards answer 0 until their layer fills them, then convert.
    EXPECT_EQ(getexttime(), 0);
    qib::g_compat.external_time = [] { return -12.9; };
    EXPECT_EQ(getexttime(), -12);
    qib::g_compat.external_time = [] { return 1e12; };
    EXPECT_EQ(getexttime(), 2147483647L);
    EXPECT_EQ(callback_new(), nullptr);
    EXPECT_EQ(qibversion(), QIB_VERSION_CODE);
    clock_xdelay(nullptr, 5); // nothing to forward to: does nothing
    SIOUXclrscr();
}

void *make_thing(t_symbol *, long argc, t_atom *)
{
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
