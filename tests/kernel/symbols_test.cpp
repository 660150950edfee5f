#include "qib_test.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "kernel/symbols.h"

namespace {

class symbols : public qib::test::KernelTest {
protected:
    void TearDown() override
    {
        utils_usecontext(0);
        utils_setcontext(nullptr, 0);
    }
};

TEST_F(symbols, static_table_and_common_symbols)
{
    EXPECT_STREQ(qib::static_symbol(0)->s_name, "qib");
    EXPECT_STREQ(qib::static_symbol(2)->s_name, "#N");
    EXPECT_STREQ(qib::static_symbol(149)->s_name, "list");
    EXPECT_STREQ(qib::static_symbol(508)->s_name, "a");
    EXPECT_STREQ(qib::static_symbol(513)->s_name, "f");
    EXPECT_EQ(qib::static_symbol(515), nullptr);
    // gensym of a static name answers the static entry; the empty name is the last entry.
    EXPECT_EQ(gensym(""), ps_);
    EXPECT_EQ(ps_, qib::static_symbol(514));
    EXPECT_EQ(gensym(nullptr), ps_);
    const std::pair<t_symbol *, const char *> common[] = {
        {ps_int, "int"},     {ps_float, "float"},   {ps_bang, "bang"},         {ps_list, "list"},
        {ps_set, "set"},     {ps_in1, "in1"},       {ps_in2, "in2"},           {ps_ft1, "ft1"},
        {ps_ft2, "ft2"},     {ps_assist, "assist"}, {ps_anything, "anything"}, {ps_dblclick, "dblclick"},
        {ps_click, "click"}, {ps_enable, "enable"}, {ps_update, "update"},     {ps_symbol, "symbol"},
    };
    for (auto &[sym, name] : common) {
        ASSERT_NE(sym, nullptr) << name;
        EXPECT_EQ(gensym(name), sym) << name;
    }
    // Every static name is found as itself, never as a dynamic twin.
    for (int i = 0; i < qib::kStaticSymbols; ++i)
        EXPECT_EQ(gensym(qib::static_symbol(i)->s_name), qib::static_symbol(i)) << i;
}

TEST_F(symbols, names_are_interned_by_their_full_text)
{
    t_symbol *a = gensym("abcdefgh-one");
    t_symbol *b = gensym("abcdefgh-two"); // same first 8 characters: same bucket, other symbol
    EXPECT_NE(a, b);
    EXPECT_EQ(gensym("abcdefgh-one"), a);
    EXPECT_STREQ(b->s_name, "abcdefgh-two");
    EXPECT_EQ(a->s_thing, nullptr);
    // A name that only shares a prefix with a static one is dynamic.
    EXPECT_NE(gensym("intx"), ps_int);
    // Mac Roman bytes above 127 hash as signed characters and still intern.
    EXPECT_EQ(gensym("caf\x8E"), gensym("caf\x8E"));
}

TEST_F(symbols, long_names_are_cut_before_the_lookup)
{
    std::string huge(5000, 'q');
    huge[1998] = 'z';
    t_symbol *s = gensym(huge.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::strlen(s->s_name), 1999u);
    EXPECT_EQ(s->s_name[1998], 'z');
    EXPECT_EQ(gensym(huge.c_str()), s);
    EXPECT_EQ(gensym(huge.substr(0, 1999).c_str()), s);
    EXPECT_NE(gensym(huge.substr(0, 1998).c_str()), s);
}

TEST_F(symbols, context_substitution)
{
    utils_setcontext(nullptr, 42);
    EXPECT_EQ(utils_usecontext(1), 0);
    t_symbol *voice = gensym("042voice");
    struct Case {
        const char *given;
        const char *stored;
    };
    const Case on[] = {
        {"---voice", "042voice"}, {"----voice", "----voice"}, {"--voice", "--voice"},
        {"---", "042"},           {"-voice", "-voice"},
    };
    for (auto &c : on)
        EXPECT_STREQ(gensym(c.given)->s_name, c.stored) << c.given;
    EXPECT_EQ(gensym("---voice"), voice);
    EXPECT_EQ(utils_usecontext(0), 1);
    EXPECT_STREQ(gensym("---voice")->s_name, "---voice");
    // Only the last three digits count.
    utils_setcontext(nullptr, 1234);
    utils_usecontext(1);
    EXPECT_STREQ(gensym("---x")->s_name, "234x");
    utils_setcontext(nullptr, 7);
    EXPECT_STREQ(gensym("---x")->s_name, "007x");
    // A substituted long name is cut like any other.
    std::string huge = "---" + std::string(3000, 'k');
    EXPECT_EQ(std::strlen(gensym(huge.c_str())->s_name), 1999u);
}

TEST_F(symbols, symtab_total_counts_dynamic_names)
{
    long before = symtab_total();
    EXPECT_EQ(lines(), std::vector<std::string>{"1973 static symbols"});
    gensym("a name made only for symtab_total");
    gensym("a name made only for symtab_total");
    EXPECT_EQ(symtab_total(), before + 1);
}

TEST_F(symbols, s_thing_binding)
{
    t_symbol *s = gensym("binding test");
    t_object dummy{};
    symbol_setthing(s, &dummy);
    EXPECT_EQ(symbol_thing(s), &dummy);
    EXPECT_EQ(s->s_thing, &dummy);
    symbol_setthing(s, nullptr);
    EXPECT_EQ(symbol_thing(s), nullptr);
}

// Eight threads ask for the same new names at once; each name must come out as one symbol.
TEST_F(symbols, threads_get_one_symbol_per_name)
{
    constexpr int kThreads = 8, kNames = 2000;
    std::vector<std::vector<t_symbol *>> got(kThreads, std::vector<t_symbol *>(kNames));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kNames; ++i) {
                int k = (i + t * 97) % kNames; // different orders, same names
                std::string name = "threaded name " + std::to_string(k);
                got[t][k] = gensym(name.c_str());
                t_object *seen = symbol_thing(got[t][k]);
                (void)seen;
            }
        });
    for (auto &th : threads)
        th.join();
    for (int k = 0; k < kNames; ++k) {
        ASSERT_NE(got[0][k], nullptr);
        EXPECT_EQ(got[0][k]->s_name, "threaded name " + std::to_string(k));
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(got[t][k], got[0][k]) << k;
    }
}

// One thread makes enough new names to grow the buckets several times while another looks up
// static names and names made before: every lookup answers the same symbol throughout.
TEST_F(symbols, names_found_again_while_the_buckets_grow)
{
    constexpr int kEarly = 300, kLate = 40000;
    std::vector<t_symbol *> early(kEarly);
    for (int i = 0; i < kEarly; ++i)
        early[i] = gensym(("grow early " + std::to_string(i)).c_str());
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        do {
            for (int i = 0; i < qib::kStaticSymbols; ++i)
                if (gensym(qib::static_symbol(i)->s_name) != qib::static_symbol(i))
                    wrong.fetch_add(1);
            for (int i = 0; i < kEarly; ++i)
                if (gensym(("grow early " + std::to_string(i)).c_str()) != early[i])
                    wrong.fetch_add(1);
        } while (!done.load());
    });
    std::vector<t_symbol *> late(kLate);
    for (int i = 0; i < kLate; ++i)
        late[i] = gensym(("grow late " + std::to_string(i)).c_str());
    done.store(true);
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int i = 0; i < kLate; ++i)
        ASSERT_EQ(gensym(("grow late " + std::to_string(i)).c_str()), late[i]) << i;
    for (int i = 0; i < kEarly; ++i)
        ASSERT_EQ(gensym(early[i]->s_name), early[i]) << i;
    EXPECT_EQ(gensym("int"), ps_int);
    EXPECT_EQ(gensym(""), ps_);
}

} // namespace
